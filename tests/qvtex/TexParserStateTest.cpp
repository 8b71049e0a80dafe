// The engine state's group stack (five records inside the state, deeper ones
// allocated while open), the position hand-over between groups, the choice of
// line tables, and what a pass allocates.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qvtex/QVTexParser.h"
#include "qvtex/TexParserState.hh"
#include "support/PlainStrUtil.hh"
#include "support/RecordingWarner.hh"
#include "support/ScriptedMetrics.hh"
#include "support/TexHarness.hh"

// The test program's global operator new counts allocations (defined once,
// here); tests take the difference around the code they examine.
namespace {
// Both totals only ever grow, so a test reads one before and after a step and subtracts. Relaxed
// ordering is enough because nothing else is published through the counters; the operations only
// have to be atomic.
std::atomic<long> gAllocations{0};
std::atomic<long> gReleases{0};
// Counts the request before malloc runs, so a failed one is included. A size of 0 becomes 1
// because malloc(0) may return null, which would be mistaken here for exhausted memory, while
// operator new must return a usable pointer or throw.
void* countedAllocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Deleting null is legal and matches no allocation, so it is left out of the count; otherwise
// releases could exceed allocations and the balance checks would fail.
void countedRelease(void* p) {
    if (p != nullptr) gReleases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

// Replacements must stand at global scope, outside the namespaces. The array and sized forms are
// replaced too, so whichever form a new or delete expression selects, memory from malloc goes back
// to free and each pair adds one to both counters.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }

namespace qvtex {
namespace {

using State = TexParserState<char, std::string>;

// The tests set fields of the state directly and call single steps on it, so each rule is checked
// without laying out a label.
class TexParserStateTest : public ::testing::Test {
  protected:
    test::PlainStrUtil<char> util;
    test::RecordingWarner<char> warner;
    test::ScriptedMetrics<char> metrics;
    // Declared after util and warner because it is built with their addresses; members are
    // constructed in declaration order and destroyed in reverse, so both outlive it. The metrics
    // are handed to each call instead.
    State state{&util, &warner, false};

    // Half-open range test: the address one past the last inline record already counts as outside.
    bool insideState(const TexGroup<char>* g) const {
        return g >= &state.groupStack.groups[0] && g < &state.groupStack.groups[kTexInlineGroups];
    }
};

TEST_F(TexParserStateTest, FiveGroupsInsideTheStateDeeperOnesAllocated) {
    state.pass.validating = true;  // no metrics needed
    // Remembers each record's address so that the checks after the loop can tell whether later
    // pushes moved or replaced an open group.
    const TexGroup<char>* opened[8];
    for (int depth = 1; depth <= 8; ++depth) {
        // Read before the push, since pushGroup makes the new group current and this one must
        // become its parent.
        const TexGroup<char>* parent = state.groupStack.current;
        state.pushGroup(nullptr, 1, TexGroupPlain);
        opened[depth - 1] = state.groupStack.current;
        ASSERT_EQ(state.groupStack.depth, depth);
        EXPECT_EQ(state.groupStack.current->parent, parent);
        EXPECT_EQ(state.groupStack.current->weight, TexFontWeightNormal);
        if (depth <= kTexInlineGroups) {
            EXPECT_EQ(state.groupStack.current, &state.groupStack.groups[depth - 1]);
        } else {
            EXPECT_FALSE(insideState(state.groupStack.current)) << depth;
        }
    }
    // Open groups keep their identity: every parent link still leads outwards.
    for (int depth = 8; depth > 1; --depth) EXPECT_EQ(opened[depth - 1]->parent, opened[depth - 2]);

    // Closing retraces the same addresses innermost first, from the allocated records at depths 8
    // to 6 back into the inline ones at 5 to 1.
    for (int depth = 8; depth >= 1; --depth) {
        ASSERT_EQ(state.groupStack.current, opened[depth - 1]);
        state.popGroup(nullptr);
        EXPECT_EQ(state.groupStack.depth, depth - 1);
    }
    EXPECT_EQ(state.groupStack.current, nullptr);
    EXPECT_TRUE(warner.warnings.empty());
}

TEST_F(TexParserStateTest, ColourIsInheritedInEveryModeAndStartsClear) {
    state.pass.validating = true;
    state.pushGroup(nullptr, 1, TexGroupPlain);
    EXPECT_FALSE(state.groupStack.current->hasColor);
    // Quarters are exact in binary floating point, so the copies can be compared with EXPECT_EQ.
    // Three different values also expose swapped components.
    state.groupStack.current->red = 0.25;
    state.groupStack.current->green = 0.5;
    state.groupStack.current->blue = 0.75;
    state.groupStack.current->hasColor = true;
    // Six pushes on top of the first give depth 7, so the colour has to be copied through the five
    // inline records and into two allocated ones.
    for (int i = 0; i < 6; ++i) state.pushGroup(nullptr, 0, TexGroupSuperscript);
    EXPECT_TRUE(state.groupStack.current->hasColor);
    EXPECT_EQ(state.groupStack.current->red, 0.25);
    EXPECT_EQ(state.groupStack.current->green, 0.5);
    EXPECT_EQ(state.groupStack.current->blue, 0.75);
    EXPECT_EQ(state.groupStack.current->braced, 0);
    EXPECT_EQ(state.groupStack.current->kind, TexGroupSuperscript);
    state.popAllGroups(nullptr);
    EXPECT_EQ(state.groupStack.depth, 0);
}

TEST_F(TexParserStateTest, ClosingWithNoGroupOpenWarns) {
    // Cleared first, so the 1 expected below can only have been set by popGroup. Even a close that
    // finds no group asks for the font to be selected again, and the depth stays at 0 instead of
    // going negative.
    state.scan.fontChanged = 0;
    state.popGroup(nullptr);
    ASSERT_EQ(warner.warnings.size(), 1u);
    EXPECT_EQ(warner.warnings[0].kind, test::WarnKind::Message);
    EXPECT_EQ(warner.warnings[0].message, "Unable to interpret TeX string");
    EXPECT_EQ(state.scan.fontChanged, 1);
    EXPECT_EQ(state.groupStack.depth, 0);
}

// Positions a new group takes from its parent, and what it hands back.
TEST_F(TexParserStateTest, GroupPositionsFollowTheirKind) {
    // Needed by pushGroup, which derives the script offset from the metrics and the inherited
    // point size.
    metrics.pixelsPerPoint = 2.0;
    struct Case {
        TexGroupKind kind;
        int32_t penX, baseline;                      // the new group's start
        int32_t parentSubX, parentSupX, parentPenX;  // the parent after the close
    };
    // Parent: pen 30, subscript x 40, superscript x 50, baselines 0 / 10 / -10,
    // 10 points: h = trunc(2 * 10) / 2 = 10. The child ends at pen 45.
    const Case cases[] = {
        {TexGroupSubscript, 40, 10, 45, 50, 45},
        {TexGroupSuperscript, 50, -10, 40, 45, 45},
        {TexGroupPlain, 30, 0, 45, 45, 45},
    };
    // Each round opens a parent and a child and closes both, so the next case starts from an empty
    // stack.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        state.pushGroup(&metrics, 1, TexGroupPlain);
        // This reference stays valid across the child's push and pop because open groups do not
        // move.
        TexGroup<char>& parent = *state.groupStack.current;
        parent.penX = 30;
        parent.subscriptX = 40;
        parent.superscriptX = 50;
        parent.baseline = 0;
        parent.subscriptBaseline = 10;
        parent.superscriptBaseline = -10;
        parent.pointSize = 10.0;
        // Level and size must reach the child unchanged, even for the script kinds: pushGroup
        // places a script but does not shrink it.
        parent.scriptLevel = 2;
        parent.weight = TexFontWeightBold;
        parent.angle = TexFontAngleItalic;
        std::snprintf(parent.fontName, sizeof(parent.fontName), "%s", "Parent");

        state.pushGroup(&metrics, 0, c.kind);
        const TexGroup<char>& child = *state.groupStack.current;
        // The child's pen and both script positions start at the same x, so a script that opens
        // the child sits at its left edge. Its script baselines lie 10 either side of its own: a
        // superscript child at -10 gets 0 and -20.
        EXPECT_EQ(child.penX, c.penX);
        EXPECT_EQ(child.subscriptX, c.penX);
        EXPECT_EQ(child.superscriptX, c.penX);
        EXPECT_EQ(child.baseline, c.baseline);
        EXPECT_EQ(child.subscriptBaseline, c.baseline + 10);
        EXPECT_EQ(child.superscriptBaseline, c.baseline - 10);
        EXPECT_EQ(child.scriptLevel, 2);
        EXPECT_EQ(child.pointSize, 10.0);
        EXPECT_EQ(child.weight, TexFontWeightBold);
        EXPECT_EQ(child.angle, TexFontAngleItalic);
        EXPECT_STREQ(child.fontName, "Parent");

        // The superscript child started at 50 and ends at 45, so the parent's superscriptX goes
        // back to 45 while its subscriptX stays 40. A plain child sets both. The pen takes the
        // larger of 30 and 45 in each case.
        state.groupStack.current->penX = 45;
        state.popGroup(&metrics);
        EXPECT_EQ(parent.subscriptX, c.parentSubX);
        EXPECT_EQ(parent.superscriptX, c.parentSupX);
        EXPECT_EQ(parent.penX, c.parentPenX);
        state.popGroup(&metrics);
        ASSERT_EQ(state.groupStack.depth, 0);
    }
}

// On closing, the parent's pen becomes the maximum of its own and the child's, max(80, 20) = 80,
// whereas the script positions are simply assigned the child's 20. Scripts therefore attach to
// where the group ended, and following text stays clear of its widest part.
TEST_F(TexParserStateTest, PenNeverMovesBackWhenAGroupCloses) {
    state.pushGroup(&metrics, 1, TexGroupPlain);
    state.groupStack.current->penX = 80;
    state.pushGroup(&metrics, 1, TexGroupPlain);
    state.groupStack.current->penX = 20;  // e.g. after a line break inside the group
    state.popGroup(&metrics);
    EXPECT_EQ(state.groupStack.current->penX, 80);
    EXPECT_EQ(state.groupStack.current->subscriptX, 20);
    EXPECT_EQ(state.groupStack.current->superscriptX, 20);
    state.popGroup(&metrics);
}

TEST_F(TexParserStateTest, LineTablesInsideForUpTo25LinesAllocatedBeyond) {
    // 25 is the inclusive limit: the tables are still the arrays inside the state and nothing is
    // held on the heap.
    state.chooseLineTables(25);
    EXPECT_EQ(state.lines.widths, state.lines.inlineWidths);
    EXPECT_EQ(state.lines.heights, state.lines.inlineHeights);
    EXPECT_EQ(state.lines.baselines, state.lines.inlineBaselines);
    EXPECT_EQ(state.lines.heapTables, nullptr);

    // One line more switches to three tables of 26 entries laid end to end: widths from 0, heights
    // from 26, baselines from 52. The write to baselines[25] is thus entry 77 of 78.
    state.chooseLineTables(26);
    ASSERT_NE(state.lines.heapTables, nullptr);
    EXPECT_NE(state.lines.widths, state.lines.inlineWidths);
    EXPECT_EQ(state.lines.heights, state.lines.widths + 26);
    EXPECT_EQ(state.lines.baselines, state.lines.heights + 26);
    state.lines.baselines[25] = 7;  // the last entry is inside the allocation (checked by ASan)

    // Going back to a small count must also reset heapTables to null, not just redirect the three
    // pointers.
    state.chooseLineTables(3);
    EXPECT_EQ(state.lines.widths, state.lines.inlineWidths);
    EXPECT_EQ(state.lines.heapTables, nullptr);
}

TEST_F(TexParserStateTest, LineTableReadsOutsideTheLastPassGiveZero) {
    // The readers are bounded by this count, not by the capacity of 25. Index 2 lies inside the
    // inline array but outside the pass, so it reads as 0 instead of whatever the array holds.
    state.chooseLineTables(2);
    state.lines.widths[0] = 11;
    state.lines.widths[1] = 22;
    state.lines.baselines[1] = 33;
    EXPECT_EQ(state.lineWidthAt(1), 22);
    EXPECT_EQ(state.lineBaselineAt(1), 33);
    EXPECT_EQ(state.lineWidthAt(2), 0);
    EXPECT_EQ(state.lineWidthAt(-1), 0);
}

// Every label that falls back to plain text is reported exactly once, also
// when a script sign's failure left the groups balanced by a later line.
TEST_F(TexParserStateTest, EveryFallbackIsReportedOnce) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<test::Warning<char>> warnings;
        bool fallback;
    };
    // Messages about structure quote the whole label with its lines joined by a newline, while an
    // unknown command is quoted alone. The second line "x" offers a token that could complete a
    // script left waiting by the first. The last row is the valid counterpart: no warning, no
    // fallback.
    const Case cases[] = {
        {{"a^^b", "x"}, {test::detailWarning<char>("incomplete command", "a^^b\nx")}, true},
        {{"a_\\bf", "x"}, {test::detailWarning<char>("incomplete command", "a_\\bf\nx")}, true},
        {{"a^}", "x"}, {test::detailWarning<char>("incomplete command", "a^}\nx")}, true},
        {{"a^^b"}, {test::detailWarning<char>("incomplete command", "a^^b")}, true},
        {{"\\foo", "x"}, {test::textWarning<char>("\\foo")}, true},
        {{"a}", "x"}, {test::detailWarning<char>("unmatched '}'", "a}\nx")}, true},
        {{"a^2", "x"}, {}, false},
    };
    FontInfo font;
    font.setName("Base");
    font.setSize(10.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        // The state and the warner are shared by the rows, so old warnings are dropped here and
        // the depth is checked at the end of each round.
        warner.warnings.clear();
        std::vector<const char*> lines;
        // These pointers borrow the characters of c.lines, which outlives the call.
        for (const std::string& l : c.lines) lines.push_back(l.c_str());
        bool fallback = false;
        state.pass.measuring = true;
        EXPECT_EQ(state.layoutStrings(&metrics, lines.data(), static_cast<int>(lines.size()), true, &font,
                                      TexHorzAlignLeft, &fallback),
                  c.fallback ? 1 : 0);
        // Compares number and order as well as content, so a fallback reported twice fails too.
        EXPECT_EQ(warner.warnings, c.warnings);
        EXPECT_EQ(fallback, c.fallback);
        EXPECT_EQ(state.groupStack.depth, 0);
    }
}

TEST(TexParserStateFlags, SymbolModeFromConstruction) {
    struct Case {
        bool useTexFonts;
        bool narrowUnicode, wideUnicode;
    };
    // Unicode symbols are chosen only when the engine is wide and TeX fonts are off; the narrow
    // engine never uses them in either row.
    const Case cases[] = {{true, false, false}, {false, false, true}};
    for (const Case& c : cases) {
        TexParserState<char, std::string> narrow(nullptr, nullptr, c.useTexFonts);
        TexParserState<char16_t, std::u16string> wide(nullptr, nullptr, c.useTexFonts);
        EXPECT_EQ(narrow.settings.useTexFonts, c.useTexFonts);
        EXPECT_EQ(wide.settings.useTexFonts, c.useTexFonts);
        EXPECT_EQ(narrow.settings.useUnicodeSymbols, c.narrowUnicode);
        EXPECT_EQ(wide.settings.useUnicodeSymbols, c.wideUnicode);
        EXPECT_EQ(narrow.settings.hintMultiplier, 1);
        EXPECT_FALSE(narrow.settings.measureWholeWords);
    }
}

// Works in place and allocates nothing, so the counts in the tests below are not blurred by the
// string helper.
template <class C>
class QuietStrUtil : public TexStrUtilTemplate<C, std::basic_string<C>> {
  public:
    C* prepareText(C* text) override { return text; }
    // The loop stops at the terminator before comparing it, so a search for 0 gives null, as does
    // a character that is absent.
    C* findChar(C* text, int32_t ch) override {
        for (; *text != 0; ++text) {
            if (*text == ch) return text;
        }
        return nullptr;
    }
    int32_t isSpace(int32_t ch) override { return ch == ' '; }
};

template <class C>
class TexPassAllocations : public ::testing::Test {
  protected:
    using S = std::basic_string<C>;
    QuietStrUtil<C> util;
    test::RecordingWarner<C> warner;
    test::FixedMetrics<C> metrics;  // records nothing, so only the engine's allocations count
    FontInfoTemplate<C, S> font;
    QVTexParserTemplate<C, S> parser{&util, &warner, true};
    std::vector<S> lines;
    // Points into the strings of lines. Short strings keep their characters inside the string
    // object, so changing lines invalidates these pointers; label() refills both together.
    std::vector<const C*> pointers;
    bool fallback = false;

    // Its own allocations fall outside the measured window, because extentCost() reads the
    // counters later.
    void label(const std::vector<std::string>& text) {
        lines = test::linesOf<C>(text);
        pointers.clear();
        for (const S& l : lines) pointers.push_back(l.c_str());
    }
    // Allocations and releases made by one extent call.
    std::pair<long, long> extentCost() {
        TexRect rect;
        // Read directly before the call and again directly after it, so that only the engine's
        // work lies between.
        const long a = gAllocations, r = gReleases;
        parser.GetQVTexExtent(&metrics, pointers.data(), static_cast<int>(pointers.size()), true, &font,
                              TexHorzAlignCenter, TexVertAlignMiddle, &fallback, 30.0, &rect);
        return {gAllocations - a, gReleases - r};
    }
};

using CharTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(TexPassAllocations, CharTypes);

TYPED_TEST(TexPassAllocations, TypicalLabelMeasuresWithoutAllocating) {
    this->font.setName(test::lit<TypeParam>("Base"));
    this->font.setSize(10.0);
    // 25 lines, nesting up to five groups, symbols, scripts, commands.
    std::vector<std::string> text(23, "x^{2}_3 \\alpha {\\bf b \\color{red} c} \\int");
    // Reaches the inline limit exactly: the outermost group, three braces and the superscript make
    // five. Together with the 25 strings, the most the inline line tables take, this is the
    // largest label expected to cost nothing.
    text.push_back("{{{x^{2}}}} \\fontsize{12}\\fontname{Courier}z");
    text.push_back("a\\newline b");
    this->label(text);
    this->extentCost();  // first use of the host's code page tables
    for (bool wholeWords : {false, true}) {
        this->parser.SetMeasureWholeWords(wholeWords);
        EXPECT_EQ(this->extentCost(), std::make_pair(0L, 0L)) << wholeWords;
    }
    // Guards the meaning of the zeros above: a label that had fallen back to plain text would open
    // none of these groups.
    EXPECT_FALSE(this->fallback);
    EXPECT_TRUE(this->warner.warnings.empty());
}

TYPED_TEST(TexPassAllocations, SixthGroupIsAllocatedAndReleased) {
    this->font.setName(test::lit<TypeParam>("Base"));
    this->font.setSize(10.0);
    this->label({"{{{{{x}}}}}"});  // the outermost group and five braces
    this->extentCost();
    // Six groups are one more than the inline five, hence one allocation, released before the call
    // returns. The warm-up call does not spare it, so deep records are not kept for the next pass.
    // Seven groups below cost two.
    EXPECT_EQ(this->extentCost(), std::make_pair(1L, 1L));
    this->label({"{{{{{{x}}}}}}"});
    EXPECT_EQ(this->extentCost(), std::make_pair(2L, 2L));
    EXPECT_TRUE(this->warner.warnings.empty());
}

TEST(TexPassAllocationsNarrow, BuildingAllocatesOnlyNodesTextsAndFonts) {
    QuietStrUtil<char> util;
    test::RecordingWarner<char> warner;
    test::FixedMetrics<char> metrics;
    FontInfo font;
    font.setName("Base");
    font.setSize(10.0);
    QVTexParser parser(&util, &warner, false);
    const char* lines[] = {"a^2 {\\bf b} \\alpha", "plain"};
    bool fallback = false;
    TexReal_point3 anchor{5.0, 5.0, 0.0};
    TexPackage* package = nullptr;
    // Builds and destroys once beforehand, so that one-time allocations on first use stay out of
    // the count.
    parser.CreateQVTexPackageForDrawing(lines, 2, true, &metrics, &font, TexHorzAlignLeft, TexVertAlignBaseline,
                                        &fallback, 0.0, &anchor, &package);
    parser.DestroyQVTexPackage(package);

    const long before = gAllocations;
    ASSERT_EQ(parser.CreateQVTexPackageForDrawing(lines, 2, true, &metrics, &font, TexHorzAlignLeft,
                                                  TexVertAlignBaseline, &fallback, 0.0, &anchor, &package),
              0);
    // Taken before the nodes are counted and checked, so only the build is included.
    const long made = gAllocations - before;
    long nodes = 0;
    for (TexPackage* p = package; p != nullptr; p = p->next) ++nodes;
    // "a", "2", " ", "b", " ", alpha in Symbol, "plain": each a node, its own
    // text and its font record (short names need no storage of their own).
    EXPECT_EQ(nodes, 7);
    // Seven nodes with three allocations each make 21; a temporary buffer used while building
    // would raise the total even if it were freed again.
    EXPECT_EQ(made, 3 * nodes);
    const long released = gReleases;
    parser.DestroyQVTexPackage(package);
    // Destroying the head must release the whole list, texts and font records included: the same
    // 21 blocks.
    EXPECT_EQ(gReleases - released, made);
}

}  // namespace
}  // namespace qvtex
