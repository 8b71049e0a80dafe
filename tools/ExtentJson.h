#pragma once
// The --extent answer: where the label lies, as one JSON object.

#include <string>

#include "render/Label.hh"

namespace qvlabel {

// {"extent":{"top":..,"left":..,"bottom":..,"right":..},
//  "corners":[{"x":..,"y":..} x4], "fallback":bool, "empty":bool}
// in device pixels relative to the anchor; corners bottom-left, bottom-right,
// top-right, top-left. A LaTeX label adds "dvi", the box getExtents reported
// in DVI units.
std::string extentJson(const qvrender::LabelGeometry& geometry);

}  // namespace qvlabel
