// Extents and rotated boxes: the alignment offsets, the box corners with
// their margin rule, the rotation with sine and cosine narrowed to single
// precision, and the per-corner widening of the rotated extent.
//
// Blocks are built from plain lines of the letter W with scripted metrics:
// ascent 15, descent 6, cap height |17 - 6| = 11, line spacing 20. So a block
// of n lines has T0 = -15, C0 = -11 and H = 21 + 20 (n - 1).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

struct Block {
    int lines;
    int width;
    int spacing = 20;  // advance of the second and later lines
    int W() const { return width; }
    int H() const { return 21 + spacing * (lines - 1); }
    int T0() const { return -15; }
    int C0() const { return -11; }
};

template <class C>
void scriptBlock(Tex<C>& tex, const Block& b) {
    tex.metrics.answers = {15, 6, 17, 20};
    tex.metrics.charWidths[static_cast<int32_t>('W')] = b.width;
}

template <class C>
std::vector<std::basic_string<C>> linesFor(const Block& b) {
    return std::vector<std::basic_string<C>>(b.lines, lit<C>("W"));
}

// The offsets and corners as the arithmetic is worded, in 64 bits so that a
// test of extreme widths has an exact reference.
int64_t dxOf(TexTextHorzAlign h, int64_t W) {
    switch (h) {
        case TexHorzAlignCenter:
            return -((W + 1) / 2);
        case TexHorzAlignRight:
            return -W;
        default:
            return 0;
    }
}

int64_t dyOf(TexTextVertAlign v, const Block& b) {
    switch (v) {
        case TexVertAlignTop:
            return -b.T0();
        case TexVertAlignCap:
            return -b.C0();
        case TexVertAlignMiddle:
            return -b.T0() - b.H() / 2;
        case TexVertAlignBottom:
            return -(b.T0() + b.H());
        default:
            return 0;
    }
}

Corners cornersOf(const Block& b, TexTextHorzAlign h, TexTextVertAlign v, double angle, double margin) {
    const double m = (angle != 0.0 && margin == 0.0) ? 1.0 : margin;
    const double dx = static_cast<double>(dxOf(h, b.W()));
    const double dy = static_cast<double>(dyOf(v, b));
    const double L = dx - m, R = dx + b.W() + m, T = dy + b.T0() - m, B = dy + b.T0() + b.H() + m;
    Corners c;
    c.x = {L, R, R, L};
    c.y = {B, B, T, T};
    if (angle == 0.0) return c;
    const double r = angle * M_PI / 180.0;
    const double s = static_cast<float>(std::sin(r));
    const double k = static_cast<float>(std::cos(r));
    for (int i = 0; i < 4; ++i) {
        const double px = c.x[i], py = c.y[i];
        c.x[i] = std::round(k * px + s * py);
        c.y[i] = std::round(k * py - s * px);
    }
    return c;
}

TexRect extentOf(const Block& b, TexTextHorzAlign h, TexTextVertAlign v, double angle) {
    if (angle == 0.0) {
        const int64_t dx = dxOf(h, b.W()), dy = dyOf(v, b);
        return {static_cast<int32_t>(dy + b.T0()), static_cast<int32_t>(dx), static_cast<int32_t>(dy + b.T0() + b.H()),
                static_cast<int32_t>(dx + b.W())};
    }
    const Corners c = cornersOf(b, h, v, angle, 0.0);
    std::array<int, 4> X, Y;
    for (int i = 0; i < 4; ++i) {
        X[i] = static_cast<int>(c.x[i]);
        Y[i] = static_cast<int>(c.y[i]);
    }
    return {std::min({Y[0] - 3, Y[1] - 3, Y[2] - 2, Y[3] - 1}), std::min({X[0] - 3, X[1] - 3, X[2] - 2, X[3] - 1}),
            std::max({Y[0] + 3, Y[1] + 3, Y[2] + 2, Y[3] + 1}), std::max({X[0] + 3, X[1] + 3, X[2] + 2, X[3] + 1})};
}

void expectRect(const TexRect& got, const TexRect& want) {
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_EQ(got.right, want.right);
}

void expectCorners(const Corners& got, const Corners& want) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.x[i], want.x[i]) << "corner " << i;
        EXPECT_EQ(got.y[i], want.y[i]) << "corner " << i;
    }
}

template <class C>
class GeometryTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(GeometryTest, CharTypes);

// Worked by hand: one line, W = 101, H = 21, T0 = -15, C0 = -11.
TYPED_TEST(GeometryTest, ExtentByHand) {
    using C = TypeParam;
    const struct {
        TexTextHorzAlign h;
        TexTextVertAlign v;
        double angle;
        TexRect rect;  // top, left, bottom, right
    } cases[] = {
        {TexHorzAlignLeft, TexVertAlignBaseline, 0, {-15, 0, 6, 101}},
        {TexHorzAlignCenter, TexVertAlignBaseline, 0, {-15, -51, 6, 50}},
        {TexHorzAlignLeft, TexVertAlignMiddle, 0, {-10, 0, 11, 101}},  // dy = 15 - 10
        {TexHorzAlignRight, TexVertAlignTop, 0, {0, -101, 21, 0}},
        {TexHorzAlignLeft, TexVertAlignCap, 0, {-4, 0, 17, 101}},
        {TexHorzAlignLeft, TexVertAlignBottom, 0, {-21, 0, 0, 101}},
        // Corners with margin 1 at 90 degrees: (7, 1) (7, -102) (-16, -102) (-16, 1).
        {TexHorzAlignLeft, TexVertAlignBaseline, 90, {-105, -18, 4, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.v << " " << c.angle);
        Tex<C> tex;
        const Block b{1, 101};
        scriptBlock(tex, b);
        expectRect(tex.extent(linesFor<C>(b), false, c.h, c.v, c.angle), c.rect);
    }
}

TYPED_TEST(GeometryTest, CornersByHand) {
    using C = TypeParam;
    const struct {
        double angle;
        double margin;
        Corners corners;
    } cases[] = {
        {0, 0, {{0, 101, 101, 0}, {6, 6, -15, -15}}},
        {0, 2.5, {{-2.5, 103.5, 103.5, -2.5}, {8.5, 8.5, -17.5, -17.5}}},
        // The margin becomes 1; (L, B) maps to (B, -L).
        {90, 0, {{7, 7, -16, -16}, {1, -102, -102, 1}}},
        {-90, 0, {{-7, -7, 16, 16}, {-1, 102, 102, -1}}},
        {180, 0, {{1, -102, -102, 1}, {-7, -7, 16, 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.margin);
        Tex<C> tex;
        const Block b{1, 101};
        scriptBlock(tex, b);
        expectCorners(tex.corners(linesFor<C>(b), c.angle, c.margin), c.corners);
    }
}

// Every alignment, several blocks and angles, against the arithmetic as
// worded: offsets with truncating division, corners rotated with float sine
// and cosine and rounded halves away from zero, the per-corner widening.
TYPED_TEST(GeometryTest, EveryAlignmentAndAngle) {
    using C = TypeParam;
    const Block blocks[] = {{1, 101}, {2, 100}, {3, 7}};
    const TexTextHorzAlign hs[] = {TexHorzAlignLeft, TexHorzAlignCenter, TexHorzAlignRight,
                                   static_cast<TexTextHorzAlign>(9)};
    const TexTextVertAlign vs[] = {TexVertAlignTop,      TexVertAlignCap,    TexVertAlignMiddle,
                                   TexVertAlignBaseline, TexVertAlignBottom, static_cast<TexTextVertAlign>(11)};
    const double angles[] = {0, 90, 30, -45, 180, 270, 123.4, 360, 1e-9};
    const double margins[] = {0, 1, 2.5, 0.5, -1};
    for (const Block& b : blocks) {
        for (auto h : hs) {
            for (auto v : vs) {
                for (double angle : angles) {
                    SCOPED_TRACE(testing::Message()
                                 << b.lines << "x" << b.width << " h" << h << " v" << v << " a" << angle);
                    Tex<C> tex;
                    scriptBlock(tex, b);
                    const auto lines = linesFor<C>(b);
                    expectRect(tex.extent(lines, false, h, v, angle), extentOf(b, h, v, angle));
                    for (double margin : margins) {
                        SCOPED_TRACE(margin);
                        expectCorners(tex.corners(lines, angle, margin, h, v, false),
                                      cornersOf(b, h, v, angle, margin));
                    }
                }
            }
        }
    }
}

// A markup line advances by at least its full height, here 21 against the
// line spacing of 20; otherwise the block aligns as a plain one.
TYPED_TEST(GeometryTest, MarkupBlockAligns) {
    using C = TypeParam;
    const Block b{2, 100, 21};
    Tex<C> tex;
    scriptBlock(tex, b);
    const std::vector<std::basic_string<C>> lines{lit<C>("{W}"), lit<C>("W")};
    expectRect(tex.extent(lines, true, TexHorzAlignCenter, TexVertAlignMiddle, 30),
               extentOf(b, TexHorzAlignCenter, TexVertAlignMiddle, 30));
}

// An empty label is an empty block at the anchor, whatever was measured
// before.
TYPED_TEST(GeometryTest, EmptyLabelIsAnEmptyBlockAtTheAnchor) {
    using C = TypeParam;
    Tex<C> tex;
    scriptBlock(tex, {3, 50});
    tex.extent(linesFor<C>({3, 50}));
    for (auto h : {TexHorzAlignLeft, TexHorzAlignCenter, TexHorzAlignRight}) {
        for (auto v :
             {TexVertAlignTop, TexVertAlignCap, TexVertAlignMiddle, TexVertAlignBaseline, TexVertAlignBottom}) {
            SCOPED_TRACE(testing::Message() << h << " " << v);
            expectRect(tex.extent({}, true, h, v, 0), {0, 0, 0, 0});
            // Margin 1 at 90 degrees: corners (1, 1) (1, -1) (-1, -1) (-1, 1).
            expectRect(tex.extent({}, true, h, v, 90), {-4, -3, 4, 4});
            expectCorners(tex.corners({}, 0, 0, h, v), Corners{{0, 0, 0, 0}, {0, 0, 0, 0}});
            expectCorners(tex.corners({}, 0, 2, h, v), Corners{{-2, 2, 2, -2}, {2, 2, -2, -2}});
        }
    }
}

// A non-finite angle is no rotation: the margin stays as given.
TYPED_TEST(GeometryTest, NonFiniteAngleIsZero) {
    using C = TypeParam;
    const Block b{2, 100};
    for (double angle :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(angle);
        Tex<C> tex;
        scriptBlock(tex, b);
        expectRect(tex.extent(linesFor<C>(b), false, TexHorzAlignRight, TexVertAlignTop, angle),
                   extentOf(b, TexHorzAlignRight, TexVertAlignTop, 0));
        expectCorners(tex.corners(linesFor<C>(b), angle, 0, TexHorzAlignRight, TexVertAlignTop, false),
                      cornersOf(b, TexHorzAlignRight, TexVertAlignTop, 0, 0));
    }
}

// Without metrics or base font nothing can be measured: the failure values.
TYPED_TEST(GeometryTest, FailureFillsMinusOne) {
    using C = TypeParam;
    Tex<C> tex;
    const auto lines = linesFor<C>({1, 10});
    const C* const* strings = tex.keep(lines);
    for (bool noMetrics : {true, false}) {
        SCOPED_TRACE(noMetrics);
        auto* metrics = noMetrics ? nullptr : &tex.metrics;
        const auto* font = noMetrics ? &tex.font : nullptr;
        TexRect rect{5, 5, 5, 5};
        tex.parser->GetQVTexExtent(metrics, strings, 1, true, font, TexHorzAlignLeft, TexVertAlignBaseline,
                                   &tex.fallback, 30, &rect);
        expectRect(rect, {-1, -1, -1, -1});
        Corners c;
        tex.parser->GetQVTexRotatedBoundingRectangle(metrics, strings, 1, true, font, TexHorzAlignLeft,
                                                     TexVertAlignBaseline, &tex.fallback, 30, 2, c.x.data(),
                                                     c.y.data());
        expectCorners(c, Corners{{-1, -1, -1, -1}, {-1, -1, -1, -1}});
    }
    EXPECT_TRUE(tex.warner.warnings.empty());
}

// A width at the edge of the 32-bit range: offsets are exact, and rotated
// corners beyond the range are held at its ends instead of wrapping.
TYPED_TEST(GeometryTest, ExtremeWidthsDoNotWrap) {
    using C = TypeParam;
    const int32_t max = std::numeric_limits<int32_t>::max();
    const Block b{1, max};
    Tex<C> tex;
    scriptBlock(tex, b);
    const auto lines = linesFor<C>(b);
    expectRect(tex.extent(lines, false, TexHorzAlignCenter, TexVertAlignBaseline, 0),
               {-15, -1073741824, 6, 1073741823});
    const TexRect tilted = tex.extent(lines, false, TexHorzAlignLeft, TexVertAlignBaseline, 1e-6);
    EXPECT_EQ(tilted.right, max);
    EXPECT_EQ(tilted.left, -4);
}

}  // namespace
}  // namespace qvtex::test
