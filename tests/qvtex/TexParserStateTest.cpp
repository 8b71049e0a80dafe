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
// Running totals for the whole program, never reset. Their constant initialisation means
// allocations made by other static objects before main are already counted correctly.
std::atomic<long> gAllocations{0};
std::atomic<long> gReleases{0};
// Counts the request before calling malloc, so a failed request is counted too. malloc(0) may
// return null, which would look like a failure here, so a zero size is raised to 1.
void* countedAllocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Deleting null is legal and releases nothing, so it is left out of the count. Otherwise the
// releases could exceed the allocations and the tests that compare the two would fail.
void countedRelease(void* p) {
    if (p != nullptr) gReleases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

// The replaced forms of new and delete belong together: memory from malloc must go back through
// free, so dropping one of the deletes could pair the wrong functions or lose counts.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
// A compiler may call the sized forms when it knows the object's size. The size is ignored,
// because free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }

namespace qvtex {
namespace {

using State = TexParserState<char, std::string>;

// The state receives the addresses of util and warner, so both are declared before it: they are
// constructed first and destroyed last. Keep that order when adding members.
class TexParserStateTest : public ::testing::Test {
  protected:
    test::PlainStrUtil<char> util;
    test::RecordingWarner<char> warner;
    test::ScriptedMetrics<char> metrics;
    State state{&util, &warner, false};

    // Tests the half-open range that starts at the first inline record and spans kTexInlineGroups
    // records, which relies on those records lying next to each other.
    bool insideState(const TexGroup<char>* g) const {
        return g >= state.groups.inlineRecord(0) && g < state.groups.inlineRecord(0) + kTexInlineGroups;
    }
};

// Opens eight groups, so depths 1 to 5 must use the inline records in order and depths 6 to 8 must
// lie outside the state, then closes them again in reverse.
TEST_F(TexParserStateTest, FiveGroupsInsideTheStateDeeperOnesAllocated) {
    state.pass.validating = true;  // no metrics needed
    const TexGroup<char>* opened[8];
    for (int depth = 1; depth <= 8; ++depth) {
        // Read before the push, since afterwards current() is the new group. At depth 1 this is
        // null, so the outermost group must have a null parent.
        const TexGroup<char>* parent = state.groups.current();
        state.scanner.pushGroup(nullptr, 1, TexGroupPlain);
        opened[depth - 1] = state.groups.current();
        ASSERT_EQ(state.groups.depth(), depth);
        EXPECT_EQ(state.groups.current()->parent, parent);
        EXPECT_EQ(state.groups.current()->weight, TexFontWeightNormal);
        if (depth <= kTexInlineGroups) {
            EXPECT_EQ(state.groups.current(), state.groups.inlineRecord(depth - 1));
        } else {
            EXPECT_FALSE(insideState(state.groups.current())) << depth;
        }
    }
    // Open groups keep their identity: every parent link still leads outwards.
    for (int depth = 8; depth > 1; --depth) EXPECT_EQ(opened[depth - 1]->parent, opened[depth - 2]);

    for (int depth = 8; depth >= 1; --depth) {
        // Checked before each close: popping must uncover exactly the record that was current at
        // this depth on the way in, including at the step from allocated records back to inline
        // ones.
        ASSERT_EQ(state.groups.current(), opened[depth - 1]);
        state.scanner.popGroup(nullptr);
        EXPECT_EQ(state.groups.depth(), depth - 1);
    }
    EXPECT_EQ(state.groups.current(), nullptr);
    EXPECT_TRUE(warner.warnings.empty());
}

// The outer group and six scripts make seven levels, so the colour must survive being handed from
// the fifth, inline record to the sixth, allocated one.
TEST_F(TexParserStateTest, ColourIsInheritedInEveryModeAndStartsClear) {
    state.pass.validating = true;
    state.scanner.pushGroup(nullptr, 1, TexGroupPlain);
    EXPECT_FALSE(state.groups.current()->hasColor);
    // These fractions have exact binary forms, so the comparisons below can demand equality
    // without a tolerance.
    state.groups.current()->red = 0.25;
    state.groups.current()->green = 0.5;
    state.groups.current()->blue = 0.75;
    state.groups.current()->hasColor = true;
    for (int i = 0; i < 6; ++i) state.scanner.pushGroup(nullptr, 0, TexGroupSuperscript);
    EXPECT_TRUE(state.groups.current()->hasColor);
    EXPECT_EQ(state.groups.current()->red, 0.25);
    EXPECT_EQ(state.groups.current()->green, 0.5);
    EXPECT_EQ(state.groups.current()->blue, 0.75);
    // Unlike the colour, braced and kind come from the arguments of the group's own push: the
    // outer group was opened with 1 and plain, yet the innermost reports 0 and superscript.
    EXPECT_EQ(state.groups.current()->braced, 0);
    EXPECT_EQ(state.groups.current()->kind, TexGroupSuperscript);
    state.scanner.popAllGroups(nullptr);
    EXPECT_EQ(state.groups.depth(), 0);
}

TEST_F(TexParserStateTest, ClosingWithNoGroupOpenWarns) {
    // Fixes the starting value, so that the 1 seen after the failed close is known to come from
    // that close.
    ASSERT_EQ(state.runs.fontChanged(), 0);
    state.scanner.popGroup(nullptr);
    // An assertion rather than an expectation, because the next lines index the first warning and
    // must not run on an empty list.
    ASSERT_EQ(warner.warnings.size(), 1u);
    EXPECT_EQ(warner.warnings[0].kind, test::WarnKind::Message);
    EXPECT_EQ(warner.warnings[0].message, "Unable to interpret TeX string");
    EXPECT_EQ(state.runs.fontChanged(), 1);
    EXPECT_EQ(state.groups.depth(), 0);
}

// Positions a new group takes from its parent, and what it hands back.
TEST_F(TexParserStateTest, GroupPositionsFollowTheirKind) {
    metrics.pixelsPerPoint = 2.0;
    struct Case {
        TexGroupKind kind;
        int32_t penX, baseline;                      // the new group's start
        // A closing script moves only its own start in the parent, while a plain group moves both.
        // The superscript case shows that this is an assignment and not a maximum: the child ends
        // at 45, so superscript x goes from 50 back to 45. The pen rises from 30 to 45 in each
        // case.
        int32_t parentSubX, parentSupX, parentPenX;  // the parent after the close
    };
    // Parent: pen 30, subscript x 40, superscript x 50, baselines 0 / 10 / -10,
    // 10 points: h = trunc(2 * 10) / 2 = 10. The child ends at pen 45.
    const Case cases[] = {
        {TexGroupSubscript, 40, 10, 45, 50, 45},
        {TexGroupSuperscript, 50, -10, 40, 45, 45},
        {TexGroupPlain, 30, 0, 45, 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        state.scanner.pushGroup(&metrics, 1, TexGroupPlain);
        // This reference is used again after the child has been opened and closed, which works
        // because an open group's record stays in place.
        TexGroup<char>& parent = *state.groups.current();
        parent.penX = 30;
        parent.subscriptX = 40;
        parent.superscriptX = 50;
        parent.baseline = 0;
        parent.subscriptBaseline = 10;
        parent.superscriptBaseline = -10;
        // The size must be set before the child is opened, because the child's script baselines
        // are worked out from it during that push.
        parent.pointSize = 10.0;
        parent.scriptLevel = 2;
        parent.weight = TexFontWeightBold;
        parent.angle = TexFontAngleItalic;
        std::snprintf(parent.fontName, sizeof(parent.fontName), "%s", "Parent");

        state.scanner.pushGroup(&metrics, 0, c.kind);
        const TexGroup<char>& child = *state.groups.current();
        EXPECT_EQ(child.penX, c.penX);
        EXPECT_EQ(child.subscriptX, c.penX);
        EXPECT_EQ(child.superscriptX, c.penX);
        EXPECT_EQ(child.baseline, c.baseline);
        // The offset is applied to the child's own baseline: a subscript at 10 gets script
        // baselines 20 and 0, a superscript at -10 gets 0 and -20.
        EXPECT_EQ(child.subscriptBaseline, c.baseline + 10);
        EXPECT_EQ(child.superscriptBaseline, c.baseline - 10);
        // Level and size pass through unchanged even for the script kinds, so pushGroup alone does
        // not shrink a script.
        EXPECT_EQ(child.scriptLevel, 2);
        EXPECT_EQ(child.pointSize, 10.0);
        EXPECT_EQ(child.weight, TexFontWeightBold);
        EXPECT_EQ(child.angle, TexFontAngleItalic);
        EXPECT_STREQ(child.fontName, "Parent");

        state.groups.current()->penX = 45;
        state.scanner.popGroup(&metrics);
        EXPECT_EQ(parent.subscriptX, c.parentSubX);
        EXPECT_EQ(parent.superscriptX, c.parentSupX);
        EXPECT_EQ(parent.penX, c.parentPenX);
        // Closes the parent as well, so the next case starts from an empty stack in the shared
        // state.
        state.scanner.popGroup(&metrics);
        ASSERT_EQ(state.groups.depth(), 0);
    }
}

// The parent's pen takes the larger of the two positions, max(80, 20) = 80, while both script
// starts take the child's end, 20, even though it lies further left.
TEST_F(TexParserStateTest, PenNeverMovesBackWhenAGroupCloses) {
    state.scanner.pushGroup(&metrics, 1, TexGroupPlain);
    state.groups.current()->penX = 80;
    state.scanner.pushGroup(&metrics, 1, TexGroupPlain);
    state.groups.current()->penX = 20;  // e.g. after a line break inside the group
    state.scanner.popGroup(&metrics);
    EXPECT_EQ(state.groups.current()->penX, 80);
    EXPECT_EQ(state.groups.current()->subscriptX, 20);
    EXPECT_EQ(state.groups.current()->superscriptX, 20);
    state.scanner.popGroup(&metrics);
}

TEST_F(TexParserStateTest, LineTablesInsideForUpTo25LinesAllocatedBeyond) {
    struct Case {
        int count;
        bool allocated;
    };
    // The order matters, since one state serves the three cases: 25 is the last count that fits
    // inside, 26 the first that does not, and 3 shows that a small block after a large one reports
    // inside tables again.
    const Case cases[] = {{25, false}, {26, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        state.lines.beginPlainBlock(&metrics, c.count);
        EXPECT_EQ(state.lines.tablesAllocated(), c.allocated);
        // Every entry is inside its table (the last one checked by ASan).
        for (int i = 0; i < c.count; ++i) state.lines.recordPlainLine(i, 100 + i);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(state.lines.widthAt(i), 100 + i);
        // The index just past the block must read as zero whatever earlier passes stored. With 3
        // lines, index 3 was given 103 by the 25-line pass, and that old value must not show
        // through.
        EXPECT_EQ(state.lines.widthAt(c.count), 0);
    }
}

TEST_F(TexParserStateTest, LineTableReadsOutsideTheLastPassGiveZero) {
    // Plain lines: the first 12 + 3 high, the next 18 (the line spacing).
    state.lines.beginPlainBlock(&metrics, 2);
    state.lines.recordPlainLine(0, 11);
    state.lines.recordPlainLine(1, 22);
    EXPECT_EQ(state.lines.widthAt(1), 22);
    // The first baseline is the ascent, 12, and the second lies one line spacing lower, 12 + 18 =
    // 30.
    EXPECT_EQ(state.lines.baselineAt(0), 12);
    EXPECT_EQ(state.lines.baselineAt(1), 30);
    EXPECT_EQ(state.lines.widthAt(2), 0);
    // The lower bound is guarded as well as the upper one, so a negative index also gives zero.
    EXPECT_EQ(state.lines.widthAt(-1), 0);
    EXPECT_EQ(state.lines.baselineAt(2), 0);
}

// Every label that falls back to plain text is reported exactly once, also
// when a script sign's failure left the groups balanced by a later line.
TEST_F(TexParserStateTest, EveryFallbackIsReportedOnce) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<test::Warning<char>> warnings;
        bool fallback;
    };
    // An incomplete command or unmatched brace is reported with the whole label, its lines joined
    // by a newline, while an unknown command is reported by its own text. The last case is the
    // control: a valid script gives no warning and no fallback.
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
        // The warner is shared by the cases, so earlier warnings would otherwise be compared with
        // this case's list.
        warner.warnings.clear();
        std::vector<const char*> lines;
        for (const std::string& l : c.lines) lines.push_back(l.c_str());
        bool fallback = false;
        // The test calls layoutStrings directly instead of going through a parser, so it chooses
        // the pass itself before each call.
        state.pass.measuring = true;
        EXPECT_EQ(state.layout.layoutStrings(&metrics, lines.data(), static_cast<int>(lines.size()), true, &font,
                                             TexHorzAlignLeft, &fallback),
                  c.fallback ? 1 : 0);
        EXPECT_EQ(warner.warnings, c.warnings);
        EXPECT_EQ(fallback, c.fallback);
        // Even after an error in the middle of a script no group may stay open, since the next
        // case lays out its label with the same state.
        EXPECT_EQ(state.groups.depth(), 0);
    }
}

TEST(TexParserStateFlags, SymbolModeFromConstruction) {
    struct Case {
        bool useTexFonts;
        bool narrowUnicode, wideUnicode;
    };
    // Unicode symbols need both a wide character type and TeX fonts switched off, so only the wide
    // state in the second case has them on.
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

// A string helper that neither allocates nor records, so its calls add nothing to the counts taken
// around a pass.
template <class C>
class QuietStrUtil : public TexStrUtilTemplate<C, std::basic_string<C>> {
  public:
    C* prepareText(C* text) override { return text; }
    // The loop stops at the terminator before comparing it, so a character that does not occur,
    // and a search for 0 itself, both give null.
    C* findChar(C* text, int32_t ch) override {
        for (; *text != 0; ++text) {
            if (*text == ch) return text;
        }
        return nullptr;
    }
    int32_t isSpace(int32_t ch) override { return ch == ' '; }
};

// Measures what one extent call allocates, for both character types. label() must come first,
// because extentCost() passes on the pointers it prepared.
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
    std::vector<const C*> pointers;
    bool fallback = false;

    // The pointers refer to text owned by lines, so they are rebuilt whenever lines is replaced.
    // Doing it here also keeps the vectors' own allocations out of the measured call.
    void label(const std::vector<std::string>& text) {
        lines = test::linesOf<C>(text);
        pointers.clear();
        for (const S& l : lines) pointers.push_back(l.c_str());
    }
    // Allocations and releases made by one extent call.
    std::pair<long, long> extentCost() {
        TexRect rect;
        // Both counters are read right before the call and again right after it. Anything that
        // allocates must stay outside this stretch, or it would be charged to the engine.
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
    // The deepest nesting in the label: the outermost group, three braces and the script's group
    // make 1 + 3 + 1 = 5, which just fits the inline records. With the next line the label also
    // reaches the 25 lines the inside tables hold.
    text.push_back("{{{x^{2}}}} \\fontsize{12}\\fontname{Courier}z");
    text.push_back("a\\newline b");
    this->label(text);
    this->extentCost();  // first use of the host's code page tables
    for (bool wholeWords : {false, true}) {
        this->parser.SetMeasureWholeWords(wholeWords);
        EXPECT_EQ(this->extentCost(), std::make_pair(0L, 0L)) << wholeWords;
    }
    // Guards the zero counts above: a label that had fallen back to plain text would not have
    // exercised the groups, symbols and commands.
    EXPECT_FALSE(this->fallback);
    EXPECT_TRUE(this->warner.warnings.empty());
}

TYPED_TEST(TexPassAllocations, SixthGroupIsAllocatedAndReleased) {
    this->font.setName(test::lit<TypeParam>("Base"));
    this->font.setSize(10.0);
    this->label({"{{{{{x}}}}}"});  // the outermost group and five braces
    this->extentCost();
    // Six open groups exceed the five inline records by one, which costs one allocation, and its
    // release falls within the same call, so nothing is kept for later.
    EXPECT_EQ(this->extentCost(), std::make_pair(1L, 1L));
    this->label({"{{{{{{x}}}}}}"});
    // One more brace makes seven groups and so two allocated records: each record beyond the fifth
    // is a separate allocation.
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
    parser.CreateQVTexPackageForDrawing(lines, 2, true, &metrics, &font, TexHorzAlignLeft, TexVertAlignBaseline,
                                        &fallback, 0.0, &anchor, &package);
    // The first package is only a warm-up, so that one-time allocations are not counted below. It
    // is destroyed here because the next call stores a new package in the same pointer.
    parser.DestroyQVTexPackage(package);

    const long before = gAllocations;
    ASSERT_EQ(parser.CreateQVTexPackageForDrawing(lines, 2, true, &metrics, &font, TexHorzAlignLeft,
                                                  TexVertAlignBaseline, &fallback, 0.0, &anchor, &package),
              0);
    // Taken straight after the build, before the checks below can allocate anything themselves.
    const long made = gAllocations - before;
    long nodes = 0;
    for (TexPackage* p = package; p != nullptr; p = p->next) ++nodes;
    // "a", "2", " ", "b", " ", alpha in Symbol, "plain": each a node, its own
    // text and its font record (short names need no storage of their own).
    EXPECT_EQ(nodes, 7);
    // Three allocations for each of the 7 nodes make 21, so any extra allocation by the building
    // pass itself would break the equality.
    EXPECT_EQ(made, 3 * nodes);
    const long released = gReleases;
    parser.DestroyQVTexPackage(package);
    // Destroying the package must release the same 21 blocks, which shows that the nodes, their
    // texts and their font records all go with it.
    EXPECT_EQ(gReleases - released, made);
}

}  // namespace
}  // namespace qvtex
