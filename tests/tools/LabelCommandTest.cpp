#include "tools/LabelCommand.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvlabel {
namespace {

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runLabelCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// The numbers of a JSON text in order of appearance.
std::vector<double> numbers(const std::string& json) {
    std::vector<double> values;
    const std::regex number(R"(-?\d+(\.\d+)?(e-?\d+)?)");
    for (std::sregex_iterator it(json.begin(), json.end(), number), end; it != end; ++it)
        values.push_back(std::stod(it->str()));
    return values;
}

// cmr10 at 10 pt on a 72 dpi device: ascent ceil(7.5) = 8, descent ceil(2.5)
// = 3, H 7.5 wide, so "HH" spans 15 units.
TEST(LabelCommandTest, ExtentJsonReportsBoxAndRotatedCorners) {
    const std::vector<std::string> base = {"--extent", "--plain", "--font", "qva_cmr10", "--size", "10", "--dpi", "72"};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::vector<double> expected;  // extent top, left, bottom, right; then x, y of corners 0..3
    };
    const Case cases[] = {
        {"upright", {}, {-8, 0, 3, 15, 0, 3, 15, 3, 15, -8, 0, -8}},
        // Turned by 90 degrees with the one-unit margin of turned boxes: (x, y)
        // goes to (y, -x).
        {"turned", {"--angle", "90"}, {-19, -11, 4, 7, 4, 1, 4, -16, -9, -16, -9, 1}},
        {"centred", {"--halign", "center", "--valign", "top"}, {0, -8, 11, 7, -8, 11, 7, 11, 7, 0, -8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("HH");
        const Result r = run(args);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");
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
    ASSERT_GE(v.size(), 12u);
    EXPECT_EQ(v[0], std::floor(-576613 * scale));
    EXPECT_EQ(v[2], std::ceil(235932 * scale));
    EXPECT_EQ(v[3], std::ceil(1074346 * scale));
}

TEST(LabelCommandTest, BadInputGivesAClearMessageAndStatus) {
    const std::string unwritable = "/nonexistent-dir/label.png";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;  // expected on standard error
        const char* output;   // expected on standard output, or null
    };
    const Case cases[] = {
        {"no text", {"-o", "x.png"}, kExitUsage, "qvlabel: no label text given", nullptr},
        {"no output", {"abc"}, kExitUsage, "no output file given", nullptr},
        {"bad size", {"--size", "big", "x"}, kExitUsage, "bad value for --size: \"big\"", nullptr},
        {"missing value", {"x", "--angle"}, kExitUsage, "option --angle needs a value", nullptr},
        {"unknown option", {"--frobnicate", "x"}, kExitUsage, "unknown option --frobnicate", nullptr},
        {"bad colour", {"--color", "#12345", "x"}, kExitUsage, "bad value for --color", nullptr},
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
        if (c.output) {
            EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST(LabelCommandTest, WritesPngAndSvgFiles) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qvlabel-command-test";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* file;
        const char* magic;
    };
    const Case cases[] = {{"label.png", "\x89PNG"}, {"label.svg", "<?xml"}, {"LABEL.SVG", "<?xml"}};
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        const Result r = run({"-o", path, "x^2 + \\alpha"});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        char head[5] = {};
        EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
        std::fclose(f);
        EXPECT_EQ(std::string(head, 4), std::string(c.magic, 4)) << path;
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qvlabel
