#pragma once
// Whether parsed options describe a label that can be drawn, before anything
// is drawn: the rules that involve more than one option, and the picture
// formats, which the renderer knows.

#include <string>

#include "tools/LabelOptions.hh"

namespace qvlabel {

// False with the reason for a --format the renderer does not write.
bool checkFormat(const LabelOptions& options, std::string& error);

// The label's text, and a picture in a known format (by --format or the
// name's extension) or the extent, and no two things bound for standard
// output. False with the reason otherwise.
bool checkLabel(const LabelOptions& options, std::string& error);

}  // namespace qvlabel
