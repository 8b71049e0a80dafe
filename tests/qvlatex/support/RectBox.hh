#pragma once
// A comparable, printable copy of a TexRect, so that expectations read as
// {top, left, bottom, right} and failures print all four fields.

#include <cstdint>
#include <ostream>

#include "qvlatex/LaTeXParser.h"

namespace qvlatex::test {

struct Box {
    int32_t top, left, bottom, right;
    bool operator==(const Box& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "{" << b.top << ", " << b.left << ", " << b.bottom << ", " << b.right << "}";
}

inline Box boxOf(const TexRect& r) { return {r.top, r.left, r.bottom, r.right}; }

}  // namespace qvlatex::test
