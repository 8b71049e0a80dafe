// Layout results checked by hand against the engine's arithmetic, for cases
// the other suites leave out. Both engines run the same ASCII labels.
//
// Scripted metrics unless a case says otherwise: ascent 12, descent 3, cap
// height 9, line spacing 18, 2 units per point, base font 10 points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

template <class C>
class TexAuditTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(TexAuditTest, CharTypes);

// Plain text takes the block width from the widest line as measured, even
// when the metrics report negative widths: W is the greatest w, not at least
// 0. Every character is -5 wide here.
TYPED_TEST(TexAuditTest, PlainBlockWidthIsTheGreatestLineWidth) {
    using C = TypeParam;
    const struct {
        std::vector<std::string> lines;
        TexTextHorzAlign align;
        int left;
        int right;
        std::vector<int> xs;  // node x in the building pass
    } cases[] = {
        // W = -10: dx = 0, right = dx + W
        {{"ab"}, TexHorzAlignLeft, 0, -10, {0}},
        // dx = -((W + 1) / 2) = -(-9 / 2) = 4; the line starts at x0 = 0
        {{"ab"}, TexHorzAlignCenter, 4, -6, {4}},
        // dx = -W = 10
        {{"ab"}, TexHorzAlignRight, 10, 0, {10}},
        // W = max(-5, -15) = -5; x0 = (W + 1) / 2 - (w + 1) / 2 = -2 - (-2) = 0
        // and -2 - (-7) = 5, then dx = -(-4 / 2) = 2
        {{"a", "abc"}, TexHorzAlignCenter, 2, -3, {2, 7}},
        // x0 = W - w = 0 and 10, dx = 5
        {{"a", "abc"}, TexHorzAlignRight, 5, 0, {5, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.size() * 10 + c.align);
        Tex<C> tex;
        tex.metrics.defaultWidth = -5;
        const auto lines = linesOf<C>(c.lines);
        const TexRect rect = tex.extent(lines, false, c.align);
        EXPECT_EQ(rect.left, c.left);
        EXPECT_EQ(rect.right, c.right);
        std::vector<int> xs;
        for (const auto& n : tex.package(lines, false, c.align).nodes) xs.push_back(n.x);
        EXPECT_EQ(xs, c.xs);
    }
}

}  // namespace
}  // namespace qvtex::test
