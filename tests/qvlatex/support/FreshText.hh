#pragma once
// Texts that miss the formula cache.

#include <string>

namespace qvlatex::test {

// The text with a kern no earlier call added, so that no earlier test of the
// process has typeset it. One counter for the whole test program: test files
// that share a process share the cache.
inline std::string fresh(const std::string& text) {
    static int serial = 0;
    return text + "\\kern" + std::to_string(++serial) + "sp";
}

}  // namespace qvlatex::test
