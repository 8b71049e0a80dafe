// Text runs: where runs are cut, when fonts reach the metrics, script
// placement and sizes, symbols in the three drawing modes, the depth of TeX
// glyphs and the two ways of measuring a run.
//
// Scripted metrics unless a test says otherwise: every character 10 units
// wide, ascent 12, descent 3, cap height 9, line spacing 18, 2 units per
// point, base font "Base" at 10 points.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

template <class C>
class RunsTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(RunsTest, CharTypes);

TYPED_TEST(RunsTest, LongTextIsCutInto125CharacterRuns) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    const S line(300, C('a'));
    const std::vector<S> runs{S(125, C('a')), S(125, C('a')), S(50, C('a'))};

    Tex<C> tex;
    const auto result = tex.package({line});
    ASSERT_EQ(textsOf(result.nodes), runs);
    EXPECT_EQ(result.nodes[1].x, 1250);
    EXPECT_EQ(result.nodes[2].x, 2500);

    // Measured whole, the measuring pass cuts the same runs.
    Tex<C> whole;
    whole.parser->SetMeasureWholeWords(true);
    EXPECT_EQ(whole.extent({line}).right, 3000);
    EXPECT_EQ(whole.metrics.measuredTexts(), runs);
}

TYPED_TEST(RunsTest, MeasureWholeWordsBothWays) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    struct Case {
        bool wholeWords;
        std::vector<std::string> measured;
        int width;
    };
    const Case cases[] = {
        {false, {"a", "b", "c", "d"}, 43},
        {true, {"abc", "d"}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wholeWords);
        Tex<C> tex;
        tex.metrics.charWidths = {{'a', 10}, {'b', 11}, {'c', 12}, {'d', 10}};
        tex.metrics.stringWidths[lit<C>("abc")] = 30;  // narrower whole than its characters
        tex.parser->SetMeasureWholeWords(c.wholeWords);
        const std::vector<S> label{lit<C>("abc{d}")};
        EXPECT_EQ(tex.extent(label).right, c.width);
        std::vector<S> measured;
        for (const auto& m : c.measured) measured.push_back(lit<C>(m));
        EXPECT_EQ(tex.metrics.measuredTexts(), measured);

        // The building pass advances by whole runs either way.
        const auto result = tex.package(label);
        ASSERT_EQ(result.nodes.size(), 2u);
        EXPECT_EQ(result.nodes[1].x, 30);

        // Plain text is measured line by line in both modes.
        EXPECT_EQ(tex.extent({lit<C>("abc")}, false).right, 30);
    }
}

// setFont follows the current group lazily: only when a character needs the
// font, and always before that character is measured.
TYPED_TEST(RunsTest, FontsReachTheMetricsLazilyAndInTime) {
    using C = TypeParam;
    Tex<C> tex;
    tex.package({lit<C>("a{\\bf b}c\\fontsize{20}\\fontsize{30}d\\it")});
    const struct {
        const char* text;
        int weight;
        double size;
    } expected[] = {{"a", 1, 10}, {" ", 3, 10}, {"b", 3, 10}, {" b", 3, 10}, {"c", 1, 10}, {"d", 1, 30}};
    for (const auto& call : tex.metrics.calls) {
        if (call.op == MetricsOp::SetFont || call.op == MetricsOp::PixelsPerPoint) continue;
        EXPECT_TRUE(call.fontSelected);
        if (call.op != MetricsOp::StringWidth) continue;
        for (const auto& e : expected) {
            if (call.text != lit<C>(e.text)) continue;
            SCOPED_TRACE(e.text);
            EXPECT_EQ(call.font.weight, e.weight);
            EXPECT_DOUBLE_EQ(call.font.pointSize, e.size);
        }
    }
    for (const auto& f : tex.metrics.selectedFonts()) {
        EXPECT_NE(f.pointSize, 20.0) << "a size no character used was selected";
        EXPECT_NE(f.angle, TexFontAngleItalic) << "\\it at the end of the line needs no font";
    }
    // Character by character in the measuring pass, by runs in the building pass.
    std::vector<std::basic_string<C>> measured;
    for (const char* t : {"a", " ", "b", "c", "d", "a", " b", "c", "d"}) measured.push_back(lit<C>(t));
    EXPECT_EQ(tex.metrics.measuredTexts(), measured);
}

TYPED_TEST(RunsTest, BaseFontReachesSetFontCutTo80CharactersWithItsOwnWeightAndAngle) {
    using C = TypeParam;
    Tex<C> tex;
    const std::string name(100, 'F');
    tex.font.setName(lit<C>(name));
    tex.font.setWeight(static_cast<TexFontWeightType>(7));
    tex.font.setAngle(static_cast<TexFontAngleType>(5));
    tex.font.setSize(13.5);
    const auto result = tex.package({lit<C>("x")});
    const auto fonts = tex.metrics.selectedFonts();
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts[0].name, lit<C>(name.substr(0, 80)));
    EXPECT_EQ(fonts[0].weight, 7);
    EXPECT_EQ(fonts[0].angle, 5);
    EXPECT_DOUBLE_EQ(fonts[0].pointSize, 13.5);
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].fontName, lit<C>(name.substr(0, 80)));
    EXPECT_EQ(result.nodes[0].weight, 7);
    EXPECT_EQ(result.nodes[0].angle, 5);
}

TYPED_TEST(RunsTest, FontSizeAndNameCommands) {
    using C = TypeParam;
    struct Case {
        int multiplier;
        const char* label;
        const char* name;  // of the last run
        double size;       // of the last run
    };
    const std::string long79(79, 'n');
    const Case cases[] = {
        {1, "a\\fontsize{12}b", "Base", 12},
        {3, "a\\fontsize{12}b", "Base", 36},
        {2, "a\\fontsize{10}b", "Base", 20},
        {1, "a\\fontsize{12x}b", "Base", 12},
        {1, "a\\fontsize{-3}b", "Base", -3},
        {1, "a\\fontsize{0}b", "Base", 0},
        {1, "a\\fontname{  Courier New}b", "Courier New", 10},
        {1, "a\\fontname{Courier }b", "Courier ", 10},
        {1, "a\\fontname skipped{Mono}b", "Mono", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Tex<C> tex;
        tex.parser->SetHintMultiplier(c.multiplier);
        const auto result = tex.package({lit<C>(c.label)});
        EXPECT_TRUE(tex.warner.warnings.empty());
        ASSERT_EQ(textsOf(result.nodes), (std::vector<std::basic_string<C>>{lit<C>("a"), lit<C>("b")}));
        EXPECT_DOUBLE_EQ(result.nodes[0].pointSize, 10);  // the base size is never multiplied
        EXPECT_EQ(result.nodes[1].fontName, lit<C>(c.name));
        EXPECT_DOUBLE_EQ(result.nodes[1].pointSize, c.size);
    }
}

TYPED_TEST(RunsTest, FontNameOf79CharactersIsKept) {
    using C = TypeParam;
    Tex<C> tex;
    const std::string name(79, 'n');
    const auto result = tex.package({lit<C>("\\fontname{" + name + "}b")});
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].fontName, lit<C>(name));
}

// x^2 at 10 points and 2 units per point: the 2 is measured at 8 points on a
// baseline trunc(2 * 10) / 2 = 10 units higher.
TYPED_TEST(RunsTest, SuperscriptIsMeasuredSmallerAndHigher) {
    using C = TypeParam;
    Tex<C> tex;
    tex.metrics.answersFor = [](const FontSnapshot<C>& f) {
        FontAnswers a;
        if (f.pointSize == 8.0) a.ascent = 20;
        return a;
    };
    const TexRect rect = tex.extent({lit<C>("x^2")});
    const auto two = tex.metrics.fontMeasuring(lit<C>("2"));
    ASSERT_TRUE(two.has_value());
    EXPECT_DOUBLE_EQ(two->pointSize, 8.0);
    EXPECT_EQ(rect.top, -30);  // min(-12, -10 - 20)
    EXPECT_EQ(rect.bottom, 3);
    EXPECT_EQ(rect.right, 20);
}

TYPED_TEST(RunsTest, ScriptOffsetIsHalfTheTruncatedDeviceSize) {
    using C = TypeParam;
    const struct {
        double pixelsPerPoint;
        double size;
        int offset;
    } cases[] = {{2, 10, 10}, {1.5, 11, 8}, {1, 7, 3}, {3, 5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Tex<C> tex;
        tex.metrics.pixelsPerPoint = c.pixelsPerPoint;
        tex.font.setSize(c.size);
        const auto result = tex.package({lit<C>("x^2_3")});
        ASSERT_EQ(result.nodes.size(), 3u);
        EXPECT_EQ(result.nodes[1].y, -c.offset);
        EXPECT_EQ(result.nodes[2].y, c.offset);
    }
}

struct ScriptRun {
    const char* text;
    int x;
    int y;
    double size;
};

struct ScriptCase {
    const char* label;
    std::vector<std::pair<char, int>> widths;
    std::vector<ScriptRun> runs;
};

const ScriptCase kScriptCases[] = {
    // Each level shrinks by 4/5 for three levels; each script baseline lies
    // half the size of the group it was opened in above that group's own.
    {"x^{a^{b^{c^d}}}",
     {},
     {{"x", 0, 0, 10}, {"a", 10, -10, 8}, {"b", 20, -20, 6.4}, {"c", 30, -28, 5.12}, {"d", 40, -34, 5.12}}},
    {"x_{a_{b}}", {}, {{"x", 0, 0, 10}, {"a", 10, 10, 8}, {"b", 20, 20, 6.4}}},
    // Both scripts start after the base; what follows starts after the wider.
    {"x^2_3y", {{'2', 6}, {'3', 8}}, {{"x", 0, 0, 10}, {"2", 10, -10, 8}, {"3", 10, 10, 8}, {"y", 18, 0, 10}}},
    {"x^2_3y", {{'2', 9}, {'3', 5}}, {{"x", 0, 0, 10}, {"2", 10, -10, 8}, {"3", 10, 10, 8}, {"y", 19, 0, 10}}},
    // A brace group is one base.
    {"{ab}^2", {}, {{"ab", 0, 0, 10}, {"2", 20, -10, 8}}},
    {"x^2^3", {}, {{"x", 0, 0, 10}, {"2", 10, -10, 8}, {"3", 20, -10, 8}}},
    // A size change keeps the script baselines the group was set up with;
    // groups opened afterwards take half the new size.
    {"\\fontsize{20}x^{2^3}", {}, {{"x", 0, 0, 20}, {"2", 10, -10, 16}, {"3", 20, -30, 12.8}}},
};

TYPED_TEST(RunsTest, ScriptPlacementAndSizes) {
    using C = TypeParam;
    for (const auto& c : kScriptCases) {
        SCOPED_TRACE(c.label);
        Tex<C> tex;
        for (const auto& [ch, w] : c.widths) tex.metrics.charWidths[ch] = w;
        const auto result = tex.package({lit<C>(c.label)});
        EXPECT_TRUE(tex.warner.warnings.empty());
        ASSERT_EQ(result.nodes.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(c.runs[i].text);
            EXPECT_EQ(result.nodes[i].text, lit<C>(c.runs[i].text));
            EXPECT_EQ(result.nodes[i].x, c.runs[i].x);
            EXPECT_EQ(result.nodes[i].y, c.runs[i].y);
            EXPECT_DOUBLE_EQ(result.nodes[i].pointSize, c.runs[i].size);
        }
    }
}

// TeX-font mode, both engines: the glyph's font and position.
struct GlyphCase {
    const char* command;
    int position;
    const char* font;
};

const GlyphCase kGlyphCases[] = {
    {"alpha", 44, "qvb_cmmi10"},   {"omega", 33, "qva_cmmi10"},     {"varpi", 36, "qva_cmmi10"},
    {"partial", 64, "qva_cmmi10"}, {"wp", 125, "qva_cmmi10"},       {"Gamma", 33, "qvb_cmr10"},
    {"Omega", 43, "qvb_cmr10"},    {"clubsuit", 124, "qva_cmsy10"}, {"spadesuit", 66, "qvb_cmsy10"},
    {"infty", 49, "qva_cmsy10"},   {"int", 115, "qva_cmsy10"},      {"in", 50, "qva_cmsy10"},
    {"0", 59, "qva_cmsy10"},       {"cdot", 34, "qvb_cmsy10"},      {"sim", 57, "qvb_cmsy10"},
    {"rangle", 105, "qva_cmsy10"}, {"supseteq", 52, "qvb_cmsy10"},  {"supset", 60, "qvb_cmsy10"},
};

TYPED_TEST(RunsTest, TexFontModeDrawsGlyphsFromTheTexFonts) {
    using C = TypeParam;
    for (const auto& c : kGlyphCases) {
        SCOPED_TRACE(c.command);
        Tex<C> tex(true);
        const auto result = tex.package({lit<C>(std::string("x\\") + c.command + " y")});
        EXPECT_TRUE(tex.warner.warnings.empty());
        ASSERT_EQ(result.nodes.size(), 3u);
        EXPECT_EQ(result.nodes[0].text, lit<C>("x"));
        EXPECT_EQ(result.nodes[1].text, std::basic_string<C>(1, static_cast<C>(c.position)));
        EXPECT_EQ(result.nodes[1].fontName, lit<C>(c.font));
        EXPECT_EQ(result.nodes[1].x, 10);
        EXPECT_DOUBLE_EQ(result.nodes[1].pointSize, 10);
        EXPECT_EQ(result.nodes[2].text, lit<C>(" y"));
        EXPECT_EQ(result.nodes[2].fontName, lit<C>("Base"));
        EXPECT_EQ(result.nodes[2].x, 20);
    }
}

// A symbol inherits size, weight and colour from where it stands; in a
// script it is the script's one token.
TYPED_TEST(RunsTest, SymbolInheritsTheEnclosingFont) {
    using C = TypeParam;
    Tex<C> tex(true);
    const auto result = tex.package({lit<C>("\\bf\\color{red}x^\\alpha b")});
    ASSERT_EQ(result.nodes.size(), 3u);
    const auto& alpha = result.nodes[1];
    EXPECT_EQ(alpha.fontName, lit<C>("qvb_cmmi10"));
    EXPECT_DOUBLE_EQ(alpha.pointSize, 8);
    EXPECT_EQ(alpha.weight, TexFontWeightBold);
    EXPECT_EQ(alpha.y, -10);
    EXPECT_TRUE(alpha.hasColor);
    EXPECT_EQ(alpha.red, 1.0);
    EXPECT_EQ(result.nodes[2].text, lit<C>(" b"));
    EXPECT_EQ(result.nodes[2].y, 0);
    EXPECT_EQ(result.nodes[2].x, 20);

    bool boldGlyphFont = false;
    for (const auto& f : tex.metrics.selectedFonts())
        boldGlyphFont |= f.name == lit<C>("qvb_cmmi10") && f.weight == TexFontWeightBold;
    EXPECT_TRUE(boldGlyphFont);
}

// The measured descent of a TeX glyph is ceil(depth / 2048 * a / (1638 /
// 2048)) with a the glyph font's ascent; its cap height is a. An ordinary
// glyph (depth 0) keeps the font's own descent.
TYPED_TEST(RunsTest, TexGlyphDepthReplacesTheDescent) {
    using C = TypeParam;
    const struct {
        const char* command;
        int ascent;
        int bottom;
    } cases[] = {
        {"int", 12, 4},       // 450 * 12 / 1638 = 3.30
        {"int", 30, 9},       // 8.24
        {"mid", 30, 10},      // 520 * 30 / 1638 = 9.52
        {"uparrow", 39, 10},  // 420 * 39 / 1638 = 10 exactly
        {"forall", 30, 3},    // 1.83 gives 2, below the line's own descent of 3
        {"alpha", 30, 7},     // no depth: the glyph font's descent
    };
    for (const auto& c : cases) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.command << " whole words " << whole);
            Tex<C> tex(true);
            tex.parser->SetMeasureWholeWords(whole);
            const int ascent = c.ascent;
            tex.metrics.answersFor = [ascent](const FontSnapshot<C>& f) {
                FontAnswers a;
                if (f.name.size() > 3 && f.name[0] == C('q') && f.name[1] == C('v')) {
                    a.ascent = ascent;
                    a.descent = 7;
                    a.capMetric = 8;
                }
                return a;
            };
            const std::vector<std::basic_string<C>> label{lit<C>(std::string("\\") + c.command)};
            const TexRect rect = tex.extent(label);
            EXPECT_EQ(rect.top, -std::max(12, c.ascent));
            EXPECT_EQ(rect.bottom, c.bottom);
            const TexRect cap = tex.extent(label, true, TexHorzAlignLeft, TexVertAlignCap);
            const int capHeight = std::string(c.command) == "alpha" ? 9 : c.ascent;  // |8 - 7| = 1 < 9
            EXPECT_EQ(cap.top, capHeight - std::max(12, c.ascent));
        }
    }
}

// Narrow engine without TeX fonts: symbols in "Symbol" by their Symbol code.
TEST(RunsNarrow, SymbolFontModeDrawsSymbolCodes) {
    const struct {
        const char* label;
        std::vector<std::pair<std::string, const char*>> runs;  // text, font
    } cases[] = {
        {"x\\alpha y", {{"x", "Base"}, {"a", "Symbol"}, {" y", "Base"}}},
        {"\\alphabet", {{"a", "Symbol"}, {"bet", "Base"}}},
        {"\\o\\omega", {{"o", "Symbol"}, {"w", "Symbol"}}},
        {"\\inf", {{"\xCE", "Symbol"}, {"f", "Base"}}},
        {"\\infty\\int", {{"\xA5", "Symbol"}, {"\xF2", "Symbol"}}},
        {"\\0\\Upsilon", {{"\xC6", "Symbol"}, {"\xA1", "Symbol"}}},
        {"\\supseteq\\supset", {{"\xCA", "Symbol"}, {"\xC9", "Symbol"}}},
        {"\\cong\\circ", {{"@", "Symbol"}, {"\xB0", "Symbol"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Tex<char> tex;
        const auto result = tex.package({c.label});
        EXPECT_TRUE(tex.warner.warnings.empty());
        ASSERT_EQ(result.nodes.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(result.nodes[i].text, c.runs[i].first);
            EXPECT_EQ(result.nodes[i].fontName, c.runs[i].second);
        }
    }
}

// Narrow engine with TeX fonts: the eight symbols without a TeX glyph fall
// back to their Symbol code in "Symbol".
TEST(RunsNarrow, TexFontModeDrawsSymbolsWithoutGlyphInSymbolFont) {
    const struct {
        const char* command;
        const char* text;
    } cases[] = {{"cong", "@"},         {"circ", "\xB0"},  {"neq", "\xB9"},  {"o", "o"},
                 {"copyright", "\xD3"}, {"ldots", "\xBC"}, {"surd", "\xD6"}, {"angle", "\xD0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Tex<char> tex(true);
        const auto result = tex.package({std::string("a^\\") + c.command + "b"});
        ASSERT_EQ(result.nodes.size(), 3u);
        EXPECT_EQ(result.nodes[1].text, c.text);
        EXPECT_EQ(result.nodes[1].fontName, "Symbol");
        EXPECT_DOUBLE_EQ(result.nodes[1].pointSize, 8);
        EXPECT_EQ(result.nodes[1].y, -10);
        EXPECT_EQ(result.nodes[2].text, "b");
        EXPECT_EQ(result.nodes[2].y, 0);
    }
}

// a^\alpha b: the symbol is the superscript's only token.
TEST(RunsNarrow, SymbolClosesAWaitingScript) {
    Tex<char> tex;
    const auto result = tex.package({"a^\\alpha b"});
    ASSERT_EQ(result.nodes.size(), 3u);
    EXPECT_EQ(result.nodes[1].text, "a");
    EXPECT_EQ(result.nodes[1].fontName, "Symbol");
    EXPECT_EQ(result.nodes[1].x, 10);
    EXPECT_EQ(result.nodes[1].y, -10);
    EXPECT_DOUBLE_EQ(result.nodes[1].pointSize, 8);
    EXPECT_EQ(result.nodes[2].text, " b");
    EXPECT_EQ(result.nodes[2].x, 20);
    EXPECT_EQ(result.nodes[2].y, 0);
    EXPECT_DOUBLE_EQ(result.nodes[2].pointSize, 10);
}

}  // namespace
}  // namespace qvtex::test
