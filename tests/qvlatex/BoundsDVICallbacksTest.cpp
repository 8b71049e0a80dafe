#include "qvlatex/BoundsDVICallbacks.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qvlatex/support/RectBox.hh"

namespace qvlatex {
namespace {

using test::Box;
using test::boxOf;

TEST(BoundsDVICallbacksTest, StartsAtZero) {
    BoundsDVICallbacks sink;
    EXPECT_EQ(boxOf(sink.bounds), (Box{0, 0, 0, 0}));
}

TEST(BoundsDVICallbacksTest, ReadsTheBoundsSpecial) {
    struct Case {
        const char* special;
        Box expected;
    };
    const Case cases[] = {
        {"bounds: 10.0pt 5.0pt 2.0pt", {-327680, 0, 131072, 655360}},
        // TeX's own text: the space after each \the\wd0 ends the register number.
        {"bounds: 16.39322pt8.79842pt3.60004pt", {-576613, 0, 235932, 1074346}},
        {"bounds: 0.0pt 0.0pt 0.0pt", {0, 0, 0, 2}},
        {"bounds: 0.00002pt 0.0pt 0.0pt", {0, 0, 0, 2}},
        {"bounds: 0.00004pt 0.0pt 0.0pt", {0, 0, 0, 3}},
        {"bounds: 1.0pt 0.5pt 0.0pt", {-32768, 0, 0, 65536}},
        {"bounds: -3.0pt 0.0pt 0.0pt", {0, 0, 0, 2}},
        {"bounds: 1.0pt 0.0pt -1.0pt", {0, 0, -65536, 65536}},
        // 0.5 and 2.5 scaled points: halves go away from zero, both signs.
        {"bounds: 0.00003814697265625pt 0.00000762939453125pt -0.00000762939453125pt", {-1, 0, -1, 3}},
        {"bounds: 1.0pt -0.00003814697265625pt 0.00003814697265625pt", {3, 0, 3, 65536}},
        {"bounds: 16383.99998pt 16383.99998pt 16383.99998pt", {-1073741823, 0, 1073741823, 1073741823}},
        {"bounds: 1e1pt +2pt 3E-1pt", {-131072, 0, 19661, 655360}},
        {"bounds:\t 4pt\n 5pt \t6pt", {-327680, 0, 393216, 262144}},
        // The byte after the colon is never read; reading starts at the ninth.
        {"bounds:X10.0pt 5.0pt 2.0pt", {-327680, 0, 131072, 655360}},
        {"bounds:12pt 3pt 4pt", {-196608, 0, 262144, 131072}},
        // What cannot be read stays 0.
        {"bounds: xpt 5pt 2pt", {-327680, 0, 131072, 2}},
        {"bounds: 10.0pt 5.0", {-327680, 0, 0, 655360}},
        {"bounds: 10.0pt", {0, 0, 0, 655360}},
        {"bounds: 10.0", {0, 0, 0, 655360}},
        {"bounds:", {0, 0, 0, 2}},
        {"bounds: --1pt 2pt 3pt", {-131072, 0, 196608, 2}},
        // Hexadecimal numbers, as the conversion also reads them; a bare "0x"
        // is the number 0.
        {"bounds: 0x1.8p3pt 0x10pt 0X.8pt", {-1048576, 0, 32768, 786432}},
        {"bounds: -0x1p-16pt 0xApt 0x1P+1pt", {-655360, 0, 131072, 2}},
        {"bounds: 0x1p99999pt 0x1p-2000pt -0x1p99999pt", {0, 0, INT32_MIN, INT32_MAX}},
        {"bounds: 0xgpt 0x-1pt 0x.pt", {0, 0, 0, 2}},
        // An exponent with two signs is no exponent: the number ends before it.
        {"bounds: 0x5p+-1pt 0x3p-+1pt 0x1pt", {-196608, 0, 65536, 327680}},
        // Beyond a double: too large is infinite, too small is zero.
        {"bounds: 1e999pt 1e-999pt -1e999pt", {0, 0, INT32_MIN, INT32_MAX}},
        // Out of the 32-bit range the fields saturate.
        {"bounds: 1e300pt 1e300pt -1e300pt", {INT32_MIN, 0, INT32_MIN, INT32_MAX}},
        {"bounds: nanpt infpt -infpt", {INT32_MIN, 0, INT32_MIN, 2}},
    };
    for (const Case& c : cases) {
        BoundsDVICallbacks sink;
        sink.doSpecial(reinterpret_cast<const unsigned char*>(c.special), int(std::strlen(c.special)));
        EXPECT_EQ(boxOf(sink.bounds), c.expected) << c.special;
    }
}

TEST(BoundsDVICallbacksTest, OtherSpecialsChangeNothing) {
    const char* const others[] = {"Bounds: 1pt 2pt 3pt", "bounds 1pt 2pt 3pt", "bound", "",
                                  "header=x.pro",        "bounds;1pt 2pt 3pt"};
    for (const char* special : others) {
        BoundsDVICallbacks sink;
        sink.doSpecial(reinterpret_cast<const unsigned char*>("bounds: 1pt 2pt 3pt"), 19);
        sink.doSpecial(reinterpret_cast<const unsigned char*>(special), int(std::strlen(special)));
        EXPECT_EQ(boxOf(sink.bounds), (Box{-131072, 0, 196608, 65536})) << special;
    }
}

// The digits after the given length belong to the next DVI command.
TEST(BoundsDVICallbacksTest, NeverReadsBeyondTheLength) {
    struct Case {
        const char* bytes;
        int length;
        Box expected;
    };
    const Case cases[] = {
        {"bounds: 1.0pt9", 13, {0, 0, 0, 65536}},
        {"bounds: 1.0pt 2.0pt 3.25", 22, {-131072, 0, 196608, 65536}},
        {"bounds: 1.5", 10, {0, 0, 0, 65536}},
        {"bounds: 1pt", 6, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BoundsDVICallbacks sink;
        sink.doSpecial(reinterpret_cast<const unsigned char*>(c.bytes), c.length);
        EXPECT_EQ(boxOf(sink.bounds), c.expected) << c.bytes << " / " << c.length;
    }
}

}  // namespace
}  // namespace qvlatex
