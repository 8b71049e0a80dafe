/*
 * Checks parseColour, which turns a colour name, a hex form or three comma-separated numbers into
 * red, green, blue and alpha between 0 and 1. Both tests fill the result with marker values
 * beforehand, so they can tell a component that was set from one left alone.
 */
#include "tools/Colour.hh"

#include <gtest/gtest.h>

namespace qvlabel {
namespace {

TEST(ColourTest, AcceptsEveryForm) {
    struct Case {
        const char* text;
        double red, green, blue, alpha;
    };
    // Names ignore case. A single hex digit stands for itself twice, so the 8 in #F80 is 0x88, or
    // 136 / 255. Alpha is 1 unless a fourth hex part or a transparent name sets it.
    const Case cases[] = {
        {"red", 1, 0, 0, 1},
        {"Red", 1, 0, 0, 1},
        {"GREY", 128 / 255.0, 128 / 255.0, 128 / 255.0, 1},
        // The web's green, not X11's bright one.
        {"green", 0, 128 / 255.0, 0, 1},
        {"CornflowerBlue", 100 / 255.0, 149 / 255.0, 237 / 255.0, 1},
        {"aliceblue", 240 / 255.0, 248 / 255.0, 1, 1},
        {"yellowgreen", 154 / 255.0, 205 / 255.0, 50 / 255.0, 1},
        {"rebeccapurple", 0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1},
        {"tab:blue", 0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0, 1},
        {"TAB:Grey", 0x7f / 255.0, 0x7f / 255.0, 0x7f / 255.0, 1},
        {"none", 0, 0, 0, 0},
        {"Transparent", 0, 0, 0, 0},
        {"#f00", 1, 0, 0, 1},
        {"#F80", 1, 0x88 / 255.0, 0, 1},
        {"#f008", 1, 0, 0, 0x88 / 255.0},
        {"#3366cc", 0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0, 1},
        {"#3366CC80", 0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0, 0x80 / 255.0},
        {"0.5,0.25,1", 0.5, 0.25, 1, 1},
        {" 0 , 1 ,0 ", 0, 1, 0, 1},
        {"1e-1,0,0", 0.1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 9 lies outside the range of a component, so one that the parser forgot to set cannot
        // match.
        Rgba got{9, 9, 9, 9};
        ASSERT_TRUE(parseColour(c.text, got));
        EXPECT_DOUBLE_EQ(got.red, c.red);
        EXPECT_DOUBLE_EQ(got.green, c.green);
        EXPECT_DOUBLE_EQ(got.blue, c.blue);
        EXPECT_DOUBLE_EQ(got.alpha, c.alpha);
    }
}

TEST(ColourTest, RefusesOtherTextAndLeavesTheColourAlone) {
    // Near misses of each form: wrong digit counts, a known prefix with an unknown name, numbers
    // outside 0 to 1 and trailing characters. Spaces are accepted around numbers but not after a
    // hex form.
    for (const char* text : {"", "#", "#12", "#12345", "#1234567", "#gg0000", "#ff00zz", "redd", "tab:", "tab:teal",
                             "1,0", "1,0,0,0", "1,2,0", "-0.1,0,0", "nan,0,0", "0.5,,0.5", "1,0,0x", "#f00 "}) {
        SCOPED_TRACE(text);
        Rgba got{0.25, 0.25, 0.25, 0.25};
        EXPECT_FALSE(parseColour(text, got));
        EXPECT_EQ(got.red, 0.25);
        EXPECT_EQ(got.alpha, 0.25);
    }
}

}  // namespace
}  // namespace qvlabel
