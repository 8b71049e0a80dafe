#pragma once
// The --extent answer: where the label lies, as one JSON object on one line.

#include <cstddef>
#include <string>

#include "render/Renderer.h"

namespace qvlabel {

// Where the label's baseline lies, in device pixels: the baseline's offset
// from the anchor along the label's upright y (0 under --valign baseline),
// and how far the label reaches above and below it, as if upright (the
// figures dvipng's --height and --depth give). A markup label's baseline is
// its first line's, the one --valign baseline puts at the anchor; a LaTeX
// label's is TeX's box's.
struct BaselineMetrics {
    long offset = 0;
    long height = 0;
    long depth = 0;
};

// {"line":N,  (only when line is not 0: the batch line it answers)
//  "extent":{"top":..,"left":..,"bottom":..,"right":..},
//  "corners":[{"x":..,"y":..} x4], "baseline":..,"height":..,"depth":..,
//  "fallback":bool, "empty":bool}
// in device pixels relative to the anchor; corners bottom-left, bottom-right,
// top-right, top-left. A LaTeX label adds "dvi", the box getExtents reported
// in DVI units.
std::string extentJson(const qvrender::LabelGeometry& geometry, const BaselineMetrics& baseline, size_t line = 0);

}  // namespace qvlabel
