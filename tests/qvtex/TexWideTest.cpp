// The UTF-16 engine where it differs from the byte-string one: Unicode
// symbols, the "serif" fallback, surrogates, UTF-16 warning texts, white
// space tests, the argument formats, and the one-time set-up of its font
// names under two threads.
//
// Scripted metrics: every unit 10 wide, ascent 12, descent 3, line spacing
// 18, 2 units per point, base font "Base" at 10 points.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

using U = std::u16string;

// Without TeX fonts a symbol is its Unicode character in the current run.
TEST(Wide, SymbolsAreUnicodeCharactersInTheCurrentRun) {
    const struct {
        const char* command;
        char16_t unit;
    } cases[] = {{"alpha", 0x3B1},   {"Omega", 0x3A9}, {"infty", 0x221E}, {"int", 0x222B}, {"in", 0x2208},
                 {"0", 0xD8},        {"o", 0xF8},      {"omega", 0x3C9},  {"sim", 0x7E},   {"mid", 0x7C},
                 {"langle", 0x27E8}, {"cong", 0x2245}, {"ldots", 0x2026}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Tex<char16_t> tex;
        const auto result = tex.package({lit<char16_t>(std::string("a\\") + c.command + " b")});
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].text, U(u"a") + c.unit + u" b");
        EXPECT_EQ(result.nodes[0].fontName, u"Base");
    }
}

TEST(Wide, UnicodeSymbolIsTheScriptsOneToken) {
    Tex<char16_t> tex;
    const auto result = tex.package({u"x^\\alpha y"});
    ASSERT_EQ(textsOf(result.nodes), (std::vector<U>{u"x", u"\u03B1", u" y"}));
    EXPECT_EQ(result.nodes[1].x, 10);
    EXPECT_EQ(result.nodes[1].y, -10);
    EXPECT_DOUBLE_EQ(result.nodes[1].pointSize, 8);
    EXPECT_EQ(result.nodes[2].y, 0);
}

// The same label in the byte-string engine without TeX fonts draws Symbol
// codes in "Symbol".
TEST(Wide, NarrowEngineWithoutTexFontsUsesTheSymbolFontInstead) {
    Tex<char> narrow;
    const auto result = narrow.package({"a\\alpha b"});
    ASSERT_EQ(textsOf(result.nodes), (std::vector<std::string>{"a", "a", " b"}));
    EXPECT_EQ(result.nodes[1].fontName, "Symbol");
}

// With TeX fonts, the eight symbols without a TeX glyph are drawn as their
// Unicode character in "serif".
TEST(Wide, TexFontModeDrawsSymbolsWithoutGlyphInSerif) {
    const struct {
        const char* command;
        char16_t unit;
    } cases[] = {{"cong", 0x2245},    {"circ", 0xB0},    {"neq", 0x2260},  {"o", 0xF8},
                 {"copyright", 0xA9}, {"ldots", 0x2026}, {"surd", 0x221A}, {"angle", 0x2220}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Tex<char16_t> tex(true);
        const auto result = tex.package({lit<char16_t>(std::string("a\\") + c.command + " b")});
        ASSERT_EQ(result.nodes.size(), 3u);
        EXPECT_EQ(result.nodes[1].text, U(1, c.unit));
        EXPECT_EQ(result.nodes[1].fontName, u"serif");
        EXPECT_EQ(result.nodes[1].x, 10);
        EXPECT_EQ(result.nodes[2].fontName, u"Base");
    }
}

// Surrogate pairs are two units: buffered into one run, measured unit by unit
// unless runs are measured whole.
TEST(Wide, SurrogatesAreUnitsOfTheirOwn) {
    const U line = u"a\U0001D400b";
    ASSERT_EQ(line.size(), 4u);
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        Tex<char16_t> tex;
        tex.parser->SetMeasureWholeWords(whole);
        EXPECT_EQ(tex.extent({line}).right, 40);
        const std::vector<U> measured =
            whole ? std::vector<U>{line} : std::vector<U>{u"a", U(1, 0xD835), U(1, 0xDC00), u"b"};
        EXPECT_EQ(tex.metrics.measuredTexts(), measured);
        const auto result = tex.package({line});
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].text, line);
    }
}

// A script takes one unit, so a surrogate pair after "^" is split: the high
// half is the script, the low half follows on the baseline.
TEST(Wide, ScriptTakesOneUnit) {
    Tex<char16_t> tex;
    const auto result = tex.package({u"x^\U0001D400"});
    ASSERT_EQ(textsOf(result.nodes), (std::vector<U>{u"x", U(1, 0xD835), U(1, 0xDC00)}));
    EXPECT_EQ(result.nodes[1].y, -10);
    EXPECT_EQ(result.nodes[2].y, 0);
}

TEST(Wide, WarningTextsAreUtf16) {
    Tex<char16_t> text;
    const U bad = u"\u00E9\\foo\u03B2";
    text.extent({bad});
    EXPECT_EQ(text.warner.warnings, std::vector<Warning<char16_t>>{textWarning<char16_t>(bad)});

    // The detail is cut after 200 units, even inside a surrogate pair.
    Tex<char16_t> detail;
    const U first = u"{" + U(149, u'\u03B1');
    U second;
    for (int i = 0; i < 75; ++i) second += u"\U0001D400";
    detail.extent({first, second, u"tail"});
    const U expected = first + u"\n" + second.substr(0, 49);
    ASSERT_EQ(expected.size(), 200u);
    EXPECT_EQ(detail.warner.warnings,
              std::vector<Warning<char16_t>>{detailWarning<char16_t>("incomplete command", expected)});
}

TEST(Wide, NonAsciiAfterABackslashIsNoCommand) {
    const struct {
        U line;
        int result;
    } cases[] = {{u"\\\u03B1", -1}, {u"\\\u00E9t\u00E9", -1}, {u"\u00E9^{\u03B2}_\u4E2D", 0}, {u"\\alpha\u03B2", 0}};
    for (const auto& c : cases) {
        Tex<char16_t> tex;
        EXPECT_EQ(tex.validate({c.line}), c.result);
        EXPECT_EQ(tex.warner.warnings.size(), c.result == 0 ? 0u : 1u);
    }
}

// isSpace receives a narrow byte sign-extended and a UTF-16 unit
// zero-extended.
TEST(Wide, WhiteSpaceTestsGetExtendedCharacters) {
    Tex<char> narrow;
    narrow.package({"\\fontname{\xA0x}y"});
    EXPECT_NE(std::find(narrow.util.spaceArgs.begin(), narrow.util.spaceArgs.end(), -96), narrow.util.spaceArgs.end());

    for (char16_t unit : {char16_t(0xA0), char16_t(0xFF20)}) {
        Tex<char16_t> wide;
        const auto result = wide.package({U(u"\\fontname{") + unit + u"x}y"});
        const auto& args = wide.util.spaceArgs;
        EXPECT_NE(std::find(args.begin(), args.end(), static_cast<int32_t>(unit)), args.end());
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].fontName, U(1, unit) + u"x");
    }
}

// Size and colour arguments through both engines. They agree except where
// the colour formats differ: the wide second format allows white space only
// after a comma, the narrow one on both sides.
struct ArgCase {
    const char* label;
    bool narrowOk;
    bool wideOk;
    double size = 0;  // of the run "a" when accepted; 0 for colour cases
    double r = 0, g = 0, b = 0;
};

const ArgCase kArgCases[] = {
    {"\\fontsize{12}a", true, true, 12},
    {"\\fontsize {12}a", true, true, 12},
    {"\\fontsize{ 12 }a", true, true, 12},
    {"\\fontsize{12x}a", true, true, 12},
    {"\\fontsize{12.5}a", true, true, 12},
    {"\\fontsize{-3}a", true, true, -3},
    {"\\fontsize{+7}a", true, true, 7},
    {"\\fontsize{1 2}a", true, true, 1},
    {"\\fontsize{x}a", false, false},
    {"\\fontsize{}a", false, false},
    {"\\fontsize12a", false, false},
    {"\\color[rgb]{1 0.5 0}a", true, true, 0, 1, 0.5, 0},
    {"\\color[rgb]{ 1 0.5 0 }a", true, true, 0, 1, 0.5, 0},
    {"\\color[rgb]{1,0.5,0}a", true, true, 0, 1, 0.5, 0},
    {"\\color[rgb]{1, 0.5, 0}a", true, true, 0, 1, 0.5, 0},
    {"\\color[rgb]{.5 1e-1 0}a", true, true, 0, 0.5, 0.1, 0},
    {"\\color[rgb]{1 , 0.5 , 0}a", true, false, 0, 1, 0.5, 0},
    {"\\color[rgb]{1 ,0.5 ,0}a", true, false, 0, 1, 0.5, 0},
    {"\\color[rgb]{1 x 0}a", false, false},
    {"\\color[rgb]{a b c}a", false, false},
    {"\\color[rgb]{1 0.5}a", false, false},
};

template <class C>
void checkArgument(const ArgCase& c, bool ok) {
    Tex<C> tex;
    const auto label = lit<C>(c.label);
    EXPECT_EQ(tex.validate({label}), ok ? 0 : -1);
    EXPECT_EQ(tex.warner.warnings.size(), ok ? 0u : 1u);
    Tex<C> drawn;
    const auto result = drawn.package({label});
    EXPECT_EQ(drawn.fallback, !ok);
    ASSERT_EQ(result.nodes.size(), 1u);
    if (!ok) {
        EXPECT_EQ(result.nodes[0].text, label);
        return;
    }
    EXPECT_EQ(result.nodes[0].text, lit<C>("a"));
    if (c.size != 0) {
        EXPECT_DOUBLE_EQ(result.nodes[0].pointSize, c.size);
    } else {
        EXPECT_TRUE(result.nodes[0].hasColor);
        EXPECT_EQ(result.nodes[0].red, c.r);
        EXPECT_EQ(result.nodes[0].green, c.g);
        EXPECT_EQ(result.nodes[0].blue, c.b);
    }
}

TEST(Wide, ArgumentsThroughBothEngines) {
    for (const auto& c : kArgCases) {
        SCOPED_TRACE(c.label);
        {
            SCOPED_TRACE("narrow");
            checkArgument<char>(c, c.narrowOk);
        }
        {
            SCOPED_TRACE("wide");
            checkArgument<char16_t>(c, c.wideOk);
        }
    }
}

// Two wide parsers drawing their first TeX-font symbols at the same moment:
// both get the right font names (run under the thread sanitizer as well).
TEST(Wide, FirstTexFontSymbolsOnTwoThreads) {
    std::atomic<int> ready{0};
    std::vector<U> fonts[2];
    auto draw = [&](int i) {
        Tex<char16_t> tex(true);
        ++ready;
        while (ready.load() < 2) {
        }
        const auto result = tex.package({u"\\alpha\\cong\\int"});
        for (const auto& n : result.nodes) fonts[i].push_back(n.fontName);
    };
    std::thread a(draw, 0), b(draw, 1);
    a.join();
    b.join();
    const std::vector<U> expected{u"qvb_cmmi10", u"serif", u"qva_cmsy10"};
    EXPECT_EQ(fonts[0], expected);
    EXPECT_EQ(fonts[1], expected);
}

}  // namespace
}  // namespace qvtex::test
