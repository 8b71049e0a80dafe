// The UTF-16 scanner against the narrow library's sscanf: for ASCII text the
// two must agree on the count, on every value written (bit for bit) and on
// what is left untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/utf16.h"

namespace host {
namespace {

// Output slots, filled with a pattern before each scan so that unwritten
// slots show.
struct Slots {
    int i[3];
    long l[1];
    float f[1];
    double d[3];
    Slots() { std::memset(this, 0x5a, sizeof(*this)); }
};

// Calls scan with the outputs that a format's conversions want: "i" int,
// "l" long, "f" float, "d" double.
template <class Scan>
int withOutputs(const std::string& kinds, Slots& s, Scan scan) {
    if (kinds.empty()) return scan();
    if (kinds == "i") return scan(&s.i[0]);
    if (kinds == "ii") return scan(&s.i[0], &s.i[1]);
    if (kinds == "l") return scan(&s.l[0]);
    if (kinds == "f") return scan(&s.f[0]);
    if (kinds == "d") return scan(&s.d[0]);
    if (kinds == "di") return scan(&s.d[0], &s.i[0]);
    if (kinds == "ddd") return scan(&s.d[0], &s.d[1], &s.d[2]);
    ADD_FAILURE() << "no outputs for " << kinds;
    return -2;
}

struct Format {
    const char* format;
    const char* kinds;
};

void expectSameAsNarrow(const Format& f, const std::string& input) {
    const std::u16string wide(input.begin(), input.end());
    Slots narrowOut;
    Slots wideOut;
    const int narrow =
        withOutputs(f.kinds, narrowOut, [&](auto... out) { return std::sscanf(input.c_str(), f.format, out...); });
    const int result =
        withOutputs(f.kinds, wideOut, [&](auto... out) { return utf16Scan(wide.c_str(), f.format, out...); });
    EXPECT_EQ(result, narrow) << "format \"" << f.format << "\" input \"" << input << "\"";
    EXPECT_EQ(std::memcmp(&narrowOut, &wideOut, sizeof(Slots)), 0)
        << "format \"" << f.format << "\" input \"" << input << "\": d " << narrowOut.d[0] << " vs " << wideOut.d[0]
        << ", i " << narrowOut.i[0] << " vs " << wideOut.i[0];
}

// The text engine's argument formats against well-formed and malformed
// arguments of both kinds.
TEST(Utf16Scan, EngineFormatsMatchSscanf) {
    const Format formats[] = {
        {"%*[ ]{%d}", "i"}, {"[rgb]{%lf %lf %lf }", "ddd"},      {"[rgb]{%lf,%lf,%lf}", "ddd"},
        {" { %d }", "i"},   {"[rgb]{ %lf , %lf , %lf }", "ddd"},
    };
    const char* inputs[] = {
        "{x}",
        "{}",
        "{12x}",
        "{-3}",
        "{ 12 }",
        "{12}",
        " {12}",
        "   {12} tail",
        "\t{7}",
        " ",
        "",
        " {",
        "{",
        "{+",
        "{-",
        "{2147483648}",
        "{-2147483649}",
        "{99999999999}",
        "{99999999999999999999}",
        "[rgb]{1 x 0}",
        "[rgb]{a b c}",
        "[rgb]{1 , 0.5 , 0}",
        "[rgb]{1,0.5,0}",
        "[rgb]{1 0.5 0}",
        "[rgb]{1, 0.5, 0}",
        "[rgb]{1 ,0.5 ,0}",
        "[rgb]{1.5 0 0}",
        "[rgb]{.38 .74 .99}",
        "[rgb]{1 0 0",
        "[rgb]{1e0 5e-1 0x0}",
        "[rgb]{-0 +1 0}",
        "[rgb]{1 0.5",
        "[rgb]{1,0.5,",
        "[rgb]{",
        "[rgb]",
        " [rgb]{1 0 0}",
        "[RGB]{1 0 0}",
        "[rgb]{nan inf -inf}",
        "[rgb]{1e 1e+ 1}",
        "[rgb]{0x1p-1 0x.8 0X1P0}",
    };
    for (const Format& f : formats) {
        for (const char* input : inputs) expectSameAsNarrow(f, input);
    }
}

// Numbers on their own, through each conversion.
TEST(Utf16Scan, NumbersMatchSscanf) {
    const Format formats[] = {{"%lf", "d"},     {"%d", "i"},      {"%f", "f"},  {"%ld", "l"}, {"%lf%d", "di"},
                              {"%lf.%d", "di"}, {"%lfx%d", "di"}, {"%le", "d"}, {"%lg", "d"}, {"%la", "d"}};
    const char* inputs[] = {
        "1e3",
        ".5",
        "-0",
        "+7",
        "0x10",
        "0X1A",
        "0x",
        "0xg",
        "0x1p3",
        "0x1.8p1",
        "0x1e3",
        "0x.p1",
        "1e",
        "1e+",
        "1e+x",
        "1ex5",
        "1.2.3",
        "1e5.5",
        "1.5e2.5",
        "0x1p1.5",
        ".",
        "-.",
        "+.5e-3x",
        "-",
        "+",
        "",
        "   ",
        " \n\t 42",
        "5x6",
        "00012",
        "1.",
        "nan",
        "-nan",
        "NAN",
        "nanx",
        "na",
        "n",
        "inf",
        "-INF",
        "infinity",
        "Infinityx",
        "infin",
        "infx",
        "in",
        "1e999",
        "-1e999",
        "1e-999",
        "4.9e-324",
        "2.2250738585072011e-308",
        "0.1",
        "1.7976931348623157e308",
        "3.4028235e38",
        "3.4028236e38",
        "1e40",
        "0.30000000000000004",
        "123456789012345678901234567890",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967296",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775809",
        "x",
        "e5",
        "++1",
        "+-1",
        "1,5",
        "12 34",
    };
    for (const Format& f : formats) {
        for (const char* input : inputs) expectSameAsNarrow(f, input);
    }
}

// Scan sets, literals, white space and the end of the input.
TEST(Utf16Scan, DirectivesMatchSscanf) {
    const Format formats[] = {
        {"%*[ ]", ""},     {"%*[ ]%d", "i"},  {"%*[a-c]%d", "i"}, {"%*[^0-9]%d", "i"}, {"%*[]x]%d", "i"},
        {"%*[-x]%d", "i"}, {"%*[x-]%d", "i"}, {"%*[c-a]%d", "i"}, {"%*[^]]]%d", "i"},  {"%*[a-]%d", "i"},
        {" {%d}", "i"},    {"{%d }", "i"},    {"%*d %d", "i"},    {"%*d%d", "i"},      {"%d%d", "ii"},
        {"x%d", "i"},      {"%%%d", "i"},     {"%d%%", "i"},      {"%*lf%d", "i"},     {"%d ", "i"},
        {" ", ""},         {"", ""},          {"x", ""},          {"%*[x]", ""},       {"%*[x] x", ""},
    };
    const char* inputs[] = {
        "",    " ",   "  5", "5",  "-5", "abc5", "cab-5", "]x-7", "x9", "xx",   "x",   "c-a9", "-a5", "{5",
        "{5 ", "{5}", "5 6", "56", "%5", "% 5",  "5%",    "5 %",  "x5", "  x5", "x 5", "]]3",  "abc",
    };
    for (const Format& f : formats) {
        for (const char* input : inputs) expectSameAsNarrow(f, input);
    }
}

// Text that only UTF-16 can hold: only ASCII digits and ASCII white space
// count, and units above 255 are never members of a listed scan set.
TEST(Utf16Scan, NonAsciiUnits) {
    struct Case {
        const char16_t* text;
        const char* format;
        int result;
        int value;  // when result is 1
    };
    const Case cases[] = {
        {u"{\uff11\uff12}", "%*[ ]{%d}", 0, 0},  // fullwidth digits are no digits
        {u" {\uff11}", "%*[ ]{%d}", 0, 0},
        {u"\u0661", "%d", 0, 0},             // nor are Arabic-Indic ones
        {u"\u00a0{12}", "%*[ ]{%d}", 0, 0},  // NO-BREAK SPACE is no space
        {u"\u3000 12", "%d", 0, 0},
        {u"\u4e2d\U0001D400}5", "%*[^}]}%d", 1, 5},  // negated sets take any unit
        {u"\u0120", "%*[ -~]%d", 0, 0},              // a listed range never reaches 0x120
        {u"\u0130nf", "%d", 0, 0},
        {u"12\u4e2d", "%d", 1, 12},
        {u"{\u4e2d12}", "{%d}", 0, 0},
    };
    for (const Case& c : cases) {
        int value = -77;
        const int result = utf16Scan(c.text, c.format, &value);
        EXPECT_EQ(result, c.result) << c.format << " on " << std::u16string(c.text).size() << " units";
        if (c.result == 1) {
            EXPECT_EQ(value, c.value) << c.format;
        }
    }
    double d = 0;
    EXPECT_EQ(utf16Scan(u"-nan\u4e2d", "%lf", &d), 1);
    EXPECT_TRUE(std::isnan(d) && std::signbit(d));
}

// What the scanner does not take stops it as a matching failure, and a null
// text is empty input.
TEST(Utf16Scan, UnsupportedDirectivesAndNullText) {
    struct Case {
        const char* format;
        int result;
    };
    const Case cases[] = {
        {"%5d", 0}, {"%s", 0}, {"%[ ]", 0}, {"%lld", 0}, {"%i", 0}, {"%d%5d", 1}, {"%*[ ", 0}, {"%", 0},
    };
    for (const Case& c : cases) {
        int a = 0;
        int b = 0;
        EXPECT_EQ(utf16Scan(u"12 34", c.format, &a, &b), c.result) << c.format;
    }
    int n = 0;
    EXPECT_EQ(utf16Scan(nullptr, "%d", &n), EOF);
    EXPECT_EQ(utf16Scan(nullptr, "", &n), 0);
}

}  // namespace
}  // namespace host
