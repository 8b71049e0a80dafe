// ValidateStrings: answers and warnings for well-formed and malformed labels,
// in both engines (labels are ASCII, widened for the UTF-16 engine).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

// Runs labels through ValidateStrings with both character types and checks two things: the answer,
// 0 or -1, and the warnings recorded on the way. A table covers the grammar, with a new harness
// for each row. The tests after it script the text utility, pass null lines or a negative count,
// or mix validation with layout calls on one harness, to show what validation reads and what it
// leaves behind. Brace and script errors fail without a warning, while a bad command or argument
// is reported with its line.
template <class C>
class ValidationTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so scripted answers and recorded calls do not
    // carry over from one test to the next.
    Tex<C> tex;
};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(ValidationTest, CharTypes);

// Negative, so it can't be mistaken for a line index; it is unrelated to the -1 in the result
// column.
constexpr int kSilent = -1;  // no warning expected

struct Case {
    std::vector<std::string> lines;
    int result;
    int warnedLine;  // index of the line that warnWithText must receive, or kSilent
};

// Both names must stay above kCases: run-time initialised objects in one file are set up in order
// of definition, and the table copies these strings.
const std::string kName79(79, 'n');
const std::string kName80(80, 'n');

const Case kCases[] = {
    {{}, 0, kSilent},
    // scripts wait for exactly one token
    {{"a^2"}, 0, kSilent},
    {{"a^"}, -1, kSilent},
    {{"a^^b"}, -1, kSilent},
    {{"a_^b"}, -1, kSilent},
    {{"{a^}"}, -1, kSilent},
    {{"a^\\bf b"}, -1, kSilent},
    {{"a^\\newline"}, -1, kSilent},
    {{"a_\\color{red}b"}, -1, kSilent},
    {{"a^{}"}, 0, kSilent},
    {{"a^{2b}"}, 0, kSilent},
    {{"a^\\alpha"}, 0, kSilent},
    {{"a^\\{"}, 0, kSilent},
    {{"a_", "2"}, 0, kSilent},
    // braces, also across lines
    {{"{a", "b}"}, 0, kSilent},
    {{"{a"}, -1, kSilent},
    {{"b}"}, -1, kSilent},
    {{"}"}, -1, kSilent},
    {{"{{{{{{{a}}}}}}}"}, 0, kSilent},
    {{"{{{{{{{a"}, -1, kSilent},
    {{"\\fontname{ab}}"}, -1, kSilent},
    // command names match as case-sensitive prefixes
    {{"\\foo"}, -1, 0},
    {{"\\Alpha"}, -1, 0},
    {{"a\\"}, -1, 0},
    {{"\\alphabet"}, 0, kSilent},
    {{"\\inf \\in \\int \\infty"}, 0, kSilent},
    {{"\\o \\omega \\otimes \\oplus \\oslash"}, 0, kSilent},
    {{"\\0"}, 0, kSilent},
    {{"\\\\\\{\\}\\^\\_"}, 0, kSilent},
    {{"\\bf\\it\\sl\\rm x"}, 0, kSilent},
    {{"\\bfseries"}, 0, kSilent},
    {{"a\\newline b"}, 0, kSilent},
    // colours
    {{"\\color{red}a"}, 0, kSilent},
    {{"\\color{Red}a"}, 0, kSilent},
    {{"\\color{ Red }a"}, 0, kSilent},
    {{"\\color{redwood}a"}, 0, kSilent},
    {{"\\color{LIGHTBLUE}a"}, 0, kSilent},
    {{"\\color{darkGreen}a"}, 0, kSilent},
    {{"\\color {red}a"}, 0, kSilent},
    {{"\\color{purple}a"}, -1, 0},
    {{"\\color{}a"}, -1, 0},
    {{"\\color{   "}, -1, 0},
    {{"\\color"}, -1, 0},
    {{"\\color[rgb]{1 0.5 0}a"}, 0, kSilent},
    {{"\\color[rgb]{1,0.5,0}a"}, 0, kSilent},
    {{"\\color[rgb]{0 0 1}a"}, 0, kSilent},
    {{"\\color[rgb]{1.5 0 0}a"}, -1, 0},
    {{"\\color[rgb]{0 -0.5 0}a"}, -1, 0},
    {{"\\color[rgb]{0 0 1.0001}a"}, -1, 0},
    {{"\\color[rgb]{1 0 0"}, -1, 0},
    {{"\\color [rgb]{1 0 0}a"}, -1, 0},
    // font sizes
    {{"\\fontsize{12}a"}, 0, kSilent},
    {{"\\fontsize{12x}a"}, 0, kSilent},
    {{"\\fontsize{-3}a"}, 0, kSilent},
    {{"\\fontsize{x}a"}, -1, 0},
    {{"\\fontsize{}a"}, -1, 0},
    {{"\\fontsize{12"}, -1, 0},
    {{"\\fontsize 12"}, -1, 0},
    // font names: at most 79 characters before the closing brace
    {{"\\fontname{Courier New}a"}, 0, kSilent},
    {{"\\fontname x{Arial}a"}, 0, kSilent},
    {{"\\fontname{" + kName79 + "}a"}, 0, kSilent},
    {{"\\fontname{" + kName80 + "}a"}, -1, 0},
    {{"\\fontname{abc"}, -1, 0},
    {{"\\fontname abc"}, -1, 0},
    // the first failing line ends validation
    {{"\\foo", "\\bar"}, -1, 0},
    {{"ok", "\\foo"}, -1, 1},
    {{"}", "\\foo"}, -1, kSilent},
    {{"\\foo", "}"}, -1, 0},
};

TYPED_TEST(ValidationTest, AnswersAndWarnings) {
    using C = TypeParam;
    for (const Case& c : kCases) {
        std::string label;
        // The bar after each line keeps line breaks visible in the trace: the lines "a_" and "2"
        // show as "a_|2|".
        for (const auto& l : c.lines) label += l + "|";
        SCOPED_TRACE(label);
        // A harness per row keeps the warnings of earlier rows out of the comparison below.
        Tex<C> tex;
        const auto lines = linesOf<C>(c.lines);
        EXPECT_EQ(tex.validate(lines), c.result);
        std::vector<Warning<C>> expected;
        // For a silent row the list stays empty, so an unexpected warning fails the row. For
        // "\foo" then "\bar" it holds the first line only, so a second warning fails it too.
        if (c.warnedLine != kSilent) expected.push_back(textWarning<C>(lines[c.warnedLine]));
        EXPECT_EQ(tex.warner.warnings, expected);
    }
}

TYPED_TEST(ValidationTest, WarnsWithTheLineAsPassedNotAsPrepared) {
    using C = TypeParam;
    // "abc" is well formed as passed, so the -1 can only come from the prepared text.
    this->tex.util.answerWith(lit<C>("\\foo"));
    const std::vector<std::basic_string<C>> lines{lit<C>("abc"), lit<C>("def")};
    EXPECT_EQ(this->tex.validate(lines), -1);
    EXPECT_EQ(this->tex.warner.warnings, std::vector<Warning<C>>{textWarning<C>(lines[0])});
}

TYPED_TEST(ValidationTest, LineThatPreparesToNullIsEmptyAndWellFormed) {
    using C = TypeParam;
    // Read as passed, either line would fail; the count of two below shows that both still went
    // through the utility.
    this->tex.util.answerNull();
    EXPECT_EQ(this->tex.validate({lit<C>("}"), lit<C>("\\foo")}), 0);
    EXPECT_TRUE(this->tex.warner.warnings.empty());
    EXPECT_EQ(this->tex.util.prepared.size(), 2u);
}

TYPED_TEST(ValidationTest, NullLineIsEmptyAndNeverReachesTheUtility) {
    using C = TypeParam;
    const auto open = lit<C>("{a");
    const auto close = lit<C>("b}");
    // Calls the parser directly, since a vector of strings can't hold a null line. The group
    // opened in the first line has to stay open across the null one for "b}" to balance.
    const C* lines[] = {open.c_str(), nullptr, close.c_str()};
    EXPECT_EQ(this->tex.parser->ValidateStrings(lines, 3), 0);
    EXPECT_EQ(this->tex.util.nullsPrepared, 0);
    EXPECT_TRUE(this->tex.warner.warnings.empty());
}

TYPED_TEST(ValidationTest, NegativeCountIsAnEmptyLabel) {
    // With a null array, the count has to be tested before any line is read.
    EXPECT_EQ(this->tex.parser->ValidateStrings(nullptr, -4), 0);
    EXPECT_TRUE(this->tex.util.prepared.empty());
}

// The engine must not reach for a metrics object it saw in an earlier call.
TYPED_TEST(ValidationTest, MakesNoMetricsCall) {
    using C = TypeParam;
    this->tex.extent({lit<C>("x^2\\alpha")});
    // Without recorded calls here, the empty list at the end would prove nothing.
    ASSERT_FALSE(this->tex.metrics.calls.empty());
    this->tex.metrics.calls.clear();
    for (const char* label :
         {"x^{2}_3\\bf y", "{\\fontsize{20}\\fontname{F}a\\newline b}", "\\color{red}{{{{{{z}}}}}}", "{a", "\\foo"}) {
        this->tex.validate({lit<C>(label)});
    }
    EXPECT_TRUE(this->tex.metrics.calls.empty());
}

// A failed validation with groups left open must not leak them into the next
// layout: the next package is laid out from a fresh outermost group.
TYPED_TEST(ValidationTest, LeavesNoStateBehind) {
    using C = TypeParam;
    // Stops with bold set, groups open, red chosen and a script waiting. Each would show in the
    // next run: as weight, as colour, or as a y of -10 instead of 0.
    EXPECT_EQ(this->tex.validate({lit<C>("\\bf{{{{{{{\\color{red}a^")}), -1);
    const auto result = this->tex.package({lit<C>("a")});
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].text, lit<C>("a"));
    EXPECT_EQ(result.nodes[0].weight, TexFontWeightNormal);
    EXPECT_FALSE(result.nodes[0].hasColor);
    EXPECT_EQ(result.nodes[0].x, 0);
    EXPECT_EQ(result.nodes[0].y, 0);
    EXPECT_TRUE(this->tex.warner.warnings.empty());
    EXPECT_FALSE(this->tex.fallback);
}

}  // namespace
}  // namespace qvtex::test
