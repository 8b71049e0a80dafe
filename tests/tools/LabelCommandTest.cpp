/*
 * Drives the whole label command inside the test process, from its argument list to exit status,
 * streams and files written. Most tests go through run, which replaces the three standard streams
 * with strings and returns what came out. Extents are checked against numbers worked out from
 * known font and TeX box sizes, pictures by their first bytes, names and modes, and batches by
 * their output order and messages. The LaTeX tests need a working TeX installation. Some state
 * belongs to the process and not to one run, such as the umask, the engine's run count and the
 * disk cache settings, so the tests that touch it compare before and after or put it back.
 */
#include "tools/LabelCommand.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/texEngine.h"
#include "qvlatex/DVIDiskCache.h"
#include "qvlatex/LaTeXParser.h"
#include "tools/BatchInput.hh"
#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

struct Result {
    int status;
    std::string out, err;
};

// The input string stands in for standard input, so a "-" argument reads from it and a test
// without input sees an empty stream.
Result run(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = runLabelCommand(args, {in, out, err});
    return {status, out.str(), err.str()};
}

// The numbers of a JSON text in order of appearance.
std::vector<double> numbers(const std::string& json) {
    std::vector<double> values;
    // Every digit run in the text counts, including digits inside a key or a string, so a new key
    // with a digit in its name would shift the positions the tests rely on.
    const std::regex number(R"(-?\d+(\.\d+)?(e-?\d+)?)");
    for (std::sregex_iterator it(json.begin(), json.end(), number), end; it != end; ++it)
        values.push_back(std::stod(it->str()));
    return values;
}

// cmr10 at 10 pt on a 72 dpi device: ascent 7.5, descent 2.5, H 7.5 wide, so
// "HH" spans 15 units; the extent is the exact box rounded outward.
TEST(LabelCommandTest, ExtentJsonReportsBoxAndRotatedCorners) {
    const std::vector<std::string> base = {"--extent", "--plain", "--font", "qva_cmr10", "--size", "10", "--dpi", "72"};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::vector<double> expected;  // extent; x, y of corners 0..3; baseline, height, depth
    };
    // The first four numbers are top, left, bottom and right. Upright, an ascent of 7.5 gives top
    // -8 and a depth of 2.5 gives bottom 3, while the corners keep the exact values, starting at
    // the lower left. Turned, the corner (15, 2.5) lands on (2.5, -15), hence top -15. Centred,
    // the width of 15 splits into -7.5 and 7.5, rounded outward to -8 and 8.
    const Case cases[] = {
        {"upright", {}, {-8, 0, 3, 15, 0, 2.5, 15, 2.5, 15, -7.5, 0, -7.5, 0, 8, 3}},
        // Turned by 90 degrees: (x, y) goes to (y, -x), and the extent is the
        // upright one turned, with no margin.
        {"turned", {"--angle", "90"}, {-15, -8, 0, 3, 2.5, 0, 2.5, -15, -7.5, -15, -7.5, 0, 0, 8, 3}},
        {"centred",
         {"--halign", "center", "--valign", "top"},
         {0, -8, 10, 8, -7.5, 10, 7.5, 10, 7.5, 0, -7.5, 0, 8, 8, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("HH");
        const Result r = run(args);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");
        // Comparing doubles for equality works here because the expected values are all multiples
        // of one half, which a double holds exactly.
        EXPECT_EQ(numbers(r.out), c.expected) << r.out;
        EXPECT_NE(r.out.find("\"fallback\":false"), std::string::npos) << r.out;
    }
}

TEST(LabelCommandTest, LatexExtentIsTheBoxTexReports) {
    // The sample formula of tests/data: TeX's box is 1074346 wide, 576613
    // high and 235932 deep in scaled points.
    const Result r = run({"--extent", "--latex", "$\\frac{a+b}{c}$"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("\"dvi\":{\"top\":-576613,\"left\":0,\"bottom\":235932,\"right\":1074346}"), std::string::npos)
        << r.out;
    // 96 dpi, 12 pt: 1.2 x (96 / 72.27) pixels per point.
    const double scale = 96 / 72.27 / 65536 * 1.2;
    const std::vector<double> v = numbers(r.out);
    // Stops the test here if the numbers are missing, because the lines below index into the list.
    ASSERT_GE(v.size(), 12u);
    // The box scales to about 14.02 pixels high, 5.74 deep and 26.13 wide. Rounded outward, that
    // makes top -15, bottom 6 and right 27.
    EXPECT_EQ(v[0], std::floor(-576613 * scale));
    EXPECT_EQ(v[2], std::ceil(235932 * scale));
    EXPECT_EQ(v[3], std::ceil(1074346 * scale));
}

// The packages and preamble reach TeX, on the command line and on a batch
// line, repeated packages loaded in order.
TEST(LabelCommandTest, LatexPackagesAndPreambleReachTex) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    const std::string defineR = "\\newcommand{\\R}{\\mathbb{R}}";
    // In the second case \R needs \mathbb from amssymb and \text from amsmath, so losing either
    // package makes the run fail. The batch line passes through two layers of escaping: four
    // backslashes in the source are two in the JSON text and one for TeX.
    const Case cases[] = {
        {"a preamble", {"--latex", "--extent", "--latex-preamble", defineR, "$\\R$"}, ""},
        {"packages in order, the later using the earlier",
         {"--latex", "--extent", "--latex-package", "amsmath", "--latex-package=amssymb",
          "--latex-preamble=\\newcommand{\\R}{\\mathbb{R}\\text{x}}", "$\\R$"},
         ""},
        {"a batch line's",
         {"--latex", "--extent", "--batch", "-"},
         "{\"latex-package\": [\"amssymb\"], \"latex-preamble\": \"\\\\newcommand{\\\\R}{\\\\mathbb{R}}\", "
         "\"lines\": \"$\\\\R$\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, kExitOk) << r.err;
        // Looks for TeX's box as well as the status, to show that the label was really typeset by
        // TeX.
        EXPECT_NE(r.out.find("\"dvi\":{"), std::string::npos) << r.out;
    }
    // Without the preamble the same text fails.
    EXPECT_EQ(run({"--latex", "--extent", "$\\R$"}).status, kExitFailure);
}

// The table separates three results. A command that cannot be carried out as given ends with
// kExitUsage, a label that could not be made or written with kExitFailure, and a label that is
// drawn in spite of a problem with kExitOk and a warning.
TEST(LabelCommandTest, BadInputGivesAClearMessageAndStatus) {
    const std::string unwritable = "/nonexistent-dir/label.png";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;  // expected on standard error
        const char* output;   // expected on standard output, or null
    };
    // Messages are matched as parts of standard error, so a case gives just the words that matter.
    // In the placeholder case each percent sign must come out as a question mark, with the names
    // between them left as typed. In the non-ASCII case "caf" fills positions 1 to 3, so the first
    // byte of the accented letter is at position 4.
    const Case cases[] = {
        {"no text", {"-o", "x.png"}, kExitUsage, "qvlabel: no label text given", nullptr},
        {"no output", {"abc"}, kExitUsage, "no output file given", nullptr},
        {"bad size", {"--size", "big", "x"}, kExitUsage, "bad value for --size: \"big\"", nullptr},
        {"missing value",
         {"x", "--angle"},
         kExitUsage,
         "the required argument for option '--angle' is missing",
         nullptr},
        {"unknown option", {"--frobnicate", "x"}, kExitUsage, "unrecognised option '--frobnicate'", nullptr},
        {"bad colour", {"--color", "#12345", "x"}, kExitUsage, "bad value for --color", nullptr},
        {"abbreviated option", {"--ext", "x"}, kExitUsage, "unrecognised option '--ext'", nullptr},
        // Spelling the placeholders of the parser's own messages.
        {"option naming a placeholder",
         {"--%original_token%%canonical_option%", "x"},
         kExitUsage,
         "unrecognised option '--?original_token??canonical_option?'",
         nullptr},
        {"value for a flag", {"--extent=yes", "x"}, kExitUsage, "'--extent' does not take any arguments", nullptr},
        {"bad format", {"--format", "gif", "-o", "-", "x"}, kExitUsage, "bad value for --format: \"gif\"", nullptr},
        {"batch and text", {"--batch", "-", "x"}, kExitUsage, "label text and --batch", nullptr},
        {"batch to stdout",
         {"--batch", "-", "-o", "-"},
         kExitUsage,
         "cannot write pictures to standard output",
         nullptr},
        {"no batch file", {"--batch", "/nonexistent-dir/b.txt"}, kExitUsage, "cannot read batch", nullptr},
        {"bad code page", {"--codepage", "no-such-page", "--extent", "x"}, kExitUsage, "unknown code page", nullptr},
        {"unknown font",
         {"--extent", "--font", "No Such Family Anywhere", "x"},
         kExitOk,
         "qvlabel: warning: font \"No Such Family Anywhere\" is not installed",
         "\"fallback\":false"},
        {"empty label", {"--extent", ""}, kExitOk, "qvlabel: warning: the label is empty", "\"empty\":true"},
        {"markup error", {"--extent", "x^{2"}, kExitOk, "qvlabel: warning: ", "\"fallback\":true"},
        {"undefined command",
         {"--extent", "\\Alpha"},
         kExitOk,
         "Unable to interpret TeX string \"\\Alpha\"",
         "\"fallback\":true"},
        {"LaTeX error", {"--latex", "--extent", "$\\frac{a$"}, kExitFailure, "qvlabel: TeX could not typeset", nullptr},
        {"LaTeX package not installed",
         {"--latex", "--extent", "--latex-package", "nosuchpackagehere", "$x$"},
         kExitFailure,
         "nosuchpackagehere.sty' not found",
         nullptr},
        {"LaTeX package name refused",
         {"--latex", "--extent", "--latex-package", "a b", "$x$"},
         kExitFailure,
         "the LaTeX package name \"a b\" holds a character",
         nullptr},
        {"LaTeX preamble error",
         {"--latex", "--extent", "--latex-preamble", "\\nosuchcommand", "$x$"},
         kExitFailure,
         "qvlabel:   ! Undefined control sequence.",
         nullptr},
        {"TeX's reason",
         {"--latex", "--extent", "$\\foo$"},
         kExitFailure,
         "qvlabel:   ! Undefined control sequence.\nqvlabel:   <recently read> \\foo\n",
         nullptr},
        {"LaTeX non-ASCII",
         {"--latex", "--extent", "caf\xC3\xA9"},
         kExitFailure,
         "qvlabel: LaTeX text must be printable ASCII; byte 0xC3 at line 1, position 4 is not",
         nullptr},
        {"unwritable output",
         {"-o", unwritable, "x"},
         kExitFailure,
         "qvlabel: cannot write \"/nonexistent-dir/label.png\"",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A null output means the case makes no claim about standard output.
        if (c.output) {
            EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
        }
    }
    // The failed write must not have created the missing folder and the file in it.
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST(LabelCommandTest, WritesPngAndSvgFiles) {
    const TempDir temp("qvlabel-command-test");
    const std::filesystem::path& dir = temp.path();
    struct Case {
        const char* file;
        const char* magic;
    };
    // The upper-case name shows that the format is chosen from the extension without regard to
    // case. It also differs from label.svg by case alone, so the test needs a file system that
    // tells the two apart.
    const Case cases[] = {{"label.png", "\x89PNG"}, {"label.svg", "<?xml"}, {"LABEL.SVG", "<?xml"}};
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        const Result r = run({"-o", path, "x^2 + \\alpha"});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        // The buffer starts as zeros, so a short read gives a plain mismatch below and not a
        // comparison of undefined bytes.
        char head[5] = {};
        EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
        std::fclose(f);
        EXPECT_EQ(std::string(head, 4), std::string(c.magic, 4)) << path;
    }
    // Nothing but the pictures: no temporary of any writer is left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. After sorting by byte value, the upper-case name
    // comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LABEL.SVG", "label.png", "label.svg"}));
}

// A picture is made as a plain create makes a file, whether the label comes
// alone or in a batch: the temporary it is written to first does not give it
// a mode of its own.
TEST(LabelCommandTest, PicturesHaveTheModeAPlainCreateGives) {
    const TempDir temp("qvlabel-mode-test");
    const std::filesystem::path& dir = temp.path();
    const std::filesystem::path batch = dir / "labels.batch";
    // The stream is a temporary that closes at the end of this statement, so the batch file is
    // complete before a run reads it.
    std::ofstream(batch) << "-o batch.png x\n-o batch.svg y\n";
    // The masks give three different modes: 0644, 0600 and 0664. A mode fixed by the writer could
    // match one of them at most.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        // The mask is printed in decimal, so 022 shows up as 18 and 077 as 63.
        SCOPED_TRACE("umask " + std::to_string(mask));
        // The umask belongs to the whole process. It is put back before the first assertion,
        // because a failing ASSERT leaves the test at once and would pass the changed mask on to
        // later tests.
        const mode_t before = ::umask(mask);
        const Result single = run({"-o", (dir / "single.png").string(), "x^2"});
        const Result many = run({"--batch", batch.string(), "--output-dir", dir.string(), "--jobs", "1"});
        ::umask(before);
        ASSERT_EQ(single.status, kExitOk) << single.err;
        ASSERT_EQ(many.status, kExitOk) << many.err;
        const auto expected = static_cast<std::filesystem::perms>(0666 & ~mask);
        for (const char* name : {"single.png", "batch.png", "batch.svg"}) {
            EXPECT_EQ(std::filesystem::status(dir / name).permissions(), expected) << name;
            // Each mask has to start without these files, so that the mode checked belongs to a
            // newly created picture.
            std::filesystem::remove(dir / name);
        }
    }
}

// A file that cannot be opened reads as an empty string, which then fails the caller's comparison.
// Binary mode keeps the bytes of a PNG unchanged.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(LabelCommandTest, OptionValuesAfterAnEqualsSignOrAsTheNextArgument) {
    const Result spaced = run({"--extent", "--dpi", "300", "--size", "20", "--valign", "top", "x^2"});
    const Result joined = run({"--extent", "--dpi=300", "--size=20", "--valign=top", "x^2"});
    ASSERT_EQ(joined.status, kExitOk) << joined.err;
    EXPECT_EQ(joined.out, spaced.out);
    // A later option wins, as in most commands.
    EXPECT_EQ(run({"--extent", "--dpi=72", "--dpi=300", "--size=20", "--valign=top", "x^2"}).out, spaced.out);
    // Shows that the options have an effect at all. If they were ignored, the equal outputs above
    // would prove nothing.
    EXPECT_NE(run({"--extent", "--dpi=96", "x^2"}).out, spaced.out);

    const Result version = run({"--version"});
    EXPECT_EQ(version.status, kExitOk);
    // regex_match has to cover the whole output, so any text beyond this one line fails the test.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("qvlabel [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"))) << version.out;
}

TEST(LabelCommandTest, LabelLinesFromStandardInputAndPictureToStandardOutput) {
    const Result given = run({"--extent", "first", "x^2", "last"});
    // The "-" is replaced in its place by the lines read, so the order stays first, x^2, last. The
    // carriage return must be dropped, or the label would differ from the one given as arguments.
    const Result piped = run({"--extent", "first", "-", "last"}, "x^2\r\n");
    ASSERT_EQ(piped.status, kExitOk) << piped.err;
    EXPECT_EQ(piped.out, given.out);
    // Empty input adds no line, which leaves the command without any label text.
    EXPECT_EQ(run({"--extent", "-"}, "").status, kExitUsage);
    // One byte over the limit. Standard input is held to the same size as a line of a batch.
    const Result huge = run({"--extent", "-"}, std::string(kMaxBatchLineBytes + 1, 'x'));
    EXPECT_EQ(huge.status, kExitFailure);
    EXPECT_NE(huge.err.find("qvlabel: standard input holds more than"), std::string::npos) << huge.err;

    TempDir dir("qvlabel-stdout-test");
    const std::string file = (dir.path() / "label.png").string();
    ASSERT_EQ(run({"-o", file, "x^2"}).status, kExitOk);
    const Result png = run({"-o", "-", "x^2"});
    ASSERT_EQ(png.status, kExitOk) << png.err;
    // Compares all bytes, so a picture must not depend on where it is written.
    EXPECT_EQ(png.out, readFile(file));
    const Result svg = run({"-o", "-", "--format", "svg", "x^2"});
    ASSERT_EQ(svg.status, kExitOk) << svg.err;
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u) << svg.out.substr(0, 40);
    // --format wins over the name's extension.
    ASSERT_EQ(run({"-o", file, "--format=svg", "x^2"}).status, kExitOk);
    // The file keeps its .png name but now holds SVG, and it has replaced the PNG written before.
    EXPECT_EQ(readFile(file).rfind("<?xml", 0), 0u);
    // An empty pair of braces makes the end iterator, so this counts the entries. Both runs wrote
    // to the same name, which leaves one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary files left";
}

TEST(LabelCommandTest, ExtentGivesBaselineHeightAndDepth) {
    // cmr10 at 10 pt on a 72 dpi device: 7.5 above the baseline, 2.5 below,
    // each given in whole pixels rounded up; the offset is rounded.
    const std::vector<std::string> base = {"--extent", "--plain", "--font", "qva_cmr10", "--size", "10", "--dpi", "72"};
    struct Case {
        std::vector<std::string> extra;
        const char* expected;
    };
    // With the top aligned, the baseline lies 7.5 below the reference point and is given as 8.
    // With the bottom aligned it lies 2.5 above, given as -3, so halves round away from zero.
    const Case cases[] = {
        {{}, "\"baseline\":0,\"height\":8,\"depth\":3"},
        {{"--valign", "top"}, "\"baseline\":8,\"height\":8,\"depth\":3"},
        {{"--valign", "bottom"}, "\"baseline\":-3,\"height\":8,\"depth\":3"},
        // Turning moves the box, not the baseline within the label.
        {{"--valign", "top", "--angle", "90"}, "\"baseline\":8,\"height\":8,\"depth\":3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("HH");
        // Names the case by its last option value, which stands just before the text "HH". The
        // case without extra options shows up as 72.
        SCOPED_TRACE(args[args.size() - 2]);
        const Result r = run(args);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
    // TeX's box: 576613 high and 235932 deep in scaled points.
    const Result latex = run({"--extent", "--latex", "$\\frac{a+b}{c}$"});
    ASSERT_EQ(latex.status, kExitOk) << latex.err;
    const double scale = 96 / 72.27 / 65536 * 1.2;
    // The cast to long is needed because to_string would write a double as 15.000000. The expected
    // values are a height of 15 and a depth of 6.
    const std::string expected = "\"baseline\":0,\"height\":" + std::to_string(long(std::ceil(576613 * scale))) +
                                 ",\"depth\":" + std::to_string(long(std::ceil(235932 * scale)));
    EXPECT_NE(latex.out.find(expected), std::string::npos) << latex.out;
}

TEST(LabelCommandTest, BatchRendersTheGoodLinesAndNamesEachBadOne) {
    TempDir dir("qvlabel-batch-test");
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(dir.path() / "outside");
    // The name link/j.png has no ".." and is not absolute, yet it leads out through this link. A
    // check of the name alone would let it pass.
    std::filesystem::create_directory_symlink(dir.path() / "outside", out / "link");
    const std::string batch =
        "# good and bad labels\n"
        "-o a.png 'x^2 + \\alpha'\n"
        "-o b.svg --size=20 --color Red 'two words' second\n"
        "{\"output\": \"c.png\", \"latex\": true, \"lines\": [\"$\\\\frac{a}{b}$\"]}\n"
        "-o d.png --size big x\n"
        "-o e.png --latex '$\\frac{a$'\n"
        "-o f.png 'x^{2'\n"
        "-o missing/g.png x\n"
        "-o ../h.png x\n"
        "-o /tmp/i.png x\n"
        "-o link/j.png x\n"
        "--extent 'y'\n"
        "-o k.png --jobs 2 x\n"
        "-o l.png 'unclosed\n";
    // The same batch must behave alike from a file and from standard input, so both rounds share
    // all the checks.
    for (const char* source : {"file", "stdin"}) {
        SCOPED_TRACE(source);
        const std::filesystem::path file = dir.path() / "labels.batch";
        std::ofstream(file) << batch;
        const bool fromStdin = std::string(source) == "stdin";
        const Result r = run({"--batch", fromStdin ? "-" : file.string(), "--output-dir", out.string(), "--jobs", "4"},
                             fromStdin ? batch : "");
        EXPECT_EQ(r.status, kExitFailure);
        for (const char* good : {"a.png", "b.svg", "c.png", "f.png"})
            EXPECT_TRUE(std::filesystem::exists(out / good)) << good;
        for (const char* bad : {"d.png", "e.png", "h.png", "k.png", "l.png"})
            EXPECT_FALSE(std::filesystem::exists(out / bad)) << bad;
        // The failing line must also leave nothing behind the link, not merely report an error.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "outside"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "h.png"));
        const char* expected[] = {
            "qvlabel: line 5: bad value for --size: \"big\"",
            "qvlabel: line 6: TeX could not typeset",
            "qvlabel: line 6:   ! ",
            "qvlabel: line 7: warning: ",
            "qvlabel: line 8: cannot write \"missing/g.png\"",
            "qvlabel: line 9: output \"../h.png\" climbs out of the output folder",
            "qvlabel: line 10: output \"/tmp/i.png\" must be a file name inside the output folder",
            "qvlabel: line 11: output \"link/j.png\" leads out of the output folder",
            "qvlabel: line 13: --jobs applies to the whole run",
            "qvlabel: line 14: unclosed '",
            "qvlabel: 13 labels, 8 failed, ",
        };
        // Each search starts where the last message was found, so the messages must appear in the
        // order of their lines although four jobs work on them. A missing message leaves the
        // position alone, and the later ones are still checked.
        size_t at = 0;
        for (const char* e : expected) {
            const size_t found = r.err.find(e, at);
            EXPECT_NE(found, std::string::npos) << e << "\nin\n" << r.err;
            if (found != std::string::npos) at = found;
        }
        // A search from the end limited to position 0 is a test for a prefix. The number 12 is the
        // line in the batch, with the comment line counted.
        EXPECT_EQ(r.out.rfind("{\"line\":12,\"extent\":", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
        // A name that starts with a dot is taken as a temporary that a writer did not remove.
        for (const auto& entry : std::filesystem::directory_iterator(out))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        // Without this the second round would find the first round's pictures and pass even if it
        // drew none.
        for (const char* good : {"a.png", "b.svg", "c.png", "f.png"}) std::filesystem::remove(out / good);
    }
}

// The size and the exponent both change from line to line, so two objects that trade places would
// show up in the comparison.
TEST(LabelCommandTest, BatchExtentsComeOneJsonObjectPerLineInInputOrder) {
    std::string batch, single;
    for (int i = 0; i < 40; ++i) {
        const std::string text = "x^{" + std::to_string(i) + "}";
        batch += "{\"size\": " + std::to_string(8 + i) + ", \"lines\": [\"" + text + "\"]}\n";
        const Result r = run({"--extent", "--size", std::to_string(8 + i), text});
        // A batch object is the single run's object with its line number in front. Dropping the
        // opening brace with substr(1) and writing a new one with the number builds the expected
        // line, and the newline at its end comes from the single run.
        single += "{\"line\":" + std::to_string(i + 1) + "," + r.out.substr(1);
    }
    const Result r = run({"--batch", "-", "--extent", "--jobs", "8"}, batch);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, single);
    EXPECT_NE(r.err.find("qvlabel: 40 labels, 0 failed, "), std::string::npos) << r.err;
}

// One thread's batch of formulas new to TeX sends them many to a run: 100
// take two engine runs (the most one run takes is 64), not one per few lines.
TEST(LabelCommandTest, OneThreadsBatchOfFormulasTakesFewEngineRuns) {
    std::string batch;
    const size_t formulas = 100;
    // The odd subscript makes these formulas unlike those of the other tests, so none of them can
    // already have been typeset earlier in this process.
    for (size_t i = 0; i < formulas; ++i)
        batch += "{\"latex\": true, \"lines\": [\"$\\\\frac{" + std::to_string(i) + "}{q_{fewruns}}$\"]}\n";
    // The count runs on across the process, so the difference is what this batch used.
    const unsigned long before = host::TexEngine::runCount();
    const Result r = run({"--batch", "-", "--extent", "--jobs", "1"}, batch);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(formulas));
    // Rounded up, 100 formulas at 64 to a run give (100 + 63) / 64 = 2.
    EXPECT_EQ(host::TexEngine::runCount() - before,
              (formulas + qvlatex::kMaxLabelsPerRun - 1) / qvlatex::kMaxLabelsPerRun);
}

// --formula-cache keeps what TeX typesets in the directory named; one that
// cannot serve says so once, and the formula is drawn all the same.
TEST(LabelCommandTest, FormulaCacheKeepsFormulasInTheDirectoryNamed) {
    TempDir dir("qvlabel-formula-cache");
    const std::filesystem::path cache = dir.path() / "cache";
    // The cache directory does not exist yet, so the run has to create it.
    const Result kept = run({"--formula-cache", cache.string(), "--latex", "--extent", "$x^{kept} + y_{disk}$"});
    ASSERT_EQ(kept.status, kExitOk) << kept.err;
    EXPECT_EQ(kept.err, "");
    size_t entries = 0;
    // Adds one for each file with the cache's extension. Other files are not counted.
    for (const auto& e : std::filesystem::directory_iterator(cache)) entries += e.path().extension() == ".dvic";
    EXPECT_EQ(entries, 1u);

    // An ordinary file stands where the cache needs a directory. The formula differs from the one
    // above, so it has to be typeset anew.
    std::ofstream(dir.path() / "plain") << "x";
    const Result refused =
        run({"--formula-cache", (dir.path() / "plain").string(), "--latex", "--extent", "$x^{refused} + y_{disk}$"});
    ASSERT_EQ(refused.status, kExitOk) << refused.err;
    EXPECT_EQ(refused.err.rfind("qvlabel: warning: formula cache off: ", 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    // These settings are shared by the whole process. If a run left them on, later runs that name
    // no cache would go on using this one's.
    EXPECT_FALSE(qvlatex::diskCacheSettings().enabled) << "the run's settings outlived it";
}

}  // namespace
}  // namespace qvlabel
