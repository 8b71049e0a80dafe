#pragma once
// Multi-line layout: line tables, the plain and markup measuring passes, each
// line's aligned start in the building pass, and line breaks inside a line.

#include <cstdint>

namespace qvtex {

// A line break inside a line moves the baseline down by 1.4 times the font
// size in device units.
constexpr double kTexLineBreakAdvance = 1.4;

// Starting values of the markup measuring pass: the line extents start
// "nothing above", the running block minima start far below any real value.
constexpr int32_t kTexExtentStart = 2147483647;
constexpr int32_t kTexBlockMinStart = 1000000000;

}  // namespace qvtex
