#pragma once
// Colours as the command line spells them.

#include <string>

#include "render/LabelRequest.h"

namespace qvlabel {

using qvrender::Rgba;

// Accepts, in any case: a web colour name ("Red", "cornflowerblue", "grey"),
// a palette name ("tab:blue" ... "tab:cyan"), "none" or "transparent",
// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", or "r,g,b" with each part from 0
// to 1. Returns false, leaving colour alone, for anything else.
bool parseColour(const std::string& text, Rgba& colour);

}  // namespace qvlabel
