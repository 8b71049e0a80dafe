#pragma once
// Sample labels read from a table, and the sheet that shows them side by side
// with their captions.
//
// Table format, one sample a line: caption, a tab, qvlabel options separated
// by spaces, then one tab-separated field per line of the label. Empty lines
// and lines starting with "#" are skipped. A sample whose only option is
// --picture shows the PNG its text names, in the sheet's folder (a picture
// made beforehand, such as an example program's).

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "render/Renderer.h"

namespace qvlabel {

struct Sample {
    std::string caption;
    std::vector<std::string> options;
    std::vector<std::string> lines;
};

// False with a message naming the file and line for an unreadable file or a
// line without label text.
bool readSamples(const std::filesystem::path& file, std::vector<Sample>& samples, std::string& error);

// The qvlabel arguments of a sample: its options, "--", then its lines.
std::vector<std::string> sampleArguments(const Sample& sample);

// Draws every sample in a grid of columns, each under its caption, and writes
// the sheet as a PNG. A sample that cannot be drawn shows its error in its
// cell. Warnings go to warnings, prefixed with the sample's caption.
bool writeSheet(const std::vector<Sample>& samples, qvrender::Renderer& renderer, const std::filesystem::path& png,
                std::ostream& warnings, std::string& error);

}  // namespace qvlabel
