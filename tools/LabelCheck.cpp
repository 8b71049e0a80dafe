/*
 * Judges parsed options before drawing: checkLabel has checkFormat pass the format first, then
 * stops at the first broken rule and leaves its reason in error.
 */
#include "tools/LabelCheck.hh"

#include "render/Renderer.h"

namespace qvlabel {
namespace {

const char kFormatNames[] = "png, svg, pdf, eps or ps";
const char kFormatOption[] = "format";

}  // namespace

bool checkFormat(const LabelOptions& o, std::string& error) {
    // The renderer names its formats by their file extensions.
    qvrender::PictureFormat format;
    // The "./" test keeps a value from bringing its own extension: "a.png" would become
    // "picture.a.png" and pass as png. An empty format means none was given.
    if (o.format.empty() ||
        (o.format.find_first_of("./") == std::string::npos && qvrender::pictureFormatOf("picture." + o.format, format)))
        return true;
    error = badValue(kFormatOption, o.format, kFormatNames);
    return false;
}

bool checkLabel(const LabelOptions& o, std::string& error) {
    if (!checkFormat(o, error)) return false;
    if (o.label.lines.empty()) return error = "no label text given", false;
    if (o.output.empty()) {
        if (o.extent) return true;
        return error = "no output file given (-o FILE), and no --extent", false;
    }
    if (o.output == kStandardStream && o.extent)
        return error = "--extent and -o - both write to standard output: give a file name", false;
    qvrender::PictureFormat format;
    // Only a file name is left to judge: checkFormat has accepted any --format, and standard
    // output has no extension.
    if (o.format.empty() && o.output != kStandardStream && !qvrender::pictureFormatOf(o.output, format))
        return error =
                   "unknown picture format of \"" + o.output + "\": name a " + kFormatNames + " file or give --format",
               false;
    return true;
}

}  // namespace qvlabel
