#pragma once
// What the label tool is asked to do, and how its command line spells it.

#include <string>
#include <vector>

#include "render/LabelRequest.h"

namespace qvlabel {

struct LabelOptions {
    qvrender::LabelRequest label;      // what to draw
    qvrender::PictureRequest picture;  // the picture around it
    bool extentOnly = false;
    std::string output;
    std::string codePage;  // empty: the host's default
    std::vector<std::string> texFontDirs;
    bool help = false;
};

// Reads the arguments after the program name. Returns false with a message
// for the first argument that is not understood.
bool parseArguments(const std::vector<std::string>& args, LabelOptions& options, std::string& error);

// The --help text.
const char* usageText();

}  // namespace qvlabel
