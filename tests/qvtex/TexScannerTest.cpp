// The markup scanner and the layout pass: tokens as they show in the built
// runs, the warnings of a layout pass, and the fall back to plain text. Both
// engines run the same ASCII labels.
//
// Scripted metrics unless a test says otherwise: every character 10 units
// wide, ascent 12, descent 3, line spacing 18, 2 units per point, base font
// 10 points, so scripts sit trunc(2 * 10) / 2 = 10 units off the baseline.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

template <class C>
std::basic_string<C> joined(const std::vector<std::string>& lines) {
    std::string all;
    for (size_t i = 0; i < lines.size(); ++i) all += (i ? "\n" : "") + lines[i];
    return lit<C>(all);
}

template <class C>
class ScannerTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(ScannerTest, CharTypes);

// What a built run should look like; size in points, weight and angle as the
// engine's enumerations.
struct Run {
    const char* text;
    int x;
    int y;
    double size;
    int weight = 1;
    int angle = 0;
};

struct TokenCase {
    std::vector<std::string> lines;
    std::vector<Run> runs;
};

const TokenCase kTokenCases[] = {
    {{"abc"}, {{"abc", 0, 0, 10}}},
    // a script takes one character, or a braced group
    {{"a^2b"}, {{"a", 0, 0, 10}, {"2", 10, -10, 8}, {"b", 20, 0, 10}}},
    {{"a_2b"}, {{"a", 0, 0, 10}, {"2", 10, 10, 8}, {"b", 20, 0, 10}}},
    {{"a^{2b}c"}, {{"a", 0, 0, 10}, {"2b", 10, -10, 8}, {"c", 30, 0, 10}}},
    {{"a^{}b"}, {{"a", 0, 0, 10}, {"b", 10, 0, 10}}},
    // escaped characters are text
    {{"\\\\\\{\\}\\^\\_"}, {{"\\{}^_", 0, 0, 10}}},
    {{"a^\\{"}, {{"a", 0, 0, 10}, {"{", 10, -10, 8}}},
    // font commands last until their group ends
    // letters after a command name are text, the space too
    {{"{\\bf a}b"}, {{" a", 0, 0, 10, 3}, {"b", 20, 0, 10}}},
    {{"\\it a\\sl b\\bf c\\rm d"},
     {{" a", 0, 0, 10, 1, 1}, {" b", 20, 0, 10, 1, 2}, {" c", 40, 0, 10, 3, 2}, {" d", 60, 0, 10}}},
    {{"\\bfseries"}, {{"series", 0, 0, 10, 3}}},
    {{"{{{{{{a}}}}}}b"}, {{"a", 0, 0, 10}, {"b", 10, 0, 10}}},
    // groups and scripts span lines; each line starts at its own baseline
    {{"{a", "b}"}, {{"a", 0, 0, 10}, {"b", 0, 18, 10}}},
    {{"a_", "2"}, {{"a", 0, 0, 10}, {"2", 0, 18, 8}}},
    // a line feed inside a line breaks like \newline: trunc(20 * 1.4) = 28 lower
    {{"a\nb"}, {{"a", 0, 0, 10}, {"b", 0, 28, 10}}},
    {{"a\\newline b"}, {{"a", 0, 0, 10}, {" b", 0, 28, 10}}},
};

TYPED_TEST(ScannerTest, TokensBecomeRuns) {
    using C = TypeParam;
    for (const auto& c : kTokenCases) {
        SCOPED_TRACE(joined<char>(c.lines));
        Tex<C> tex;
        const auto result = tex.package(linesOf<C>(c.lines));
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(tex.warner.warnings.empty());
        EXPECT_FALSE(tex.fallback);
        ASSERT_EQ(result.nodes.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& n = result.nodes[i];
            const Run& r = c.runs[i];
            EXPECT_EQ(n.text, lit<C>(r.text));
            EXPECT_EQ(n.x, r.x);
            EXPECT_EQ(n.y, r.y);
            EXPECT_DOUBLE_EQ(n.pointSize, r.size);
            EXPECT_EQ(n.weight, r.weight);
            EXPECT_EQ(n.angle, r.angle);
            EXPECT_EQ(n.fontName, lit<C>("Base"));
            EXPECT_TRUE(n.ownsText);
        }
    }
}

// Font and colour commands act on the current group, which for the
// outermost one spans every line of the label.
TYPED_TEST(ScannerTest, CommandsLastAcrossLines) {
    using C = TypeParam;
    Tex<C> tex;
    const auto result = tex.package(linesOf<C>({"\\bf\\color{red}a", "b", "{\\it c", "d}e"}));
    ASSERT_EQ(textsOf(result.nodes), linesOf<C>({"a", "b", " c", "d", "e"}));
    for (const auto& n : result.nodes) {
        SCOPED_TRACE(n.y);
        EXPECT_EQ(n.weight, TexFontWeightBold);
        EXPECT_TRUE(n.hasColor);
        EXPECT_EQ(n.red, 1.0);
    }
    EXPECT_EQ(result.nodes[2].angle, TexFontAngleItalic);
    EXPECT_EQ(result.nodes[3].angle, TexFontAngleItalic);
    EXPECT_EQ(result.nodes[4].angle, TexFontAngleNormal);
}

// Layout-pass errors: the warnings, in order, then plain text.
struct ErrorCase {
    std::vector<std::string> lines;
    std::vector<int> warnedLines;  // lines reported through warnWithText, in order
    const char* detailMessage;     // the closing warnWithDetail message, or null
};

const ErrorCase kErrorCases[] = {
    {{"a}"}, {}, "unmatched '}'"},
    {{"}"}, {}, "unmatched '}'"},
    {{"{a"}, {}, "incomplete command"},
    {{"{{{{{{{a"}, {}, "incomplete command"},
    {{"a^"}, {}, "incomplete command"},
    {{"a^^b"}, {}, "incomplete command"},
    {{"{a^}"}, {}, "incomplete command"},
    {{"\\foo"}, {0}, nullptr},
    {{"\\Alpha"}, {0}, nullptr},
    {{"a\\"}, {0}, nullptr},
    {{"\\color{purple}x"}, {0}, nullptr},
    {{"\\fontsize{x}a"}, {0}, nullptr},
    {{"\\fontname{" + std::string(80, 'n') + "}a"}, {0}, nullptr},
    // the measuring pass goes on after a failed line
    {{"\\foo", "ok", "\\bar"}, {0, 2}, nullptr},
    {{"{a", "\\foo"}, {1}, "incomplete command"},
    // a "}" that closes the outermost group ends the pass
    {{"a}", "\\foo"}, {}, "unmatched '}'"},
};

TYPED_TEST(ScannerTest, LayoutErrorsWarnThenFallBack) {
    using C = TypeParam;
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(joined<char>(c.lines));
        Tex<C> tex;
        const auto lines = linesOf<C>(c.lines);
        const TexRect rect = tex.extent(lines);
        std::vector<Warning<C>> expected;
        for (int i : c.warnedLines) expected.push_back(textWarning<C>(lines[i]));
        if (c.detailMessage) expected.push_back(detailWarning<C>(c.detailMessage, joined<C>(c.lines)));
        EXPECT_EQ(tex.warner.warnings, expected);
        EXPECT_TRUE(tex.fallback);

        // The extent is the plain layout's, measured from whole lines.
        Tex<C> plain;
        const TexRect plainRect = plain.extent(lines, false);
        EXPECT_EQ(rect.top, plainRect.top);
        EXPECT_EQ(rect.left, plainRect.left);
        EXPECT_EQ(rect.bottom, plainRect.bottom);
        EXPECT_EQ(rect.right, plainRect.right);
        EXPECT_TRUE(plain.warner.warnings.empty());
    }
}

TYPED_TEST(ScannerTest, DetailTextIsCutAfter200Characters) {
    using C = TypeParam;
    const std::vector<std::string> lines{"{" + std::string(149, 'a'), std::string(150, 'b'), std::string(150, 'c')};
    Tex<C> tex;
    tex.extent(linesOf<C>(lines));
    const auto expected = lit<C>(lines[0] + "\n" + std::string(49, 'b'));
    ASSERT_EQ(expected.size(), 200u);
    EXPECT_EQ(tex.warner.warnings, std::vector<Warning<C>>{detailWarning<C>("incomplete command", expected)});
}

// The detail text joins the lines as the caller passed them, not as
// prepareText made them.
TYPED_TEST(ScannerTest, DetailTextHoldsTheLinesAsPassed) {
    using C = TypeParam;
    Tex<C> tex;
    tex.util.answerWith(lit<C>("{"));
    tex.extent(linesOf<C>({"one", "two"}));
    EXPECT_EQ(tex.warner.warnings,
              std::vector<Warning<C>>{detailWarning<C>("incomplete command", joined<C>({"one", "two"}))});
}

// A markup error costs one warning, even though the package takes a
// measuring and a building pass: the building pass is already plain.
TYPED_TEST(ScannerTest, PackageWithMarkupErrorWarnsOnceAndIsPlain) {
    using C = TypeParam;
    Tex<C> tex;
    const auto lines = linesOf<C>({"\\foo", "x^2"});
    const auto result = tex.package(lines);
    EXPECT_EQ(tex.warner.warnings, std::vector<Warning<C>>{textWarning<C>(lines[0])});
    EXPECT_TRUE(tex.fallback);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.nodes.size(), 2u);
    EXPECT_EQ(result.nodes[0].text, lines[0]);
    EXPECT_EQ(result.nodes[1].text, lines[1]);
    EXPECT_EQ(result.nodes[1].y, 18);
    EXPECT_FALSE(result.nodes[1].ownsText);
}

// With the flag already set, a label is plain at once: no scan, no warning,
// and the plain measuring pass measures the lines without preparing them.
TYPED_TEST(ScannerTest, FallbackFlagOnEntryForcesPlainText) {
    using C = TypeParam;
    Tex<C> tex;
    tex.fallback = true;
    const TexRect rect = tex.extent({lit<C>("\\foo^^}")});
    EXPECT_TRUE(tex.warner.warnings.empty());
    EXPECT_TRUE(tex.util.prepared.empty());
    EXPECT_EQ(rect.right, 70);
    EXPECT_TRUE(tex.fallback);

    const auto result = tex.package({lit<C>("\\foo^^}")});
    EXPECT_TRUE(tex.warner.warnings.empty());
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].text, lit<C>("\\foo^^}"));
}

TYPED_TEST(ScannerTest, InterpretFalseLaysOutPlainTextWithoutTouchingTheFlag) {
    using C = TypeParam;
    Tex<C> tex;
    const auto result = tex.package({lit<C>("a^2\\foo")}, false);
    EXPECT_TRUE(tex.warner.warnings.empty());
    EXPECT_FALSE(tex.fallback);
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].text, lit<C>("a^2\\foo"));
}

// The engine never clears the caller's flag.
TYPED_TEST(ScannerTest, GoodMarkupLeavesTheFlagAlone) {
    using C = TypeParam;
    Tex<C> tex;
    tex.extent({lit<C>("a^2")});
    EXPECT_FALSE(tex.fallback);
    tex.fallback = true;
    tex.extent({lit<C>("a^2")});
    EXPECT_TRUE(tex.fallback);
}

// Deep nesting allocates group records beyond the five held in the state;
// a failed deep label must free them all (checked under the address
// sanitizer) and still fall back cleanly.
TYPED_TEST(ScannerTest, DeepNestingBalancedAndUnbalanced) {
    using C = TypeParam;
    const std::string deep = std::string(40, '{') + "a^{b}" + std::string(40, '}') + "c";
    Tex<C> tex;
    const auto result = tex.package({lit<C>(deep)});
    EXPECT_TRUE(tex.warner.warnings.empty());
    ASSERT_EQ(textsOf(result.nodes), (std::vector<std::basic_string<C>>{lit<C>("a"), lit<C>("b"), lit<C>("c")}));
    EXPECT_EQ(result.nodes[1].y, -10);
    EXPECT_EQ(result.nodes[2].x, 20);

    Tex<C> broken;
    const auto plain = broken.package({lit<C>(std::string(40, '{') + "a")});
    EXPECT_TRUE(broken.fallback);
    ASSERT_EQ(plain.nodes.size(), 1u);
    EXPECT_EQ(broken.warner.warnings.size(), 1u);
}

}  // namespace
}  // namespace qvtex::test
