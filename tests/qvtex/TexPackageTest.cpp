// Drawing packages: the origin from the anchor and the alignment, rotated run
// positions, text ownership, colours, status values and freeing.
//
// Scripted metrics unless a test says otherwise: every character 10 units
// wide, ascent 12, descent 3, line spacing 18, 2 units per point, base font
// 10 points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

// The fixture holds no state and only carries the character type. Each test builds its own
// harness, so fonts, scripted widths and recorded warnings of one test cannot reach another.
template <class C>
class PackageTest : public ::testing::Test {};

using CharTypes = ::testing::Types<char, char16_t>;
// Runs every test below twice, once on byte strings and once on UTF-16 strings. The suite must be
// declared before the first TYPED_TEST that uses it.
TYPED_TEST_SUITE(PackageTest, CharTypes);

// Positions as worded: the origin and each run's rotated offset in single
// precision, rounded halves away from zero, the offset kept whole.
struct Rotation {
    // Sine and cosine are computed in double and then narrowed, and the products below stay in
    // float. Keeping them in double could move a value that lies near a half to the other side and
    // give a different whole unit.
    float s;
    float c;
    explicit Rotation(double angle) {
        const double r = angle * M_PI / 180.0;
        s = static_cast<float>(std::sin(r));
        c = static_cast<float>(std::cos(r));
    }
    // Since y grows downwards, a positive angle turns the run counterclockwise on the screen. For
    // 30 degrees the offset (-15, 1) gives x = 0.866 * -15 + 0.5 * 1 = -12.49, rounded to -12, and
    // y = 0.866 * 1 + 0.5 * 15 = 8.37, rounded to 8.
    int x(float px, float py) const { return static_cast<int>(std::lround(c * px + s * py)); }
    int y(float px, float py) const { return static_cast<int>(std::lround(c * py - s * px)); }
};

// With left and baseline alignment at angle 0 a single run has the offset (0, 0), so the node's
// position is the converted anchor itself.
TYPED_TEST(PackageTest, OriginTruncatesTheAnchor) {
    using C = TypeParam;
    // The negative cases tell truncation apart from its neighbours: flooring would turn -3.7 into
    // -4, and both flooring and rounding halves away from zero would turn -0.5 into -1 instead of
    // 0. The last row is close to the lower end of the 32-bit range but still inside it, so no
    // clamping is involved.
    const struct {
        double x, y;
        int ox, oy;
    } cases[] = {
        {100.7, 50.2, 100, 50}, {-3.7, -0.5, -3, 0}, {0.999, -0.999, 0, 0}, {-2147483000.9, 7, -2147483000, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Tex<C> tex;
        const auto lines = linesOf<C>({"label"});
        const C* const* strings = tex.keep(lines);
        // The anchor's third coordinate is set to 99 to show that it has no influence on the
        // position.
        const auto result = tex.packageOf(strings, 1, false, TexHorzAlignLeft, TexVertAlignBaseline, 0, {c.x, c.y, 99});
        EXPECT_EQ(result.status, 1);
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].x, c.ox);
        EXPECT_EQ(result.nodes[0].y, c.oy);
        // Comparing addresses rather than characters is the point here: an equal copy would pass a
        // text comparison. This is why the test keeps the pointer array and calls packageOf with
        // it.
        EXPECT_EQ(result.nodes[0].textPtr, strings[0]);
        EXPECT_FALSE(result.nodes[0].ownsText);
    }
}

// At 90 degrees a run that starts 40 units along the first baseline lands
// 40 units above the origin.
TYPED_TEST(PackageTest, Angle90) {
    using C = TypeParam;
    Tex<C> tex;
    // The braces start a new run, so "b" becomes a second node that begins at x = 40, where "a"
    // ends. The sine of 90 degrees is 1, so its y is 20 - 40 = -20, while its x stays at the
    // truncated 10.
    tex.metrics.charWidths['a'] = 40;
    const auto result =
        tex.package({lit<C>("a{b}")}, true, TexHorzAlignLeft, TexVertAlignBaseline, 90, {10.5, 20.5, 0});
    ASSERT_EQ(result.nodes.size(), 2u);
    EXPECT_EQ(result.nodes[0].x, 10);
    EXPECT_EQ(result.nodes[0].y, 20);
    EXPECT_EQ(result.nodes[1].x, 10);
    EXPECT_EQ(result.nodes[1].y, -20);
}

// Runs "ab" (0, 0), "c" (20, -10) and, on the second line centred in the
// block of width 30, "d" (10, 18). Block: H = 25 + 18, T0 = -22, so centre
// and middle alignment give the offset (-15, 22 - 21 = 1).
TYPED_TEST(PackageTest, RotatedRunPositions) {
    using C = TypeParam;
    // Covers each direction of turn, a negative angle, one beyond 180 and one so small that it
    // must round to the same positions as 0.
    const double angles[] = {0, 30, 45, 90, 135, -60, 200, 1e-7};
    // Run starts inside the block before rotation, relative to the first baseline. They are the
    // same for every angle, so the loop below derives all expected positions from them.
    const struct { float px, py; } runs[] = {{0, 0}, {20, -10}, {10, 18}};
    for (double angle : angles) {
        SCOPED_TRACE(angle);
        Tex<C> tex;
        const auto result = tex.package(linesOf<C>({"ab^c", "d"}), true, TexHorzAlignCenter, TexVertAlignMiddle, angle,
                                        {12.9, -7.2, 0});
        ASSERT_EQ(result.nodes.size(), 3u);
        const Rotation rot(angle);
        // The alignment offset is rotated and rounded by itself and then added to the truncated
        // anchor, 12 from 12.9 and -7 from -7.2.
        const int ox = 12 + rot.x(-15.0f, 1.0f);
        const int oy = -7 + rot.y(-15.0f, 1.0f);
        for (size_t i = 0; i < 3; ++i) {
            // Origin and run are rounded separately, which can differ by one from rounding their
            // sum. For "d" at 30 degrees the parts are -12.49 and 17.66, giving 12 - 12 + 18 = 18,
            // whereas rounding the total 5.17 once would give 17.
            EXPECT_EQ(result.nodes[i].x, ox + rot.x(runs[i].px, runs[i].py)) << i;
            EXPECT_EQ(result.nodes[i].y, oy + rot.y(runs[i].px, runs[i].py)) << i;
        }
    }
}

// A run far from the anchor keeps its full offset instead of wrapping at 16
// bits.
TYPED_TEST(PackageTest, FarRunsKeepTheirFullOffset) {
    using C = TypeParam;
    // 40000 lies above 32767, the largest signed 16-bit value, and would wrap to -25536. The four
    // quarter turns put the whole distance on each axis in both directions.
    const struct {
        double angle;
        int x, y;
    } cases[] = {{0, 40000, 0}, {90, 0, -40000}, {180, -40000, 0}, {270, 0, 40000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Tex<C> tex;
        tex.metrics.charWidths['a'] = 40000;
        const auto result = tex.package({lit<C>("a{b}")}, true, TexHorzAlignLeft, TexVertAlignBaseline, c.angle);
        ASSERT_EQ(result.nodes.size(), 2u);
        EXPECT_EQ(result.nodes[1].x, c.x);
        EXPECT_EQ(result.nodes[1].y, c.y);
    }
    Tex<C> tall;
    // The same check for the vertical direction: the second baseline lies one line spacing below
    // the first, and 70000 does not fit in 16 bits even without a sign.
    tall.metrics.answers.lineSpacing = 70000;
    const auto lines = tall.package(linesOf<C>({"a", "b"}), false);
    ASSERT_EQ(lines.nodes.size(), 2u);
    EXPECT_EQ(lines.nodes[1].y, 70000);
}

// Anchors outside the 32-bit range are held at its ends.
TYPED_TEST(PackageTest, HugeAnchorIsClamped) {
    using C = TypeParam;
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();
    Tex<C> tex;
    // Converting a double outside the range of int is undefined in C++, so the limits have to be
    // applied before the conversion. The run's own offset is (0, 0), so nothing is added to the
    // clamped values that could push them over the end.
    const auto result = tex.package({lit<C>("a")}, false, TexHorzAlignLeft, TexVertAlignBaseline, 0, {1e12, -1e12, 0});
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].x, max);
    EXPECT_EQ(result.nodes[0].y, min);
}

// Plain lines point at the caller's text when prepareText hands it back, own
// a copy when it hands back something else, and give no node for null.
TYPED_TEST(PackageTest, PlainTextOwnership) {
    using C = TypeParam;
    Tex<C> same;
    const auto lines = linesOf<C>({"one", "two"});
    const C* const* strings = same.keep(lines);
    const auto kept = same.packageOf(strings, 2, false);
    ASSERT_EQ(kept.nodes.size(), 2u);
    EXPECT_EQ(kept.status, 1);
    for (int i = 0; i < 2; ++i) {
        // A node that does not own its text borrows the caller's string, so the strings must stay
        // alive for as long as the package is read.
        EXPECT_FALSE(kept.nodes[i].ownsText);
        EXPECT_EQ(kept.nodes[i].textPtr, strings[i]);
    }

    Tex<C> other;
    // The answer has a different address from the caller's text, and that makes the engine take a
    // copy.
    other.util.answerWith(lit<C>("replaced"));
    const auto copied = other.package(lines, false);
    ASSERT_EQ(copied.nodes.size(), 2u);
    for (const auto& n : copied.nodes) {
        EXPECT_TRUE(n.ownsText);
        EXPECT_EQ(n.text, lit<C>("replaced"));
    }
    // Both nodes own their text, so they need separate buffers even though the characters are
    // equal; a shared one would be released twice.
    EXPECT_NE(copied.nodes[0].textPtr, copied.nodes[1].textPtr);

    // Null for lines that start with 'n': no node; the status says whether the
    // last line produced one.
    const struct {
        // In the second row "b" sits at y = 18, because a line without a node still takes up its
        // place in the block. The first row has a node and yet status 0, so the status cannot be
        // used to tell whether the package is empty.
        std::vector<std::string> lines;
        int status;
        std::vector<std::string> texts;
        std::vector<int> ys;
    } cases[] = {
        {{"a", "nb"}, 0, {"a"}, {0}},
        {{"na", "b"}, 1, {"b"}, {18}},
        {{"na", "nb"}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[0] + "|" + c.lines[1]);
        Tex<C> tex;
        // Returning the argument unchanged takes the borrowing path, so these cases differ only in
        // which lines are refused.
        tex.util.prepare = [](C* text) -> C* { return text[0] == C('n') ? nullptr : text; };
        const auto result = tex.package(linesOf<C>(c.lines), false);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(textsOf(result.nodes), linesOf<C>(c.texts));
        std::vector<int> ys;
        for (const auto& n : result.nodes) ys.push_back(n.y);
        EXPECT_EQ(ys, c.ys);
    }
}

TYPED_TEST(PackageTest, MarkupRunsOwnTheirText) {
    using C = TypeParam;
    Tex<C> tex;
    const auto result = tex.package({lit<C>("abc")});
    // Markup reports 0 on success even though a node was made, whereas a plain label whose last
    // line gives a node reports 1. Callers must therefore treat just negative values as failure.
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.nodes.size(), 1u);
    // A markup run is a piece cut out of the line, so it is copied even when, as here, it covers
    // the whole line and prepareText changed nothing.
    EXPECT_TRUE(result.nodes[0].ownsText);
    EXPECT_EQ(result.nodes[0].text, lit<C>("abc"));
    EXPECT_EQ(result.nodes[0].x, 0);
}

TYPED_TEST(PackageTest, EmptyLabelAndFailure) {
    using C = TypeParam;
    Tex<C> tex;
    // No lines is a success with an empty list, unlike the failing call below, which returns -1.
    const auto empty = tex.package({});
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.stored);
    EXPECT_TRUE(empty.nodes.empty());

    const auto lines = linesOf<C>({"a"});
    const C* const* strings = tex.keep(lines);
    TexReal_point3 anchor{0, 0, 0};
    // The output pointer starts at a real object, so finding null afterwards proves that the
    // failing call wrote it. An initial null would prove nothing.
    TexPackageTemplate<C, std::basic_string<C>> notTouched;
    auto* package = &notTouched;
    // The null metrics argument is what makes this call fail; the text, font and anchor are
    // usable.
    EXPECT_EQ(tex.parser->CreateQVTexPackageForDrawing(strings, 1, true, nullptr, &tex.font, TexHorzAlignLeft,
                                                       TexVertAlignBaseline, &tex.fallback, 0, &anchor, &package),
              -1);
    EXPECT_EQ(package, nullptr);
}

// Each node carries the colour of its group; groups opened inside a coloured
// one inherit it.
TYPED_TEST(PackageTest, ColoursPerNode) {
    using C = TypeParam;
    struct Colour {
        bool has;
        double r, g, b;
    };
    // A colour command ends the current run, so "a" and "b" become separate nodes. Components may
    // be separated by spaces or commas, the closing brace brings back the state before the group,
    // and scripts inherit like braces do. Names match regardless of case and surrounding spaces,
    // and by their beginning, so "redwood" is red.
    const struct {
        const char* label;
        std::vector<Colour> runs;
    } cases[] = {
        {"a\\color{red}b", {{false, 0, 0, 0}, {true, 1, 0, 0}}},
        {"a{\\color[rgb]{0.25 0.5 0.75}b}c", {{false, 0, 0, 0}, {true, 0.25, 0.5, 0.75}, {false, 0, 0, 0}}},
        {"\\color[rgb]{1,0.5,0}a", {{true, 1, 0.5, 0}}},
        {"\\color{gray}a\\color{orange}b", {{true, 0.5, 0.5, 0.5}, {true, 1, 0.5, 0}}},
        {"\\color{blue}a^2{b}", {{true, 0, 0, 1}, {true, 0, 0, 1}, {true, 0, 0, 1}}},
        {"\\color{ Red }a", {{true, 1, 0, 0}}},
        {"\\color{redwood}a", {{true, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Tex<C> tex;
        const auto result = tex.package({lit<C>(c.label)});
        EXPECT_TRUE(tex.warner.warnings.empty());
        ASSERT_EQ(result.nodes.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(result.nodes[i].hasColor, c.runs[i].has);
            // Without a colour the components carry no meaning and are not compared.
            if (!c.runs[i].has) continue;
            EXPECT_EQ(result.nodes[i].red, c.runs[i].r);
            EXPECT_EQ(result.nodes[i].green, c.runs[i].g);
            EXPECT_EQ(result.nodes[i].blue, c.runs[i].b);
        }
    }
}

TYPED_TEST(PackageTest, NamedColours) {
    using C = TypeParam;
    // The mixed-case and all-capitals rows check that case is ignored, and "DarkGreenish" that
    // extra letters after a known name do no harm.
    const struct {
        const char* name;
        double r, g, b;
    } cases[] = {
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
        {"LIGHTBLUE", 0.38, 0.74, 0.99},
        {"darkGreen", 0.42, 0.59, 0.24},
        {"DarkGreenish", 0.42, 0.59, 0.24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tex<C> tex;
        const auto result = tex.package({lit<C>(std::string("\\color{") + c.name + "}x")});
        ASSERT_EQ(result.nodes.size(), 1u);
        // The flag is what separates black from no colour at all, since black has 0 in all three
        // components.
        EXPECT_TRUE(result.nodes[0].hasColor);
        // The comparison is exact, so values such as 0.38 must be kept in double precision;
        // passing them through float would change them.
        EXPECT_EQ(result.nodes[0].red, c.r);
        EXPECT_EQ(result.nodes[0].green, c.g);
        EXPECT_EQ(result.nodes[0].blue, c.b);
    }
}

// Null entries are empty lines: they keep their line's place, and neither
// the string utility nor the metrics ever see a null.
TYPED_TEST(PackageTest, NullEntriesAreEmptyLines) {
    using C = TypeParam;
    for (bool interpret : {true, false}) {
        SCOPED_TRACE(interpret);
        const auto a = lit<C>("a");
        const auto b = lit<C>("b");
        const auto blank = lit<C>("");
        const C* withNull[] = {a.c_str(), nullptr, b.c_str()};
        // The reference label: the same three lines with a real empty string in place of the null.
        const C* withEmpty[] = {a.c_str(), blank.c_str(), b.c_str()};

        Tex<C> tex;
        const auto result = tex.packageOf(withNull, 3, interpret);
        EXPECT_EQ(tex.util.nullsPrepared, 0);
        std::vector<Node<C>> drawn;
        // Nodes with empty text are skipped, so the test holds whether or not the blank line
        // produces one. Only the two visible lines are compared, with "b" two line spacings down
        // at 36.
        for (const auto& n : result.nodes)
            if (!n.text.empty()) drawn.push_back(n);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].text, a);
        EXPECT_EQ(drawn[1].text, b);
        EXPECT_EQ(drawn[1].y, 36);

        TexRect withNullRect{}, withEmptyRect{};
        // The engine is called directly because the harness's extent takes string objects, which
        // cannot stand for a null entry.
        tex.parser->GetQVTexExtent(&tex.metrics, withNull, 3, interpret, &tex.font, TexHorzAlignLeft, TexVertAlignTop,
                                   &tex.fallback, 0, &withNullRect);
        tex.parser->GetQVTexExtent(&tex.metrics, withEmpty, 3, interpret, &tex.font, TexHorzAlignLeft, TexVertAlignTop,
                                   &tex.fallback, 0, &withEmptyRect);
        EXPECT_EQ(withNullRect.bottom, withEmptyRect.bottom);
        // With top alignment the bottom equals the block height, 15 + 18 + 18 = 51. The fixed
        // number guards against both calls dropping the blank line in the same way.
        EXPECT_EQ(withNullRect.bottom, 51);
        EXPECT_TRUE(tex.warner.warnings.empty());
    }
}

TYPED_TEST(PackageTest, FontRecordsDefaultAndCopy) {
    using C = TypeParam;
    using Font = FontInfoTemplate<C, std::basic_string<C>>;
    const Font fresh;
    EXPECT_TRUE(fresh.getName().empty());
    EXPECT_EQ(fresh.getWeight(), TexFontWeightNormal);
    EXPECT_EQ(fresh.getAngle(), TexFontAngleNormal);

    Font first;
    first.setName(lit<C>("First"));
    first.setSize(9.5);
    first.setWeight(TexFontWeightBold);
    first.setAngle(TexFontAngleOblique);
    Font copy(first);
    // Renaming the copy and then reading the first record shows that the two do not share their
    // name.
    copy.setName(lit<C>("Second"));
    EXPECT_EQ(first.getName(), lit<C>("First"));
    Font assigned;
    // Assignment is tested on a record that already exists, separately from the copy constructor
    // above.
    assigned = first;
    EXPECT_EQ(assigned.getName(), lit<C>("First"));
    EXPECT_EQ(assigned.getPointSize(), 9.5);
    EXPECT_EQ(assigned.getWeight(), TexFontWeightBold);
    EXPECT_EQ(assigned.getAngle(), TexFontAngleOblique);
}

// A non-finite angle draws as angle 0.
TYPED_TEST(PackageTest, NonFiniteAngleIsZero) {
    using C = TypeParam;
    Tex<C> upright;
    const auto lines = linesOf<C>({"ab^c", "d"});
    // The expected positions come from the engine itself at angle 0, with centred and raised text
    // so that both offsets take part.
    const auto want = upright.package(lines, true, TexHorzAlignCenter, TexVertAlignMiddle, 0, {3.5, 4.5, 0});
    // The sine of either value is not a number, and converting that to an integer would be
    // undefined, so the angle has to be replaced before the rotation is computed.
    for (double angle : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Tex<C> tex;
        const auto got = tex.package(lines, true, TexHorzAlignCenter, TexVertAlignMiddle, angle, {3.5, 4.5, 0});
        ASSERT_EQ(got.nodes.size(), want.nodes.size());
        for (size_t i = 0; i < got.nodes.size(); ++i) {
            EXPECT_EQ(got.nodes[i].x, want.nodes[i].x);
            EXPECT_EQ(got.nodes[i].y, want.nodes[i].y);
        }
    }
}

// Sizes and metrics answers far outside sensible ranges still give the same
// runs; positions stay defined (checked under the undefined-behaviour
// sanitizer with float-to-integer overflow checks).
TYPED_TEST(PackageTest, ExtremeSizesAndWidthsStayDefined) {
    using C = TypeParam;
    const double sizes[] = {0, -10, 1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()};
    for (double size : sizes) {
        // A width of 2000000000 still fits in 32 bits, but two such characters in a row add up to
        // 4000000000, past the limit of 2147483647. The negative width makes runs go backwards.
        for (int width : {10, -7, 2000000000}) {
            SCOPED_TRACE(testing::Message() << size << " " << width);
            Tex<C> tex;
            tex.font.setSize(size);
            tex.metrics.defaultWidth = width;
            tex.parser->SetHintMultiplier(3);
            const auto lines = linesOf<C>({"x^2\\newline y_3", "\\fontsize{2000000000}z"});
            const auto result = tex.package(lines, true, TexHorzAlignCenter, TexVertAlignMiddle, 33, {1e9, -1e9, 0});
            EXPECT_TRUE(tex.warner.warnings.empty());
            // The split into runs must depend on the markup alone, whatever the size or width. The
            // space after \newline stays at the start of the next run.
            EXPECT_EQ(textsOf(result.nodes), linesOf<C>({"x", "2", " y", "3", "z"}));
            const TexRect rect = tex.extent(lines, true, TexHorzAlignRight, TexVertAlignBottom, 45);
            // Only the order of the edges is checked, as exact numbers mean little for such input.
            EXPECT_LE(rect.top, rect.bottom);
        }
    }
}

TYPED_TEST(PackageTest, DestroyingNullDoesNothing) {
    Tex<TypeParam> tex;
    tex.parser->DestroyQVTexPackage(nullptr);
    // The parser must still be usable after being handed null.
    EXPECT_TRUE(tex.package({lit<TypeParam>("a")}).stored);
}

// Freeing a plain package leaves the caller's strings alone, and a package
// outlives the parser that made it.
TYPED_TEST(PackageTest, PackageBelongsToTheCaller) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    const std::vector<S> lines{lit<C>("first"), lit<C>("second")};
    std::vector<const C*> ptrs{lines[0].c_str(), lines[1].c_str()};
    PlainStrUtil<C> util;
    RecordingWarner<C> warner;
    ScriptedMetrics<C> metrics;
    FontInfoTemplate<C, S> font;
    font.setSize(10);
    bool fallback = false;
    TexReal_point3 anchor{5, 6, 0};
    TexPackageTemplate<C, S>* package = nullptr;
    {
        // The inner scope ends the parser's life before the package is read, so the nodes must not
        // refer to anything the parser holds.
        QVTexParserTemplate<C, S> maker(&util, &warner, false);
        ASSERT_EQ(maker.CreateQVTexPackageForDrawing(ptrs.data(), 2, false, &metrics, &font, TexHorzAlignLeft,
                                                     TexVertAlignBaseline, &fallback, 0, &anchor, &package),
                  1);
    }
    // The node data is copied out first, because the package is gone after the call to
    // DestroyQVTexPackage below.
    const auto nodes = Tex<C>::copy(package);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].text, lines[1]);
    // The anchor's y of 6 plus one line spacing of 18.
    EXPECT_EQ(nodes[1].y, 24);
    // A different parser does the freeing, so releasing a package must not need any state from its
    // maker.
    QVTexParserTemplate<C, S> freer(&util, &warner, true);
    freer.DestroyQVTexPackage(package);
    EXPECT_EQ(lines[0], lit<C>("first"));
    EXPECT_EQ(lines[1], lit<C>("second"));
}

// A package of many runs is freed without running out of stack.
TYPED_TEST(PackageTest, LongPackageIsFreed) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    const S line = lit<C>("x");
    const int count = 300000;
    // All entries point at the same string, which is possible because plain nodes borrow their
    // text, and keeps the test cheap in memory.
    std::vector<const C*> ptrs(count, line.c_str());
    Tex<C> tex;
    TexReal_point3 anchor{0, 0, 0};
    TexPackageTemplate<C, S>* package = nullptr;
    tex.parser->CreateQVTexPackageForDrawing(ptrs.data(), count, false, &tex.metrics, &tex.font, TexHorzAlignLeft,
                                             TexVertAlignBaseline, &tex.fallback, 0, &anchor, &package);
    int nodes = 0;
    const TexPackageTemplate<C, S>* last = nullptr;
    // The list is walked with a loop, one step per node. Releasing it by recursion would take a
    // stack frame for each of the 300000 nodes.
    for (auto* p = package; p; p = p->next, ++nodes) last = p;
    EXPECT_EQ(nodes, count);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->y, 18 * (count - 1));
    tex.parser->DestroyQVTexPackage(package);
}

// The package and extent of one call are the package CreateQVTexPackageForDrawing
// makes and the extent GetQVTexExtent gives for the same arguments, fallback
// and failure included; each case runs on fresh parsers, as the renderer's
// first pass would.
TYPED_TEST(PackageTest, PackageAndExtentMatchTheSeparateCalls) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    // The rows cover each horizontal and vertical alignment, turned labels, plain text with
    // braces, and a label without lines.
    const struct Case {
        std::vector<const char*> lines;
        bool interpret;
        TexTextHorzAlign h;
        TexTextVertAlign v;
        double angle;
    } cases[] = {
        {{"ab{\\bf c}d"}, true, TexHorzAlignLeft, TexVertAlignBaseline, 0.0},
        {{"x^2", "long second line"}, true, TexHorzAlignCenter, TexVertAlignMiddle, 0.0},
        {{"a_i", "b"}, true, TexHorzAlignRight, TexVertAlignBottom, 0.0},
        {{"top", "z"}, true, TexHorzAlignLeft, TexVertAlignTop, 0.0},
        {{"Cap"}, true, TexHorzAlignLeft, TexVertAlignCap, 0.0},
        {{"turned", "label"}, true, TexHorzAlignCenter, TexVertAlignMiddle, 30.0},
        {{"quarter"}, true, TexHorzAlignRight, TexVertAlignTop, 90.0},
        {{"{unclosed"}, true, TexHorzAlignLeft, TexVertAlignBaseline, 0.0},  // falls back to plain text
        {{"plain {text}"}, false, TexHorzAlignCenter, TexVertAlignBaseline, 0.0},
        {{}, true, TexHorzAlignLeft, TexVertAlignBaseline, 0.0},
    };
    for (const Case& c : cases) {
        std::vector<S> lines;
        for (const char* l : c.lines) lines.push_back(lit<C>(l));
        SCOPED_TRACE(::testing::Message()
                     << c.lines.size() << " lines, angle " << c.angle << ", h " << c.h << ", v " << c.v);
        Tex<C> separate;
        const TexRect expected = separate.extent(lines, c.interpret, c.h, c.v, c.angle);
        // Read between the two calls, so it is the value the extent call left and not one written
        // by the package call.
        const bool expectedFallback = separate.fallback;
        const PackageResult<C> expectedPackage =
            separate.package(lines, c.interpret, c.h, c.v, c.angle, {5.0, 7.0, 0.0});

        Tex<C> together;
        const C* const* pointers = together.keep(lines);
        const TexReal_point3 anchor{5.0, 7.0, 0.0};
        TexPackageTemplate<C, S>* package = nullptr;
        // Starts with arbitrary equal values so that a field the call forgets to write is likely
        // to show up as a mismatch.
        TexRect extent{7, 7, 7, 7};
        const int status = together.parser->CreateQVTexPackageAndExtent(
            pointers, static_cast<int>(lines.size()), c.interpret, &together.metrics, &together.font, c.h, c.v,
            &together.fallback, c.angle, &anchor, &package, &extent);
        // Copied before the package is destroyed; the comparisons below work on the copies.
        const std::vector<Node<C>> nodes = Tex<C>::copy(package);
        together.parser->DestroyQVTexPackage(package);

        EXPECT_EQ(extent.top, expected.top);
        EXPECT_EQ(extent.left, expected.left);
        EXPECT_EQ(extent.bottom, expected.bottom);
        EXPECT_EQ(extent.right, expected.right);
        EXPECT_EQ(together.fallback, expectedFallback);
        EXPECT_EQ(status, expectedPackage.status);
        // Stops here on a different count, since the loop indexes both lists with the same i.
        ASSERT_EQ(nodes.size(), expectedPackage.nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].text, expectedPackage.nodes[i].text) << i;
            EXPECT_EQ(nodes[i].x, expectedPackage.nodes[i].x) << i;
            EXPECT_EQ(nodes[i].y, expectedPackage.nodes[i].y) << i;
        }
    }
}

// Without metrics the call fails: no package, -1 in every field of the
// extent; a null extent is allowed.
TYPED_TEST(PackageTest, PackageAndExtentFailure) {
    using C = TypeParam;
    using S = std::basic_string<C>;
    Tex<C> tex;
    const std::vector<S> lines{lit<C>("a")};
    const C* const* pointers = tex.keep(lines);
    const TexReal_point3 anchor{0.0, 0.0, 0.0};
    TexPackageTemplate<C, S>* package = nullptr;
    // Values other than -1, so the checks below prove that the failing call wrote all four fields.
    TexRect extent{7, 7, 7, 7};
    EXPECT_EQ(
        tex.parser->CreateQVTexPackageAndExtent(pointers, 1, true, nullptr, &tex.font, TexHorzAlignLeft,
                                                TexVertAlignBaseline, &tex.fallback, 0.0, &anchor, &package, &extent),
        -1);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(extent.top, -1);
    EXPECT_EQ(extent.left, -1);
    EXPECT_EQ(extent.bottom, -1);
    EXPECT_EQ(extent.right, -1);
    // The same parser is used again after the failure, now with metrics, and must deliver a
    // package although no extent is wanted.
    EXPECT_GE(
        tex.parser->CreateQVTexPackageAndExtent(pointers, 1, true, &tex.metrics, &tex.font, TexHorzAlignLeft,
                                                TexVertAlignBaseline, &tex.fallback, 0.0, &anchor, &package, nullptr),
        0);
    ASSERT_NE(package, nullptr);
    tex.parser->DestroyQVTexPackage(package);
}

}  // namespace
}  // namespace qvtex::test
