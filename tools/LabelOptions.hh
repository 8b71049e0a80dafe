#pragma once
// What the label tool is asked to do, and how its command line spells it.

#include <string>
#include <vector>

#include "render/LabelRequest.h"

namespace qvlabel {

// The picture's name that stands for standard output, and the label
// argument that stands for the lines of standard input.
constexpr char kStandardStream[] = "-";
// --formula-cache's name for the user's cache directory.
constexpr char kDefaultFormulaCache[] = "default";

struct LabelOptions {
    qvrender::LabelRequest label;      // what to draw
    qvrender::PictureRequest picture;  // the picture around it
    bool extent = false;               // print the extent as JSON (and write the picture too with -o)
    std::string output;                // kStandardStream: standard output
    std::string format;                // png, svg, ...; empty: from the output's extension
    // Settings of the whole run, refused on a batch line.
    std::string codePage;  // empty: the host's default
    std::vector<std::string> texFontDirs;
    std::string batch;             // batch file, or kStandardStream; empty: one label
    std::string outputDir;         // empty: pictures go where their names say
    unsigned jobs = 0;             // threads of a batch; 0: one per core
    bool requireIsolation = true;  // TeX runs only in a view of its own (host::TexEngineSettings)
    std::string formulaCache;      // directory of the disk cache, kDefaultFormulaCache, or empty: none
    bool help = false;
    bool version = false;
};

// Where a list of arguments comes from: the command line, or one line of a
// batch, which may set only what one label needs.
enum class ArgumentSource { CommandLine, BatchLine };

// Reads the arguments after the program name into options, over the values
// it already holds (a batch line starts from the command line's). A later
// option wins over an earlier one. Returns false with a message for the first
// argument that is not understood.
bool parseArguments(const std::vector<std::string>& args, LabelOptions& options, std::string& error,
                    ArgumentSource source = ArgumentSource::CommandLine);

// The message for a value an option does not take: what it accepts.
std::string badValue(const std::string& option, const std::string& value, const std::string& accepted);

// Whether an argument is a label's line however it begins: a minus sign
// followed by a digit or a point ("-0.25", "-1e3", "-.5"). No option starts
// so, and tick labels often do.
bool looksNegative(const std::string& arg);

// One option as the help and the manual page describe it.
struct OptionHelp {
    std::string longName;  // "output"
    char shortName;        // 'o', or '\0'
    std::string value;     // the value's name ("FILE"); empty for a flag
    std::string help;
    bool wholeRun;  // only on the command line, refused on a batch line
};

// Every option, in the order of the help.
std::vector<OptionHelp> optionHelp();

// The --help text.
const char* usageText();

}  // namespace qvlabel
