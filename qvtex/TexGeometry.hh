#pragma once
// Alignment of the text block at the anchor, the extent rectangle and the
// rotated box corners.

namespace qvtex {

constexpr double kTexPi = 3.14159265358979323846;

// A rotated extent reaches this far beyond each corner of the box (already
// grown by a margin of 1): bottom-left, bottom-right, top-right, top-left.
constexpr int kTexExtentCornerPad[4] = {3, 3, 2, 1};

}  // namespace qvtex
