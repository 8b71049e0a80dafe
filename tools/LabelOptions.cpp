/*
 * Turns argument lists into LabelOptions, driven by one table, kOptions, whose rows hold an
 * option's names, help and the function that checks and stores its value. description() hands the
 * rows to Boost, which only splits the arguments into options and values; parseArguments then
 * walks the result in order, finds each row again by its long name and calls its apply. The usage
 * text and optionHelp read the same table, so a new row reaches the parser, --help and the manual
 * together. Values are stored over what the options already hold, which lets a batch line start
 * from the command line's options and change some of them.
 */
#include "tools/LabelOptions.hh"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <boost/program_options.hpp>

#include "render/Renderer.h"
#include "tools/Colour.hh"

namespace qvlabel {
namespace {

namespace po = boost::program_options;

const char kUsageHead[] =
    "usage: qvlabel [options] [--] LINE...      one label, one argument per line ('-': lines from standard input)\n"
    "       qvlabel [options] --batch FILE|-    one label per line of FILE (see below)\n"
    "Renders plot labels in the label markup, or LaTeX formulas, to pictures. Options take their value as\n"
    "--opt VALUE or --opt=VALUE; an argument that starts with a minus sign and a digit (-0.25) is a LINE.\n"
    "Exit status: 0 done, 1 a label failed, 2 a usage error.\n";
// The colour and batch notes are also spelled out in the manual's closing sections, so a change
// here needs one there.
const char kUsageTail[] =
    "\nColours: a web colour name in any case (Red, grey, cornflowerblue), tab:blue ... tab:cyan,\n"
    "#rgb, #rgba, #rrggbb, #rrggbbaa, r,g,b with parts from 0 to 1, or none.\n"
    "\nBatch lines: the options and lines of one label, as on the command line (quote with '...' or \"...\";\n"
    "backslashes are kept), e.g.  -o a.png --size 14 'x^2 + \\alpha'  or a JSON object whose keys are the long\n"
    "options, e.g.  {\"output\": \"a.png\", \"latex\": true, \"lines\": [\"$x^2$\"]}  (false gives the no- form).\n"
    "The command line's options apply to every line; blank lines and lines starting with # are skipped.\n";

// Positional arguments: the lines of the label.
const char kLineOption[] = "line";

// Reads the whole text as one finite number. On failure out keeps its old value, so callers may
// pass an option's own field.
bool number(const std::string& text, double& out) {
    // Without this test an empty text would pass as 0: strtod reads nothing and leaves end on the
    // terminating null, which the check below accepts.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Three different refusals: "1e999" overflows and sets errno, "12px" leaves end at the p, and
    // "inf" or "nan" parse without an error but are not finite.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// A whole number from low to high, both included. It is judged by value and not by spelling:
// "12.0" and "1e3" pass as 12 and 1000, "12.5" does not.
bool whole(const std::string& text, int low, int high, int& out) {
    double v = 0;
    // The range is tested while the value is still a double, so the cast below cannot overflow an
    // int.
    if (!number(text, v) || v != std::floor(v) || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// A word an option accepts and the enumerator it stands for, kept as an int so that one table
// shape and one lookup serve several enum types; the caller casts it back.
struct Named {
    const char* name;
    int value;
};

const Named kHorizontal[] = {{"left", qvtex::TexHorzAlignLeft},
                             {"center", qvtex::TexHorzAlignCenter},
                             {"centre", qvtex::TexHorzAlignCenter},
                             {"right", qvtex::TexHorzAlignRight}};
const Named kVertical[] = {{"top", qvtex::TexVertAlignTop},
                           {"cap", qvtex::TexVertAlignCap},
                           {"middle", qvtex::TexVertAlignMiddle},
                           {"baseline", qvtex::TexVertAlignBaseline},
                           {"bottom", qvtex::TexVertAlignBottom}};
// There is no row for the LaTeX engine, which is chosen by --latex, so "--engine latex" is
// refused.
const Named kEngines[] = {{"wide", static_cast<int>(qvrender::Engine::Wide)},
                          {"narrow", static_cast<int>(qvrender::Engine::Narrow)}};

// Finds text in a table by exact, case-sensitive match; N comes from the table, so rows can be
// added freely. False leaves out as it was.
template <size_t N>
bool lookup(const Named (&table)[N], const std::string& text, int& out) {
    for (const Named& n : table)
        if (text == n.name) {
            out = n.value;
            return true;
        }
    return false;
}

// The most threads a batch is given, whatever --jobs asks.
constexpr int kMaxJobs = 1024;

// One option: its Boost names ("output,o"), the name of its value (null for
// a flag), its help, whether only the command line may give it, and how it
// changes the options; apply returns the accepted range when the value is
// refused, else null.
struct Option {
    const char* names;
    const char* value;
    const char* help;
    bool wholeRun;
    // An empty string means the value was stored; any other is the accepted range for the error
    // message. This is a plain function pointer, so the table's lambdas cannot capture and reach
    // what they change through o.
    std::string (*apply)(LabelOptions& o, const std::string& v);
};

// The renderer's own limits.
using qvrender::kMaxDpi;
using qvrender::kMinDpi;
constexpr double kMaxSize = qvrender::kMaxLabelSize;  // points
constexpr int kMaxImageSide = qvrender::kMaxPictureSide;
constexpr int kMaxMargin = 1000;  // pixels

// The counterpart of number() above, for messages. The stream's default format drops needless
// zeros, so 1024.0 prints as "1024", but it keeps just six significant digits.
std::string number(double v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

// The unit brings its own leading space: range(0, 1000, " pixels") gives "0 to 1000 pixels", and
// an empty unit gives a bare range.
std::string range(double low, double high, const char* unit) { return number(low) + " to " + number(high) + unit; }

// Shared by --color and --colour, which set the same field, so the later of the two wins.
std::string textColour(LabelOptions& o, const std::string& v) {
    return parseColour(v, o.label.colour) ? std::string() : "a colour name, #rgb, #rrggbb, #rrggbbaa or r,g,b";
}

// The order of the rows is the order of the manual's entries. Long names have to be unique,
// because find() returns the first match.
const Option kOptions[] = {
    {"help,h", nullptr, "print this help", true,
     [](LabelOptions& o, const std::string&) -> std::string {
         // Only noted here: run prints the help once the whole command line has parsed, so a bad
         // option elsewhere on it is reported instead.
         o.help = true;
         return {};
     }},
    {"version", nullptr, "print the version", true,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.version = true;
         return {};
     }},
    {"output,o", "FILE", "picture to write; its extension names the format (- : standard output)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.output = v;
         return {};
     }},
    {"format", "FMT", "picture format whatever the name: png, svg, pdf, eps or ps", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         // Checked with the rest of the label (checkFormat), by the renderer.
         o.format = v;
         return {};
     }},
    {"extent", nullptr, "print where the label lies as JSON; with -o FILE, write the picture too", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.extent = true;
         return {};
     }},
    {"box", nullptr, "draw the rotated bounding box and the anchor over the label", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.picture.box = true;
         return {};
     }},
    {"latex", nullptr, "typeset the lines as LaTeX with TeX instead of label markup", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.label.engine = qvrender::Engine::Latex;
         return {};
     }},
    {"plain", nullptr, "lay the lines out as plain text, no markup", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.label.interpret = false;
         return {};
     }},
    {"font", "NAME", "base font family (default Helvetica)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.label.font = v;
         return {};
     }},
    {"size", "PT", "base font size in points (default 12; scales LaTeX, set at 10)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         double size = 0;
         // The message is worded by hand because range() would name 0 as accepted, while the size
         // has to be above it.
         if (!number(v, size) || size <= 0 || size > kMaxSize) return "points, above 0, at most " + number(kMaxSize);
         o.label.size = size;
         return {};
     }},
    {"bold", nullptr, "bold base font", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.label.weight = qvtex::TexFontWeightBold;
         return {};
     }},
    {"italic", nullptr, "italic base font", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.label.slant = qvtex::TexFontAngleItalic;
         return {};
     }},
    {"oblique", nullptr, "oblique base font", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         // Writes the same field as --italic, so the last one given decides.
         o.label.slant = qvtex::TexFontAngleOblique;
         return {};
     }},
    {"dpi", "N", "device resolution (default 96)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         double dpi = 0;
         if (!number(v, dpi) || dpi < kMinDpi || dpi > kMaxDpi) return range(kMinDpi, kMaxDpi, "");
         o.label.dpi = dpi;
         return {};
     }},
    {"halign", "H", "left, center or right", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         int choice = 0;
         if (!lookup(kHorizontal, v, choice)) return "left, center, right";
         o.label.halign = static_cast<qvtex::TexTextHorzAlign>(choice);
         return {};
     }},
    {"valign", "V", "top, cap, middle, baseline or bottom", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         int choice = 0;
         if (!lookup(kVertical, v, choice)) return "top, cap, middle, baseline, bottom";
         o.label.valign = static_cast<qvtex::TexTextVertAlign>(choice);
         return {};
     }},
    {"angle", "DEG", "rotation, counter-clockwise, about the anchor", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         // number() writes straight into the option and leaves it alone on failure. Any finite
         // angle is taken, negative or beyond a full turn.
         return number(v, o.label.angle) ? std::string() : "degrees";
     }},
    {"color", "C", "text colour (see Colours)", false,
     [](LabelOptions& o, const std::string& v) -> std::string { return textColour(o, v); }},
    {"colour", "C", "the same as --color", false,
     [](LabelOptions& o, const std::string& v) -> std::string { return textColour(o, v); }},
    {"background", "C", "picture background, or none (default white)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         return parseColour(v, o.picture.background) ? std::string()
                                                     : "a colour name, #rgb, #rrggbb, #rrggbbaa, r,g,b or none";
     }},
    {"latex-package", "NAME[=OPTIONS]",
     "load a LaTeX package, with its options, for the formulas (repeatable, loaded in order)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         // Checked with the rest of the formula, by the LaTeX renderer.
         o.label.latex.packages.push_back(v);
         return {};
     }},
    {"latex-preamble", "TEXT", "LaTeX read after the packages, before the formulas' document begins", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.label.latex.preamble = v;
         return {};
     }},
    {"latex-family", "F",
     "type family of the formulas: serif (the default), sans (text and mathematics), times, palatino or helvetica",
     false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         return qvlatex::latexFamilyNamed(v, o.label.latex.family) ? std::string()
                                                                   : "serif, sans, times, palatino or helvetica";
     }},
    {"tex-fonts", nullptr, "markup symbols from the TeX fonts", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         // This and --no-tex-fonts set one field, so the later wins and a batch line can undo the
         // command line's choice.
         o.label.texFonts = true;
         return {};
     }},
    {"no-tex-fonts", nullptr, "markup symbols from the base font (the default)", false,
     [](LabelOptions& o, const std::string&) -> std::string {
         o.label.texFonts = false;
         return {};
     }},
    {"tight", nullptr, "tight line spacing", false,
     [](LabelOptions& o, const std::string&) -> std::
                                                 string {
                                                     o.label.tight = true;
                                                     return {};
                                                 }},
    {"width", "N", "picture width (default: fitted to the label)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         return whole(v, 1, kMaxImageSide, o.picture.width) ? std::string() : range(1, kMaxImageSide, " pixels");
     }},
    {"height", "N", "picture height (default: fitted to the label)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         return whole(v, 1, kMaxImageSide, o.picture.height) ? std::string() : range(1, kMaxImageSide, " pixels");
     }},
    {"anchor", "X,Y", "anchor in the picture (default: its centre)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         // Split at the first comma: "10,20" gives 10 and 20, while "10,20,5" is refused because
         // "20,5" is not a number, and "10," because its second part is empty.
         const size_t comma = v.find(',');
         double x = 0, y = 0;
         if (comma == std::string::npos || !number(v.substr(0, comma), x) || !number(v.substr(comma + 1), y))
             return "X,Y";
         // Stored only after both parts have been read, so a bad Y does not leave a new X behind.
         o.picture.anchorX = x;
         o.picture.anchorY = y;
         // 0,0 is a valid anchor, so the coordinates alone could not tell a given anchor from the
         // default centre.
         o.picture.anchorGiven = true;
         return {};
     }},
    {"margin", "N", "pixels around a fitted label (default 4)", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         return whole(v, 0, kMaxMargin, o.picture.margin) ? std::string() : range(0, kMaxMargin, " pixels");
     }},
    {"engine", "E", "wide (UTF-16, the default) or narrow (code page) markup engine", false,
     [](LabelOptions& o, const std::string& v) -> std::string {
         int choice = 0;
         if (!lookup(kEngines, v, choice)) return "wide or narrow";
         // --latex chooses TeX whatever --engine says.
         if (o.label.engine != qvrender::Engine::Latex) o.label.engine = static_cast<qvrender::Engine>(choice);
         return {};
     }},
    {"codepage", "NAME", "code page of the narrow engine (default windows-1252)", true,
     [](LabelOptions& o, const std::string& v) -> std::string {
         // The name is not checked here: run passes it to the host once parsing is done and
         // reports an unknown one.
         o.codePage = v;
         return {};
     }},
    {"tex-font-dir", "DIR", "also search DIR for TeX's .pfb and .tfm files (repeatable)", true,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.texFontDirs.push_back(v);
         return {};
     }},
    {"batch", "FILE", "render one label per line of FILE (- : standard input)", true,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.batch = v;
         return {};
     }},
    {"output-dir", "DIR", "write every picture inside DIR; names may not climb out of it", true,
     [](LabelOptions& o, const std::string& v) -> std::string {
         o.outputDir = v;
         return {};
     }},
    {"no-require-isolation", nullptr,
     "let TeX run where the kernel gives it no view of its own (no user namespaces): file rules and "
     "system-call filter only, so a formula can learn which files exist",
     true,
     [](LabelOptions& o, const std::string&) -> std::
                                                 string {
                                                     o.requireIsolation = false;
                                                     return {};
                                                 }},
    {"formula-cache", "DIR",
     "keep typeset formulas in DIR for later runs (\"default\": the user's cache directory, "
     "$XDG_CACHE_HOME/qvgraphics)",
     true,
     [](LabelOptions& o, const std::string& v) -> std::
                                                   string {
                                                       // An empty directory has to be refused here, because
                                                       // run takes an empty formulaCache to mean that no
                                                       // cache was asked for.
                                                       if (v.empty()) return "needs a directory";
                                                       o.formulaCache = v;
                                                       return {};
                                                   }},
    {"jobs", "N", "threads of a batch (default: one per core)", true,
     [](LabelOptions& o, const std::string& v) -> std::string {
         int jobs = 0;
         // 0 is refused too: runBatchCommand reads a jobs of 0 as not given and picks the number
         // of threads itself.
         if (!whole(v, 1, kMaxJobs, jobs)) return range(1, kMaxJobs, "");
         o.jobs = static_cast<unsigned>(jobs);
         return {};
     }},
};

// The long name of an option given as "output,o".
std::string longName(const Option& option) {
    // Without a comma find() returns npos, and substr then takes the whole string, as for
    // "version".
    const std::string names = option.names;
    return names.substr(0, names.find(','));
}

// The table as Boost options, built on first use; the static is initialised once even when several
// threads arrive together. parseArguments adds the label's lines to a copy, so they do not show up
// in the help.
const po::options_description& description() {
    static const po::options_description options = [] {
        po::options_description d("Options", 110);
        for (const Option& o : kOptions) {
            // Boost takes a value after an option declared with po::value and none after a flag.
            // Each value stays a string here; its apply function does the conversion.
            if (o.value)
                d.add_options()(o.names, po::value<std::string>()->value_name(o.value), o.help);
            else
                d.add_options()(o.names, o.help);
        }
        return d;
    }();
    return options;
}

// The row with this long name, or null. Boost reports an option given as -o under its long name as
// well, so short names need no search.
const Option* find(const std::string& longKey) {
    for (const Option& o : kOptions)
        if (longName(o) == longKey) return &o;
    return {};
}

// Arguments that look like negative numbers are the label's lines: Boost
// would read "-1e3" as the short option -1. Tried before Boost's own parsers,
// and only on the argument at hand, so an option's value ("--angle -30") is
// still taken by its option.
std::vector<po::option> negativeLines(std::vector<std::string>& args) {
    // An empty result tells Boost that this parser does not want the argument, and its own parsers
    // get their turn.
    if (args.empty() || !looksNegative(args.front())) return {};
    // Filed under the same key as the positional arguments, so parseArguments adds it to the label
    // like any other line and in its place among them.
    po::option line(kLineOption, {args.front()});
    line.original_tokens = {args.front()};
    // Boost goes on with what is left in args, so the argument taken has to be removed or it would
    // be met again.
    args.erase(args.begin());
    return {line};
}

}  // namespace

// True for a minus sign followed by a digit, or by a point and a digit: "-5", "-.5" and "-1e3"
// qualify, "-", "-o", "-.x" and "--5" do not. What follows is not checked, so "-1abc" counts as
// well. digit() tests the length first, which keeps "-." within bounds.
bool looksNegative(const std::string& arg) {
    const auto digit = [&arg](size_t i) { return i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; };
    return arg.size() >= 2 && arg[0] == '-' && (digit(1) || (arg[1] == '.' && digit(2)));
}

// The one wording for refused values, used by checkFormat too. "--jobs 0" gives: bad value for
// --jobs: "0" (1 to 1024).
std::string badValue(const std::string& option, const std::string& value, const std::string& accepted) {
    return "bad value for --" + option + ": \"" + value + "\" (" + accepted + ")";
}

// The table without its apply functions, as copies in table order, for the manual page.
std::vector<OptionHelp> optionHelp() {
    std::vector<OptionHelp> all;
    for (const Option& o : kOptions) {
        const std::string names = o.names;
        const size_t comma = names.find(',');
        // "output,o" has its comma at 6, so the long name is "output" and the short one the
        // character at 7. Without a comma the short name is '\0', which manualPage tests for.
        all.push_back({names.substr(0, comma), comma == std::string::npos ? '\0' : names[comma + 1],
                       o.value ? o.value : "", o.help, o.wholeRun});
    }
    return all;
}

// Put together on the first call and kept, so the pointer stays valid after the return.
const char* usageText() {
    static const std::string text = [] {
        std::ostringstream out;
        out << kUsageHead << "\n" << description() << kUsageTail;
        return out.str();
    }();
    return text.c_str();
}

namespace {

// Boost writes an option's own text into its message by replacing each
// placeholder ("%original_token%") until none is left, so an argument that
// spells one makes the message never end. Such arguments are parsed again
// with each '%' shown as '?', which fail the same way, for the message.
template <typename Parse>
std::string parseErrorText(const po::error& e, const std::vector<std::string>& args, const Parse& parse) {
    // Works on a copy: args keeps its '%' signs, and only the message shows '?' in their place.
    std::vector<std::string> shown = args;
    bool placeholders = false;
    for (std::string& arg : shown)
        for (char& c : arg)
            if (c == '%') {
                c = '?';
                placeholders = true;
            }
    // what() is where Boost fills in the placeholders, so it is called on the first error only
    // once no argument is known to hold a '%'.
    if (!placeholders) return e.what();
    try {
        // Parsed only for the error it throws; the result is dropped. "--50%" is tried as "--50?",
        // which is just as unknown.
        parse(shown);
    } catch (const po::error& again) {
        return again.what();
    }
    // Reached when the changed arguments parse after all, which leaves no second message to show.
    return "the arguments cannot be read as options";
}

}  // namespace

// Adds the arguments to options in the order given, so a later option overrides an earlier one. On
// false, error holds the reason, but options before the bad one have already been applied, so the
// caller has to drop the options. Rules between options are left to checkLabel.
bool parseArguments(const std::vector<std::string>& args, LabelOptions& options, std::string& error,
                    ArgumentSource source) {
    // Made once: a batch parses every line with them, on every thread.
    static const po::options_description all = [] {
        po::options_description d = description();
        d.add_options()(kLineOption, po::value<std::vector<std::string>>());
        return d;
    }();
    static const po::positional_options_description lines = [] {
        po::positional_options_description p;
        // -1 sets no limit: however many positional arguments there are, each becomes a line of
        // the label.
        p.add(kLineOption, -1);
        return p;
    }();
    // Abbreviations are refused: a script that works today must not change
    // meaning when an option is added.
    const int style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
    // A lambda because parseErrorText may have to run the very same parse a second time on changed
    // arguments.
    const auto parse = [&](const std::vector<std::string>& given) {
        return po::command_line_parser(given)
            .options(all)
            .positional(lines)
            .style(style)
            .extra_style_parser(negativeLines)
            .run();
    };
    po::parsed_options parsed(&all);
    try {
        parsed = parse(args);
    } catch (const po::error& e) {
        error = parseErrorText(e, args, parse);
        return false;
    }
    for (const po::option& given : parsed.options) {
        if (given.string_key == kLineOption) {
            // Appended to what is there. For a batch line that is nothing, since runBatchCommand
            // refuses label text on the command line.
            options.label.lines.insert(options.label.lines.end(), given.value.begin(), given.value.end());
            continue;
        }
        const Option* option = find(given.string_key);
        if (!option) {  // Boost parsed what the table holds; this cannot happen.
            error = "unknown option --" + given.string_key;
            return false;
        }
        // Tested before apply, so a refused option changes nothing. The same option passes when
        // the source is the command line.
        if (option->wholeRun && source == ArgumentSource::BatchLine) {
            error = "--" + given.string_key + " applies to the whole run: give it on the command line";
            return false;
        }
        // A flag comes without a value; its apply function gets an empty string and ignores it.
        const std::string value = given.value.empty() ? std::string() : given.value.front();
        const std::string accepted = option->apply(options, value);
        if (!accepted.empty()) {
            error = badValue(given.string_key, value, accepted);
            return false;
        }
    }
    return true;
}

}  // namespace qvlabel
