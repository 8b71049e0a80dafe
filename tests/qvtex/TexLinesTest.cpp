// Multi-line layout: line heights and baselines, normal and tight spacing,
// labels beyond the 25 lines held in the engine state, line breaks inside a
// line, and the per-line horizontal start in the building pass.
//
// Scripted metrics unless a test says otherwise: every character 10 units
// wide, ascent 12, descent 3, cap height 9, line spacing 18, 2 units per
// point, base font 10 points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

template <class C>
class LinesTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(LinesTest, CharTypes);

template <class C>
std::vector<int> ysOf(const std::vector<Node<C>>& nodes) {
    std::vector<int> out;
    for (const auto& n : nodes) out.push_back(n.y);
    return out;
}

template <class C>
std::vector<int> xsOf(const std::vector<Node<C>>& nodes) {
    std::vector<int> out;
    for (const auto& n : nodes) out.push_back(n.x);
    return out;
}

// Two lines: heights 15 (ascent + descent) and 18 (line spacing), H = 33,
// baselines 12 and 30 from the top, T0 = -12; the second baseline 18 below
// the first. Plain and markup lines agree.
TYPED_TEST(LinesTest, TwoLineBlock) {
    using C = TypeParam;
    for (bool interpret : {false, true}) {
        SCOPED_TRACE(interpret);
        Tex<C> tex;
        const auto lines = linesOf<C>({"ab", "abc"});
        const TexRect base = tex.extent(lines, interpret);
        EXPECT_EQ(base.top, -12);
        EXPECT_EQ(base.left, 0);
        EXPECT_EQ(base.bottom, 21);
        EXPECT_EQ(base.right, 30);
        EXPECT_EQ(ysOf(tex.package(lines, interpret).nodes), (std::vector<int>{0, 18}));
        EXPECT_EQ(ysOf(tex.package(lines, interpret, TexHorzAlignLeft, TexVertAlignTop).nodes),
                  (std::vector<int>{12, 30}));
        EXPECT_EQ(ysOf(tex.package(lines, interpret, TexHorzAlignLeft, TexVertAlignBottom).nodes),
                  (std::vector<int>{-21, -3}));
    }
}

// Each line starts at its aligned x inside the block; the block then moves by
// the same alignment, so centred lines centre on the anchor and right-aligned
// lines end at it.
TYPED_TEST(LinesTest, LinesAreAlignedInsideTheBlock) {
    using C = TypeParam;
    const struct {
        TexTextHorzAlign align;
        int wide;
        int narrow;
        std::vector<int> xs;
    } cases[] = {
        {TexHorzAlignCenter, 101, 50, {-51, -25}},  // x0 = 51 - 25 = 26, offset -51
        {TexHorzAlignCenter, 100, 51, {-50, -26}},  // x0 = 50 - 26 = 24
        {TexHorzAlignRight, 120, 70, {-120, -70}},           {TexHorzAlignLeft, 120, 70, {0, 0}},
        {static_cast<TexTextHorzAlign>(7), 120, 70, {0, 0}},
    };
    for (bool interpret : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << interpret << " " << c.align << " " << c.wide);
            Tex<C> tex;
            tex.metrics.charWidths = {{'W', c.wide}, {'n', c.narrow}};
            const auto result = tex.package(linesOf<C>({"W", "n"}), interpret, c.align);
            EXPECT_EQ(xsOf(result.nodes), c.xs);
        }
    }
}

// Beyond 25 lines the line tables are allocated for the pass; a later short
// label goes back to the tables in the state (the address sanitizer checks
// that the allocated ones are released).
TYPED_TEST(LinesTest, LabelsBeyond25Lines) {
    using C = TypeParam;
    Tex<C> tex;
    std::vector<std::basic_string<C>> lines;
    for (int i = 0; i < 30; ++i) lines.push_back(std::basic_string<C>(i + 1, C('a')));
    for (bool interpret : {false, true}) {
        SCOPED_TRACE(interpret);
        const TexRect rect = tex.extent(lines, interpret);
        EXPECT_EQ(rect.bottom, -12 + 15 + 29 * 18);
        EXPECT_EQ(rect.right, 300);
        const auto result = tex.package(lines, interpret, TexHorzAlignRight);
        ASSERT_EQ(result.nodes.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(result.nodes[i].y, 18 * i);
            EXPECT_EQ(result.nodes[i].x, -10 * (i + 1));
        }
        const auto shortLabel = linesOf<C>({"a", "bb", "ccc"});
        EXPECT_EQ(tex.extent(shortLabel, interpret).bottom, -12 + 15 + 2 * 18);
        EXPECT_EQ(xsOf(tex.package(shortLabel, interpret, TexHorzAlignRight).nodes), (std::vector<int>{-10, -20, -30}));
    }
    // Exactly 25 and 26 lines, around the edge of the tables in the state.
    for (int count : {25, 26}) {
        std::vector<std::basic_string<C>> edge(count, lit<C>("x"));
        EXPECT_EQ(tex.extent(edge).bottom, -12 + 15 + (count - 1) * 18);
        EXPECT_EQ(tex.package(edge).nodes.back().y, 18 * (count - 1));
    }
}

// Line spacing of a second line holding a script, with the script font (8
// points) at ascent 10, descent 2 and the given line spacing. Normally the
// line advances by at least its full height (x^2: -20 to 3, 23; x_2: -12 to
// 12, 24); tight spacing only by the larger of the base line spacing (18) and
// the script's spacing plus its offset of 10. The line's bottom lands on the
// block's bottom, so its baseline lies advance - (bottom - 3) below the first.
TYPED_TEST(LinesTest, NormalAndTightLineSpacing) {
    using C = TypeParam;
    const struct {
        bool tight;
        int scriptSpacing;
        const char* second;
        int advance;
        int baseline;
    } cases[] = {
        {false, 14, "x^2", 23, 23}, {false, 6, "x^2", 23, 23}, {true, 14, "x^2", 24, 24},
        {true, 6, "x^2", 18, 18},   {false, 6, "x_2", 24, 15}, {true, 6, "x_2", 18, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tight << " " << c.scriptSpacing << " " << c.second);
        Tex<C> tex;
        tex.metrics.tight = c.tight;
        const int scriptSpacing = c.scriptSpacing;
        tex.metrics.answersFor = [scriptSpacing](const FontSnapshot<C>& f) {
            FontAnswers a;
            if (f.pointSize == 8.0) a = {10, 2, 9, scriptSpacing};
            return a;
        };
        const auto lines = linesOf<C>({"a", c.second});
        EXPECT_EQ(tex.extent(lines).bottom, 3 + c.advance);
        const auto result = tex.package(lines);
        ASSERT_EQ(result.nodes.size(), 3u);
        EXPECT_EQ(result.nodes[1].y, c.baseline);
    }
}

// Metrics that do not override useTightLineSpacing get normal spacing: a
// second line holding x^2 advances by its full height, -22 to 3.
TYPED_TEST(LinesTest, SpacingIsNormalUnlessTheMetricsSayTight) {
    using C = TypeParam;
    FixedMetrics<C> metrics;
    EXPECT_FALSE(metrics.useTightLineSpacing());
    Tex<C> tex;
    const auto lines = linesOf<C>({"a", "x^2"});
    TexRect rect{};
    tex.parser->GetQVTexExtent(&metrics, tex.keep(lines), 2, true, &tex.font, TexHorzAlignLeft, TexVertAlignBaseline,
                               &tex.fallback, 0, &rect);
    EXPECT_EQ(rect.bottom, 3 + 25);
}

// The cap offset is the highest cap line of any line against its own
// baseline; the top offset is the first line's alone.
TYPED_TEST(LinesTest, CapOffsetComesFromAnyLineTopOffsetFromTheFirst) {
    using C = TypeParam;
    Tex<C> tex;
    tex.metrics.answersFor = [](const FontSnapshot<C>& f) {
        FontAnswers a;
        if (f.pointSize == 8.0) a = {10, 2, 9, 14};  // cap height 7
        return a;
    };
    const auto lines = linesOf<C>({"a", "x^2"});
    EXPECT_EQ(tex.extent(lines).top, -12);  // T0, although the second line reaches -20
    EXPECT_EQ(tex.extent(lines, true, TexHorzAlignLeft, TexVertAlignCap).top, 17 - 12);  // C0 = -10 - 7
}

// Each line starts with script baselines from the size current at its start:
// after \fontsize{20} the next line's superscript sits trunc(2 * 20) / 2 = 20
// above its baseline. Line 1 reaches from -32 to 3, so its baseline lies
// 15 + 35 - 3 - 12 = 35 below the first.
TYPED_TEST(LinesTest, LineStartUsesTheCurrentSize) {
    using C = TypeParam;
    Tex<C> tex;
    const auto result = tex.package(linesOf<C>({"\\fontsize{20}a", "x^2"}));
    ASSERT_EQ(textsOf(result.nodes), linesOf<C>({"a", "x", "2"}));
    EXPECT_EQ(result.nodes[1].y, 35);
    EXPECT_EQ(result.nodes[2].y, 15);
    EXPECT_DOUBLE_EQ(result.nodes[2].pointSize, 16);
}

// A break inside a line moves down by trunc(trunc(pixels per point * size) *
// 1.4) and back to the line's start x; the line grows instead of a line
// being added.
TYPED_TEST(LinesTest, LineBreakInsideALine) {
    using C = TypeParam;
    const struct {
        double pixelsPerPoint;
        double size;
        int advance;
    } cases[] = {{2, 10, 28}, {2, 12, 33}, {2, 7, 19}, {1, 15, 21}, {1.5, 10, 21}, {2.5, 10.3, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        for (const char* label : {"a\\newline b", "a\n b"}) {
            Tex<C> tex;
            tex.metrics.pixelsPerPoint = c.pixelsPerPoint;
            tex.font.setSize(c.size);
            const auto lines = linesOf<C>({label});
            const TexRect rect = tex.extent(lines);
            EXPECT_EQ(rect.top, -12);
            EXPECT_EQ(rect.bottom, c.advance + 3);  // b's descent below the lower baseline
            const auto result = tex.package(lines);
            ASSERT_EQ(result.nodes.size(), 2u);
            EXPECT_EQ(result.nodes[1].text, lit<C>(" b"));
            EXPECT_EQ(result.nodes[1].x, 0);
            EXPECT_EQ(result.nodes[1].y, c.advance);
        }
    }
}

struct BreakCase {
    std::vector<std::string> lines;
    std::vector<std::pair<char, int>> widths;
    TexTextHorzAlign align;
    std::vector<const char*> texts;
    std::vector<int> xs;
    std::vector<int> ys;
};

const BreakCase kBreakCases[] = {
    // Only the group breaks; after it closes the enclosing group goes on at
    // its own baseline, at the x where the group's last text ended.
    {{"{a\\newline b}c"}, {{'a', 30}}, TexHorzAlignLeft, {"a", " b", "c"}, {0, 0, 12}, {0, 28, 0}},
    // A break in a script uses the script's size, trunc(trunc(2 * 8) * 1.4) =
    // 22, and returns to the line's start, not the script's.
    {{"x^{b\\newline c}"}, {}, TexHorzAlignLeft, {"x", "b", " c"}, {0, 20, 0}, {0, -10, 12}},
    // Lines after a break are not aligned separately. The second line's
    // advance, its full height 43, puts its bottom at the block's bottom, so
    // its baseline lies 58 - 31 - 12 = 15 below the first.
    {{"aaaaaa", "aa\\newline b"}, {}, TexHorzAlignCenter, {"aaaaaa", "aa", " b"}, {-30, -10, -10}, {0, 15, 43}},
};

TYPED_TEST(LinesTest, LineBreakMovesOnlyTheCurrentGroup) {
    using C = TypeParam;
    for (const auto& c : kBreakCases) {
        SCOPED_TRACE(c.lines[0]);
        Tex<C> tex;
        tex.metrics.charWidths = {{'a', 10}, {' ', 5}, {'b', 7}, {'c', 9}, {'x', 20}};
        for (const auto& [ch, w] : c.widths) tex.metrics.charWidths[ch] = w;
        const auto result = tex.package(linesOf<C>(c.lines), true, c.align);
        std::vector<std::basic_string<C>> texts;
        for (const char* t : c.texts) texts.push_back(lit<C>(t));
        EXPECT_EQ(textsOf(result.nodes), texts);
        EXPECT_EQ(xsOf(result.nodes), c.xs);
        EXPECT_EQ(ysOf(result.nodes), c.ys);
    }
}

TYPED_TEST(LinesTest, PlainLineFeedIsText) {
    using C = TypeParam;
    Tex<C> tex;
    const auto lines = linesOf<C>({"a\nb"});
    EXPECT_EQ(tex.extent(lines, false).right, 30);
    EXPECT_EQ(tex.extent(lines, false).bottom, 3);
    const auto result = tex.package(lines, false);
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].text, lines[0]);
}

// An empty markup line has the full height of the font current at its start
// and width 0.
TYPED_TEST(LinesTest, EmptyMarkupLines) {
    using C = TypeParam;
    Tex<C> single;
    const TexRect empty = single.extent({lit<C>("")});
    EXPECT_EQ(empty.top, -12);
    EXPECT_EQ(empty.bottom, 3);
    EXPECT_EQ(empty.right, 0);

    Tex<C> three;
    EXPECT_EQ(ysOf(three.package(linesOf<C>({"a", "", "b"})).nodes), (std::vector<int>{0, 36}));

    Tex<C> grouped;
    grouped.metrics.answersFor = [](const FontSnapshot<C>& f) {
        FontAnswers a;
        if (f.pointSize == 20.0) a = {24, 6, 24, 30};
        return a;
    };
    const auto lines = linesOf<C>({"{\\fontsize{20}a", "", "b}"});
    EXPECT_EQ(grouped.extent(lines).bottom, -24 + 90);
    EXPECT_EQ(ysOf(grouped.package(lines).nodes), (std::vector<int>{0, 60}));
}

// Markup lines are measured as prepareText returns them; plain lines as the
// caller passed them.
TYPED_TEST(LinesTest, PreparedTextIsMeasuredOnlyWithMarkup) {
    using C = TypeParam;
    for (bool interpret : {false, true}) {
        SCOPED_TRACE(interpret);
        Tex<C> tex;
        tex.util.answerWith(lit<C>("xyz"));
        EXPECT_EQ(tex.extent({lit<C>("a")}, interpret).right, interpret ? 30 : 10);
        EXPECT_EQ(tex.util.prepared.empty(), !interpret);
    }
}

}  // namespace
}  // namespace qvtex::test
