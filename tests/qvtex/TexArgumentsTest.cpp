// The argument parsers of \fontsize, \fontname and \color, called directly on
// an engine state for both character types, and the named-colour table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qvtex/TexArguments.hh"
#include "qvtex/TexParserState.hh"
#include "support/PlainStrUtil.hh"
#include "support/RecordingWarner.hh"
#include "support/TexHarness.hh"

namespace qvtex {
namespace {

using test::lit;

// The bit pattern lets two results be compared exactly: with == a NaN would differ from itself,
// and -0 would pass for 0.
uint64_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Which engines a case holds for: the two differ where their formats do.
enum Engines { Both, NarrowOnly, WideOnly };

// For a case limited to one engine, the test is whether "wide only" agrees with the width of C.
// NarrowOnly gives false == false for char, so the case runs, and false == true for char16_t, so
// it is skipped.
template <class C>
bool appliesTo(Engines e) {
    constexpr bool wide = sizeof(C) == 2;
    return e == Both || (e == WideOnly) == wide;
}

// The fixture shares its name with the parser class, so the tests have to write
// qvtex::TexArguments to reach the class: the qualified name finds the member declared directly in
// qvtex before the one in this unnamed namespace.
template <class C>
class TexArguments : public ::testing::Test {
  protected:
    using S = std::basic_string<C>;
    test::PlainStrUtil<C> util;
    test::RecordingWarner<C> warner;
    // The state is given the addresses of util and warner, so both are declared before it: they
    // are constructed first and destroyed last.
    TexParserState<C, S> state{&util, &warner, false};
    // Reused by each call within a test, so after a failed parse it may still hold values of an
    // earlier case. The tables therefore compare its values only when the parse succeeded.
    TexParsedArgument<C> parsed;

    // Runs parse over the argument text; returns how many characters it
    // consumed, or -1 when it failed.
    template <class Parse>
    int consumed(Parse parse, const std::string& argument) {
        text = lit<C>(argument);
        // The parser is a pointer to a member function, called on the state's own argument parser.
        // The count is a difference of C pointers, so it is in characters for both types, not in
        // bytes.
        C* after = (state.arguments.*parse)(text.data(), parsed);
        return after == nullptr ? -1 : static_cast<int>(after - text.data());
    }

    // The parsers take a writable pointer, and the position they return points into this buffer.
    // Being a member, it keeps its contents until the next call of consumed.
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
    // The consumed count runs through the closing brace and includes leading space: "  { 12 }x" is
    // two spaces, "{", a space, "12", a space and "}", which makes 8, and the "x" is left over. In
    // rows with -1 the size is a filler that is not compared.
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
            this->consumed(&qvtex::TexArguments<TypeParam, std::basic_string<TypeParam>>::parseFontSize, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            EXPECT_EQ(this->parsed.fontSize, c.size);
        }
    }
}

TYPED_TEST(TexArguments, FontName) {
    const std::string name79(79, 'n');
    // These two names lie on either side of the length limit. With 79 characters the closing brace
    // is the 80th character after "{", so it is still seen and 1 + 79 + 1 = 81 are consumed; one
    // more character pushes it out of reach.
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
            this->consumed(&qvtex::TexArguments<TypeParam, std::basic_string<TypeParam>>::parseFontName, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            // Building a string from the parsed name compares its characters up to the terminator,
            // for either character type, rather than an address.
            EXPECT_EQ(std::basic_string<TypeParam>(this->parsed.fontName), lit<TypeParam>(c.name));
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
    // Names match without regard to case and as prefixes, so "{redwood}" is red and the count
    // still runs to its brace, 9. A numeric form that does not convert falls back to the name
    // lookup, which finds no colour in "1 x 0}" or "a b c}".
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
        const int n =
            this->consumed(&qvtex::TexArguments<TypeParam, std::basic_string<TypeParam>>::parseColor, c.argument);
        EXPECT_EQ(n, c.consumed);
        if (c.consumed >= 0) {
            EXPECT_EQ(this->parsed.red, c.red);
            EXPECT_EQ(this->parsed.green, c.green);
            EXPECT_EQ(this->parsed.blue, c.blue);
        }
    }
}

// The size and colour parsers as they were when the scanner was handed the
// whole rest of the line: the reference that the bounded scan must match in
// every output slot, for every argument.
template <class C, class S>
C* afterFirstClose(const TexParserState<C, S>& state, C* argument) {
    // The search starts at the argument, not where the scan stopped, so a brace ahead of the
    // matched text counts. For "}{red}" the result is position 1, before the "{". A hit that lies
    // before the argument is treated as no hit.
    C* close = state.settings.findChar(argument, '}');
    return (close != nullptr && close >= argument) ? close + 1 : nullptr;
}

template <class C, class S>
C* referenceFontSize(const TexParserState<C, S>& state, C* argument, TexParsedArgument<C>& out) {
    const char* format = TexArgumentFormats<C>::size;
    // A scan set has to match at least one character, so the wide format "%*[ ]{%d}" would fail on
    // an argument without a leading space. In that case the format is entered at its "{", which
    // leaves "{%d}".
    if (sizeof(C) == 2 && argument[0] != C(' ')) format = std::strchr(format, '{');
    // The suppressed scan set is not counted, so 1 means that the number converted. The count says
    // nothing of the "}" after it: "{12" also gives 1 and leaves 12 in the slot, and only the
    // search for the brace makes it fail.
    if (TexCharTraits<C>::scan(argument, format, &out.fontSize) != 1) return nullptr;
    return afterFirstClose(state, argument);
}

template <class C, class S>
C* referenceColor(const TexParserState<C, S>& state, C* argument, TexParsedArgument<C>& out) {
    using Formats = TexArgumentFormats<C>;
    // The scans write straight into the output, so a partly matched argument leaves its first
    // numbers behind even when the parse fails. The comparison below looks at those leftovers too.
    double* r = &out.red;
    double* g = &out.green;
    double* b = &out.blue;
    // The order matters for what is left in the slots. On "[rgb]{1,0.5,0}" the spaced form stores
    // 1 and stops at the comma, then the comma form starts again from the beginning and converts
    // three numbers.
    const bool numeric = TexCharTraits<C>::scan(argument, Formats::colorSpaced, r, g, b) == 3 ||
                         TexCharTraits<C>::scan(argument, Formats::colorCommas, r, g, b) == 3;
    if (numeric) {
        // The condition is negated so that NaN, for which both comparisons are false, is rejected
        // along with numbers out of range. Three converted numbers settle the form: a bad value
        // fails here without trying the names.
        for (double v : {*r, *g, *b})
            if (!(v >= 0.0 && v <= 1.0)) return nullptr;
        return afterFirstClose(state, argument);
    }
    C* open = state.settings.findChar(argument, '{');
    if (open == nullptr || open < argument) return nullptr;
    C* name = open + 1;
    while (*name == ' ') ++name;
    // Only spaces were skipped, so reaching the terminator means that nothing follows them, as in
    // "{   ".
    if (*name == 0) return nullptr;
    for (const TexNamedColor& color : texNamedColors) {
        // The table's name is converted to C so that both sides have one character type. Its
        // length limits the comparison, which makes it a prefix match, and the first row that
        // matches wins.
        const std::basic_string<C> wanted = lit<C>(color.name);
        if (TexCharTraits<C>::compareNoCaseN(name, wanted.c_str(), static_cast<int32_t>(wanted.size())) != 0) continue;
        *r = color.red;
        *g = color.green;
        *b = color.blue;
        return afterFirstClose(state, argument);
    }
    return nullptr;
}

// Arguments built from pieces that probe the scanners: white space of every
// kind, signs, hexadecimal floats, inf and nan, overflow, dangling exponents,
// numbers longer than the parser's copy window, stray braces and names.
std::vector<std::string> probeArguments() {
    const std::vector<std::string> heads = {
        "[rgb]{", "[rgb]{ ", "{", " {", "  { ", "[rgb] {", " [rgb]{", "[RGB]{", "[rgb]", "", "\t{", "x{", "\n{",
    };
    const std::vector<std::string> pieces = {
        "0",
        "1",
        "0.5",
        "-0",
        "+1",
        "1e0",
        "1e",
        "1e+",
        "0x1p-1",
        "0x",
        "0x.8",
        "0x1.8p-1",
        "0x1P+",
        "inf",
        "-inf",
        "INF",
        "nan",
        "nan(abc)",
        "nan(",
        "Infinity",
        "infin",
        "1e999",
        "1e-400",
        ".5",
        "5.",
        ".",
        "-",
        "+",
        "1.0.0",
        "99999999999",
        "-2147483649",
        "4294967296",
        "2147483647",
        "+-1",
        "--1",
        "0.5e+",
        "0e",
        " ",
        "  ",
        ",",
        " , ",
        ", ",
        "\t",
        "\n",
        "\v",
        "x",
        "}",
        "{",
        "red",
        " Red",
        "lightblue",
        "[rgb]{",
        std::string(70, ' '),
        std::string(70, '0') + "1",
        "0." + std::string(80, '3'),
        std::string(63, '1'),
    };
    const std::vector<std::string> numbers = {"0",
                                              "1",
                                              "0.5",
                                              ".25",
                                              "1e-1",
                                              "0x1p-2",
                                              "-0",
                                              "+0.75",
                                              "1.0000001",
                                              "0e0",
                                              "nan",
                                              "-inf",
                                              std::string(70, '0') + ".5"};
    const std::vector<std::string> colorHeads = {"[rgb]{", "[rgb]{ ", "[rgb]{\t", "[rgb] {", "{ "};
    const std::vector<std::string> separators = {" ", ",", " , ", ", ", "\t", "", "  ", ",,"};
    const std::vector<std::string> tails = {"}", " }", "", "}}", "} x}", "}rest{red}", " x", "\t}", "x"};
    // The index is a remainder by the list's size, so a list must not be empty.
    auto pick = [](std::mt19937& rng, const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    std::vector<std::string> out;
    // The fixed seed repeats the same arguments on each run of a build, so a reported difference
    // can be reproduced.
    std::mt19937 rng(20261225);
    for (int i = 0; i < 10000; ++i) {
        // Pieces at random, and three numbers the way a colour is written.
        std::string argument = pick(rng, heads);
        // The count is drawn once, before the loop, and gives 0 to 6 pieces.
        for (unsigned n = rng() % 7; n > 0; --n) argument += pick(rng, pieces);
        out.push_back(argument + pick(rng, tails));
        argument = pick(rng, colorHeads) + pick(rng, numbers);
        // A typical result is "[rgb]{1, 0.5,0x1p-2}". The empty separator fuses neighbours, so "1"
        // and "0.5" become the single number 10.5 and the colour is one number short.
        for (int n = 0; n < 2; ++n) argument += pick(rng, separators) + pick(rng, numbers);
        out.push_back(argument + pick(rng, tails));
    }
    return out;
}

// Both sides must agree on the position returned and on the four number slots, after failures as
// well as successes. There are 20000 arguments, each run through two parsers for each character
// type.
TYPED_TEST(TexArguments, SizeAndColorMatchTheWholeLineScan) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    test::PlainStrUtil<C> referenceUtil;
    test::RecordingWarner<C> referenceWarner;
    TexParserState<C, S> reference(&referenceUtil, &referenceWarner, false);
    TexParsedArgument<C> expectedSlots;
    auto slots = [](const TexParsedArgument<C>& s) {
        return std::make_tuple(s.fontSize, bitsOf(s.red), bitsOf(s.green), bitsOf(s.blue));
    };
    // Both sides start from the same marker values, so a slot that one side writes and the other
    // leaves alone shows up as a difference. Without this, values of the preceding argument could
    // hide it.
    auto reset = [](TexParsedArgument<C>& s) {
        s.fontSize = -12345;
        s.red = s.green = s.blue = -0.125;
    };
    using Parse = C* (qvtex::TexArguments<C, S>::*)(C*, TexParsedArgument<C>&);
    using Reference = C* (*)(const TexParserState<C, S>&, C*, TexParsedArgument<C>&);
    const struct {
        const char* name;
        Parse parse;
        Reference reference;
    } parsers[] = {
        {"fontsize", &qvtex::TexArguments<C, S>::parseFontSize, &referenceFontSize<C, S>},
        {"color", &qvtex::TexArguments<C, S>::parseColor, &referenceColor<C, S>},
    };
    for (const std::string& argument : probeArguments()) {
        // Parser and reference run on the same buffer, which is what allows the pointers they
        // return to be compared directly.
        S text = lit<C>(argument);
        for (const auto& parser : parsers) {
            reset(this->parsed);
            reset(expectedSlots);
            C* after = (this->state.arguments.*parser.parse)(text.data(), this->parsed);
            C* expected = parser.reference(reference, text.data(), expectedSlots);
            if (after == expected && slots(this->parsed) == slots(expectedSlots)) continue;
            // This failure does not end the test, so one run lists each argument that differs.
            ADD_FAILURE() << parser.name << " differs on \"" << argument << "\"";
        }
    }
}

// A named colour whose "}" comes before its "{" resumes the scan before that
// "{": the next such argument must not search the rest of the line again.
TYPED_TEST(TexArguments, BraceSearchesStayLinearInTheLine) {
    using C = TypeParam;
    struct CountingUtil : test::PlainStrUtil<C> {
        C* findChar(C* text, int32_t ch) override {
            C* found = test::PlainStrUtil<C>::findChar(text, ch);
            // The cost of a search is the characters it had to look at: up to and including the
            // hit, or the whole rest of the text on a miss.
            examined += found != nullptr ? found - text + 1 : std::basic_string<C>(text).size();
            return found;
        }
        std::size_t examined = 0;
    } util;
    test::RecordingWarner<C> warner;
    TexParserState<C, std::basic_string<C>> state(&util, &warner, false);
    std::string line;
    // Each repeat is 8 characters, and the only "{" comes after the last of them. Searching for it
    // anew from each command would examine about 8 * (1 + 2 + ... + 2000), some 16 million
    // characters, while the limit below is 8 * 16005 = 128040.
    for (int i = 0; i < 2000; ++i) line += "\\color}x";
    line += "{red}";
    const std::basic_string<C> text = lit<C>(line);
    const C* lines[] = {text.c_str()};
    state.validation.validateStrings(lines, 1);
    EXPECT_LT(util.examined, 8 * text.size());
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
    // The leading "x" keeps the start of the line, which findChar will answer, ahead of each
    // argument.
    char line[] = "x\\fontsize{12}\\fontname{Arial}\\color{red}";
    util.start = line;
    TexParsedArgument<char> parsed;
    // The text here begins with "{12}", which parses with an ordinary utility, so the failure
    // comes from the position answered.
    EXPECT_EQ(state.arguments.parseFontSize(line + 10, parsed), nullptr);
    EXPECT_EQ(state.arguments.parseFontName(line + 24, parsed), nullptr);
    EXPECT_EQ(state.arguments.parseColor(line + 37, parsed), nullptr);
    const char* lines[] = {line};
    // Validation of the whole line fails too, and warns once although the line holds three
    // commands.
    EXPECT_EQ(state.validation.validateStrings(lines, 1), -1);
    EXPECT_EQ(warner.warnings.size(), 1u);
}

TEST(TexNamedColors, TableInOrder) {
    struct Case {
        const char* name;
        double red, green, blue;
    };
    // Sized by the table's own count, so an added row without an entry here gets a null name and
    // fails the comparison. Order matters because lookup takes the first row that begins the text:
    // a name that starts with an earlier row's name would not be reached.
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
        // This comparison is exact in case, unlike the lookup, so it also fixes the spelling of
        // "lightBlue" and "darkGreen".
        EXPECT_STREQ(texNamedColors[i].name, expected[i].name);
        EXPECT_EQ(texNamedColors[i].red, expected[i].red);
        EXPECT_EQ(texNamedColors[i].green, expected[i].green);
        EXPECT_EQ(texNamedColors[i].blue, expected[i].blue);
    }
}

// The reference scans above read these same constants, so a changed format would change the
// reference as well; the exact text is held here. A space in a format matches any run of white
// space, even none, which is why " , " accepts "1 , 0.5" and the wide "," does not. White space
// after a comma passes in both, since %lf skips it.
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
