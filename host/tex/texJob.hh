#pragma once
// What a run typesets: the format named by the document's first line
// ("%&latex ...") and the TeX text, which is the rest of that line followed
// by any further lines.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

namespace host {

struct TexJob {
    std::string format;  // a bare name: letters, digits, '-', '_' and '.' not first
    std::string text;    // ends with a line break
};

// The longest source a run accepts.
constexpr std::size_t kMaxTexSourceBytes = 1 << 20;

// Reads the whole source; nothing when it is longer than kMaxTexSourceBytes,
// does not begin with "%&", or names no usable format.
std::optional<TexJob> readTexJob(std::istream& source);

}  // namespace host
