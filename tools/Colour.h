#pragma once
// Colours as the command line spells them.

#include <string>

#include "render/LabelRequest.h"

namespace qvlabel {

using qvrender::Rgba;

// Accepts "#rrggbb", "#rrggbbaa", "r,g,b" with components from 0 to 1, a
// colour name (black, white, red, green, blue, cyan, magenta, yellow, gray,
// orange) and "none" or "transparent". Returns false for anything else.
bool parseColour(const std::string& text, Rgba& colour);

}  // namespace qvlabel
