// The argument parsers of \fontsize, \fontname and \color, called directly on
// an engine state for both character types, and the named-colour table.

#include <gtest/gtest.h>

#include <string>

#include "qvtex/TexArguments.hh"
#include "qvtex/TexParserState.hh"
#include "support/PlainStrUtil.hh"
#include "support/RecordingWarner.hh"
#include "support/TexHarness.hh"

namespace qvtex {
namespace {

using test::lit;

// Which engines a case holds for: the two differ where their formats do.
enum Engines { Both, NarrowOnly, WideOnly };

template <class C>
bool appliesTo(Engines e) {
    constexpr bool wide = sizeof(C) == 2;
    return e == Both || (e == WideOnly) == wide;
}

template <class C>
class TexArguments : public ::testing::Test {
  protected:
    using S = std::basic_string<C>;
    test::PlainStrUtil<C> util;
    test::RecordingWarner<C> warner;
    TexParserState<C, S> state{&util, &warner, false};

    // Runs parse over the argument text; returns how many characters it
    // consumed, or -1 when it failed.
    template <class Parse>
    int consumed(Parse parse, const std::string& argument) {
        text = lit<C>(argument);
        C* after = (state.*parse)(text.data());
        return after == nullptr ? -1 : static_cast<int>(after - text.data());
    }

    S text;
};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(TexArguments, CharTypes);

TYPED_TEST(TexArguments, FontSize) {
    struct Case {
        const char* argument;
        int consumed;  // -1: fails
        int32_t size;
        Engines engines;
    };
    const Case cases[] = {
        {"{12}", 4, 12, Both},       {"{12} rest", 4, 12, Both},    {" {12}", 5, 12, Both}, {"  { 12 }x", 8, 12, Both},
        {"{12x}", 5, 12, Both},  // the number ends the match; scanning resumes after "}"
        {"{-3}", 4, -3, Both},       {"{0}", 3, 0, Both},           {"{x}", -1, 0, Both},   {"{}", -1, 0, Both},
        {"12}", -1, 0, Both},        {"{12", -1, 0, Both},           // converted, but no closing brace
        {"", -1, 0, Both},           {"\t{12}", 5, 12, NarrowOnly},  // a format space matches any white space
        {"\t{12}", -1, 0, WideOnly},                                 // the wide scan set takes spaces only
    };
    for (const Case& c : cases) {
        if (!appliesTo<TypeParam>(c.engines)) continue;
        SCOPED_TRACE(c.argument);
        const int n =
            this->consumed(&TexParserState<TypeParam, std::basic_string<TypeParam>>::parseFontSize, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            EXPECT_EQ(this->state.parsedFontSize, c.size);
        }
    }
}

TYPED_TEST(TexArguments, FontName) {
    const std::string name79(79, 'n');
    const std::string name80(80, 'n');
    struct Case {
        std::string argument;
        int consumed;
        std::string name;
    };
    const Case cases[] = {
        {"{Courier}", 9, "Courier"},
        {"{  Courier New}tail", 15, "Courier New"},
        {"{\t Courier}", 11, "Courier"},  // leading white space of any kind is skipped
        {"{Courier }", 10, "Courier "},   // trailing spaces stay
        {"ab{Arial}", 9, "Arial"},        // text before "{" is skipped
        {"{}", 2, ""},
        {"{" + name79 + "}", 81, name79},
        {"{" + name80 + "}", -1, ""},  // no "}" within the 80 copied characters
        {"Arial}", -1, ""},
        {"{Arial", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const int n =
            this->consumed(&TexParserState<TypeParam, std::basic_string<TypeParam>>::parseFontName, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            EXPECT_EQ(std::basic_string<TypeParam>(this->state.parsedFontName), lit<TypeParam>(c.name));
        }
    }
}

TYPED_TEST(TexArguments, Color) {
    struct Case {
        const char* argument;
        int consumed;
        double red, green, blue;
        Engines engines;
    };
    const Case cases[] = {
        {"{red}", 5, 1, 0, 0, Both},
        {"{ Red }", 7, 1, 0, 0, Both},
        {"{redwood}", 9, 1, 0, 0, Both},
        {"{LIGHTBLUE} x", 11, 0.38, 0.74, 0.99, Both},
        {"{darkgreen}", 11, 0.42, 0.59, 0.24, Both},
        {"x{gray}", 7, 0.5, 0.5, 0.5, Both},  // text before "{" is skipped
        {"[rgb]{1 0.5 0}", 14, 1, 0.5, 0, Both},
        {"[rgb]{1,0.5,0}", 14, 1, 0.5, 0, Both},
        {"[rgb]{1, 0.5, 0}", 16, 1, 0.5, 0, Both},
        {"[rgb]{ 0 0 1 }", 14, 0, 0, 1, Both},
        {"[rgb]{1 , 0.5 , 0}", 18, 1, 0.5, 0, NarrowOnly},  // white space before a comma
        {"[rgb]{1 , 0.5 , 0}", -1, 0, 0, 0, WideOnly},
        {"[rgb]{1.5 0 0}", -1, 0, 0, 0, Both},
        {"[rgb]{-0.1 0 0}", -1, 0, 0, 0, Both},
        {"[rgb]{1 0 0", -1, 0, 0, 0, Both},
        {"[rgb]{1 x 0}", -1, 0, 0, 0, Both},
        {"[rgb]{a b c}", -1, 0, 0, 0, Both},
        {" [rgb]{1 0 0}", -1, 0, 0, 0, Both},  // the numeric forms must follow the name directly
        {"{purple}", -1, 0, 0, 0, Both},
        {"{ }", -1, 0, 0, 0, Both},
        {"{   ", -1, 0, 0, 0, Both},
        {"red}", -1, 0, 0, 0, Both},
        {"{red", -1, 0, 0, 0, Both},
    };
    for (const Case& c : cases) {
        if (!appliesTo<TypeParam>(c.engines)) continue;
        SCOPED_TRACE(c.argument);
        const int n = this->consumed(&TexParserState<TypeParam, std::basic_string<TypeParam>>::parseColor, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            EXPECT_EQ(this->state.parsedRed, c.red);
            EXPECT_EQ(this->state.parsedGreen, c.green);
            EXPECT_EQ(this->state.parsedBlue, c.blue);
        }
    }
}

// A string utility whose findChar answers a position before the text it was
// given must not send the scanner backwards.
TEST(TexArgumentsRobustness, FindCharAnsweringBeforeTheTextFails) {
    struct BackwardsUtil : test::PlainStrUtil<char> {
        char* findChar(char*, int32_t) override { return start; }
        char* start = nullptr;
    } util;
    test::RecordingWarner<char> warner;
    TexParserState<char, std::string> state(&util, &warner, false);
    char line[] = "x\\fontsize{12}\\fontname{Arial}\\color{red}";
    util.start = line;
    EXPECT_EQ(state.parseFontSize(line + 10), nullptr);
    EXPECT_EQ(state.parseFontName(line + 24), nullptr);
    EXPECT_EQ(state.parseColor(line + 37), nullptr);
    const char* lines[] = {line};
    EXPECT_EQ(state.validateStrings(lines, 1), -1);
    EXPECT_EQ(warner.warnings.size(), 1u);
}

TEST(TexNamedColors, TableInOrder) {
    struct Case {
        const char* name;
        double red, green, blue;
    };
    const Case expected[kTexNamedColors] = {
        {"red", 1, 0, 0},
        {"green", 0, 1, 0},
        {"blue", 0, 0, 1},
        {"black", 0, 0, 0},
        {"white", 1, 1, 1},
        {"cyan", 0, 1, 1},
        {"magenta", 1, 0, 1},
        {"yellow", 1, 1, 0},
        {"gray", 0.5, 0.5, 0.5},
        {"orange", 1, 0.5, 0},
        {"lightBlue", 0.38, 0.74, 0.99},
        {"darkGreen", 0.42, 0.59, 0.24},
    };
    for (int i = 0; i < kTexNamedColors; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(texNamedColors[i].name, expected[i].name);
        EXPECT_EQ(texNamedColors[i].red, expected[i].red);
        EXPECT_EQ(texNamedColors[i].green, expected[i].green);
        EXPECT_EQ(texNamedColors[i].blue, expected[i].blue);
    }
}

TEST(TexArgumentFormats, PerEngine) {
    EXPECT_STREQ(TexArgumentFormats<char>::size, " { %d }");
    EXPECT_STREQ(TexArgumentFormats<char>::colorSpaced, "[rgb]{ %lf %lf %lf }");
    EXPECT_STREQ(TexArgumentFormats<char>::colorCommas, "[rgb]{ %lf , %lf , %lf }");
    EXPECT_STREQ(TexArgumentFormats<char16_t>::size, "%*[ ]{%d}");
    EXPECT_STREQ(TexArgumentFormats<char16_t>::colorSpaced, "[rgb]{%lf %lf %lf }");
    EXPECT_STREQ(TexArgumentFormats<char16_t>::colorCommas, "[rgb]{%lf,%lf,%lf}");
}

}  // namespace
}  // namespace qvtex
