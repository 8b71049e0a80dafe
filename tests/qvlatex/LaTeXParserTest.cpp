/*
 * Checks how LaTeXParser turns strings into a DVI, reads a DVI's box back and answers repeated
 * requests from the cache without a new engine run. Many tests go through render, which parses
 * with a new parser and returns the DVI in an owning pointer, and then compare runs() and cached()
 * with values taken just before. Both counts outlast a test, so a test that relies on a cache miss
 * needs a formula that no other test has rendered. Tests that change the engine settings, the
 * install path or the cache's byte budget put the old values back before they end, because later
 * tests share them.
 */
#include "qvlatex/LaTeXParser.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/installation.h"
#include "host/texEngine.h"
#include "qvlatex/DVIParser.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/support/DviWriter.hh"
#include "qvlatex/support/RecordingCallbacks.hh"
#include "qvlatex/support/RectBox.hh"
#include "qvlatex/support/TestData.hh"

namespace qvlatex {
namespace {

using test::Box;
using test::DviWriter;
using test::RecordingCallbacks;
using test::SampleBox;

// A Box lists top, left, bottom, right, with the top negative above the baseline. The qualified
// test::boxOf converts the rectangle getExtents returns; the local boxOf below builds the expected
// box from TeX's three numbers instead.
Box extentsOf(const DVI& dvi) { return test::boxOf(LaTeXParser().getExtents(dvi)); }

// The box TeX reports as width, height and depth, as getExtents gives it.
Box boxOf(int32_t width, int32_t height, int32_t depth) { return {-height, 0, depth, width < 2 ? 2 : width}; }

// Frees a DVI handed out by parse.
struct DestroyDVI {
    // The parser that frees the DVI is not the one that made it, so these tests also rely on a DVI
    // not being tied to its parser object.
    void operator()(DVI* dvi) const { LaTeXParser().destroyDVI(dvi); }
};
using OwnedDVI = std::unique_ptr<DVI, DestroyDVI>;

// What one parse call gave: result is 1 with a DVI, or 0 with a null one. The DVI is freed with
// the struct, so a pointer taken from it must not outlive it.
struct Rendered {
    int result;
    OwnedDVI dvi;
};

// Renders the strings (a null entry stays a null pointer); *out starts as a
// pointer that must be overwritten.
Rendered render(const std::vector<const char*>& strings, HAlign align = HAlignCenter) {
    std::vector<const unsigned char*> pointers;
    for (const char* s : strings) pointers.push_back(reinterpret_cast<const unsigned char*>(s));
    // Null is a valid outcome of a refused or failed parse, so only the address of a real object
    // can show that parse left *out unwritten.
    DVI sentinel;
    DVI* out = &sentinel;
    const int result = LaTeXParser().parse(pointers.data(), int(pointers.size()), &out, align);
    EXPECT_NE(out, &sentinel);
    return {result, OwnedDVI(out)};
}

// Engine runs so far in the whole program, not in one test; only differences between two readings
// mean anything.
unsigned long runs() { return host::TexEngine::runCount(); }
size_t cached() { return DVIRegistry::instance().size(); }

// Lists the callbacks in the order the parser makes them, so two DVIs can be compared by what they
// draw.
std::vector<std::string> eventsOf(const DVI& dvi) {
    RecordingCallbacks sink;
    DVIParser(sink).process(dvi);
    return sink.events;
}

TEST(LaTeXParserTest, GetExtentsReadsTheBoxOfRealFiles) {
    const std::vector<SampleBox> samples = test::sampleBoxes();
    // Without samples the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(samples.empty());
    for (const SampleBox& s : samples)
        EXPECT_EQ(extentsOf(*test::loadDvi(s.name + ".dvi")), boxOf(s.width, s.height, s.depth)) << s.name;
}

// A bounds special gives width, height and depth in that order, and a later one replaces an
// earlier one.
TEST(LaTeXParserTest, GetExtentsTakesTheLastBoundsSpecial) {
    struct Case {
        const char* label;
        DviWriter dvi;
        Box expected;
    };
    // One point is 65536 units, so 10.0pt5.0pt2.0pt gives top -5 * 65536 = -327680, bottom 2 *
    // 65536 = 131072 and right 655360. With no bounds special the box is all zeros: the minimum
    // width of 2 does not apply there.
    const Case cases[] = {
        {"empty data", DviWriter(), {0, 0, 0, 0}},
        {"no special", DviWriter().pre().bop().setChar(65).eop().post(), {0, 0, 0, 0}},
        {"another special", DviWriter().pre().bop().xxx(1, "header=x.pro").eop().post(), {0, 0, 0, 0}},
        {"one bounds special",
         DviWriter().pre().bop().xxx(1, "bounds: 10.0pt5.0pt2.0pt").eop().post(),
         {-327680, 0, 131072, 655360}},
        {"the second wins",
         DviWriter()
             .pre()
             .bop()
             .xxx(1, "bounds: 10.0pt5.0pt2.0pt")
             .xxx(1, "bounds: 1.0pt2.0pt3.0pt")
             .xxx(1, "other")
             .eop()
             .post(),
         {-131072, 0, 196608, 65536}},
        {"after post nothing is read",
         DviWriter().pre().bop().xxx(1, "bounds: 10.0pt5.0pt2.0pt").eop().post().xxx(1, "bounds: 1pt1pt1pt"),
         {-327680, 0, 131072, 655360}},
    };
    for (const Case& c : cases) EXPECT_EQ(extentsOf(*c.dvi.dvi()), c.expected) << c.label;
}

// Null is ignored and a DVI freed: the sanitizer builds fail it on a bad
// free or, at the program's exit, on a DVI left unfreed.
TEST(LaTeXParserTest, DestroyDviAcceptsNull) {
    LaTeXParser parser;
    parser.destroyDVI(nullptr);
    parser.destroyDVI(new DVI);
}

// The formula is rendered nowhere else, so an unchanged run count means the call was refused, not
// answered from the cache.
TEST(LaTeXParserTest, NullOutRendersNothing) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>("$n_{0}$")};
    const unsigned long before = runs();
    EXPECT_EQ(LaTeXParser().parse(strings, 1, nullptr, HAlignLeft), 0);
    EXPECT_EQ(runs(), before);
}

// Refused input returns 0 with *out null and touches neither the engine nor
// the cache, so a cached entry is still found afterwards.
TEST(LaTeXParserTest, RefusedInputTouchesNeitherEngineNorCache) {
    // Puts the entry in the cache that the end of the test looks up again.
    ASSERT_EQ(render({"$r_{1}$"}).result, 1);
    // A 1141-character body makes a 1301-character document, so the text around the body takes
    // 160. A body of 1140 gives 1300, which LongestDocumentIsRendered shows is still accepted. The
    // second string has that length too, but its added empty line brings in the stack's wrapping
    // and pushes it over. The cases keep pointers into both strings, which must therefore outlive
    // them.
    const std::string body1141(1140, 'x');  // with the leading space: 1141
    const std::string body1140(1139, 'x');
    const struct {
        const char* label;
        std::vector<const char*> strings;
    } cases[] = {
        {"byte 0xE9", {"caf\xe9"}},
        {"DEL in a second line", {"a", "b\x7f"}},
        {"1301-character document", {body1141.c_str()}},
        {"over the limit by wrapping", {body1140.c_str(), ""}},
    };
    for (const auto& c : cases) {
        const unsigned long runsBefore = runs();
        const size_t cachedBefore = cached();
        const Rendered r = render(c.strings);
        EXPECT_EQ(r.result, 0) << c.label;
        EXPECT_EQ(r.dvi, nullptr) << c.label;
        EXPECT_EQ(runs(), runsBefore) << c.label;
        EXPECT_EQ(cached(), cachedBefore) << c.label;
    }
    const unsigned long runsBefore = runs();
    // Success without a new run proves that the refused requests did not push this entry out.
    EXPECT_EQ(render({"$r_{1}$"}).result, 1);
    EXPECT_EQ(runs(), runsBefore);
}

// The accepted side of the length limit: 1139 letters and the leading space make a body of 1140.
TEST(LaTeXParserTest, LongestDocumentIsRendered) {
    const std::string body1140(1139, 'y');
    const unsigned long before = runs();
    const Rendered r = render({body1140.c_str()});
    EXPECT_EQ(r.result, 1);
    ASSERT_NE(r.dvi, nullptr);
    EXPECT_EQ(runs(), before + 1);
    // More than one point for each of the 1139 letters: they stand on a single line, not broken
    // into a paragraph.
    EXPECT_GT(extentsOf(*r.dvi).right, 1139 * 65536);
}

// The box of each formula as TeX reported it in a direct run over the
// installation's tree (tests/data/make-tree-boxes).
TEST(LaTeXParserTest, RendersRealFormulasToTheBoxTeXReports) {
    const struct {
        const char* name;
        std::vector<const char*> strings;
        HAlign align;
    } cases[] = {
        {"fraction", {"$\\frac{a+b}{c}$"}, HAlignCenter},
        {"integral", {"$$\\int_0^1 x^2\\,dx$$"}, HAlignLeft},
        {"centerstack", {"$x+y$", "a longer line"}, HAlignCenter},
        {"rightstack", {"$x+y$", "a longer line"}, HAlignRight},
        {"leftstack", {"$x+y$", "a longer line"}, HAlignLeft},
        {"sqrt", {"$\\sqrt{x^2+1}$"}, HAlignCenter},
    };
    // Keyed by the case names, so each name in the table above needs a line in tree-boxes.txt.
    std::map<std::string, SampleBox> expected;
    for (const SampleBox& box : test::sampleBoxes("tree-boxes.txt")) expected[box.name] = box;
    for (const auto& c : cases) {
        // Must come before the lookup with [], which would insert an empty box for a missing name
        // and blame the wrong thing.
        ASSERT_EQ(expected.count(c.name), 1u) << c.name;
        const SampleBox& box = expected[c.name];
        const Rendered r = render(c.strings, c.align);
        ASSERT_EQ(r.result, 1) << c.name;
        ASSERT_NE(r.dvi, nullptr) << c.name;
        EXPECT_EQ(extentsOf(*r.dvi), boxOf(box.width, box.height, box.depth)) << c.name;
    }
}

TEST(LaTeXParserTest, EqualRequestsRunTheEngineOnce) {
    const unsigned long before = runs();
    const Rendered first = render({"$e^{i\\pi}+1=0$"}, HAlignLeft);
    const Rendered second = render({"$e^{i\\pi}+1=0$"}, HAlignLeft);
    EXPECT_EQ(runs(), before + 1);
    ASSERT_EQ(first.result, 1);
    ASSERT_EQ(second.result, 1);
    // Both results are still alive here, so different addresses prove separate objects and
    // separate buffers: each caller can free its own copy.
    EXPECT_NE(first.dvi.get(), second.dvi.get());
    EXPECT_NE(first.dvi->getData(), second.dvi->getData());
    ASSERT_EQ(first.dvi->getLength(), second.dvi->getLength());
    // Built with explicit lengths, since DVI bytes may include zeros that would end a C string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.dvi->getData()), first.dvi->getLength()),
              std::string(reinterpret_cast<char*>(second.dvi->getData()), second.dvi->getLength()));
}

// A single line has nothing to be aligned against, so the alignment, even a value outside the
// enumeration such as 7, must not split the cache entry.
TEST(LaTeXParserTest, OneStringSharesOneEntryAcrossAlignments) {
    const unsigned long runsBefore = runs();
    const size_t cachedBefore = cached();
    for (int align : {int(HAlignLeft), int(HAlignCenter), int(HAlignRight), 7})
        EXPECT_EQ(render({"$s_{2}$"}, static_cast<HAlign>(align)).result, 1) << align;
    EXPECT_EQ(runs(), runsBefore + 1);
    EXPECT_EQ(cached(), cachedBefore + 1);
}

TEST(LaTeXParserTest, TwoStringsWithDifferentAlignmentsAreDifferentEntries) {
    const unsigned long runsBefore = runs();
    const size_t cachedBefore = cached();
    for (int align : {int(HAlignLeft), int(HAlignCenter), int(HAlignRight)})
        EXPECT_EQ(render({"$t_{3}$", "$t_{33}$"}, static_cast<HAlign>(align)).result, 1) << align;
    // Any other value is the centred stack again.
    EXPECT_EQ(render({"$t_{3}$", "$t_{33}$"}, static_cast<HAlign>(9)).result, 1);
    // Four requests but three runs: the value 9 finds the entry of HAlignCenter.
    EXPECT_EQ(runs(), runsBefore + 3);
    EXPECT_EQ(cached(), cachedBefore + 3);
}

TEST(LaTeXParserTest, NullStringsAreEmptyLines) {
    const Rendered r = render({"$u_{4}$", nullptr}, HAlignLeft);
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.dvi, nullptr);
}

// What TeX rejects, and what the sandbox refuses, fails, is cached as a
// failure, and leaves nothing behind.
TEST(LaTeXParserTest, FailedRunsAreCachedAsFailures) {
    const std::filesystem::path mark = std::filesystem::temp_directory_path() / "qvlatex-write18-mark";
    // A mark left by an earlier run would make the final check fail although no command was
    // executed.
    std::filesystem::remove(mark);
    const std::string write18 = "\\immediate\\write18{touch " + mark.string() + "}";
    const char* const inputs[] = {
        "\\undefinedcommand",
        "$x^$",
        write18.c_str(),
        "\\input{/etc/passwd}",
        "\\immediate\\openout1=qvlatex-out.tex \\immediate\\write1{x}\\immediate\\closeout1",
    };
    // The first request must cost one run and the second none, so a failure is remembered just as
    // a success is.
    for (const char* input : inputs) {
        const unsigned long before = runs();
        const Rendered first = render({input});
        EXPECT_EQ(first.result, 0) << input;
        EXPECT_EQ(first.dvi, nullptr) << input;
        EXPECT_EQ(runs(), before + 1) << input;
        const Rendered again = render({input});
        EXPECT_EQ(again.result, 0) << input;
        EXPECT_EQ(again.dvi, nullptr) << input;
        EXPECT_EQ(runs(), before + 1) << input;
    }
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// The macro expands to itself without using more memory, so nothing but the time limit ends the
// run.
TEST(LaTeXParserTest, EndlessLoopFailsAndIsCached) {
    const host::TexEngineSettings settings = host::texEngineSettings();
    host::TexEngineSettings quick = settings;
    quick.timeLimit = std::chrono::milliseconds(1500);
    host::setTexEngineSettings(quick);
    const unsigned long before = runs();
    const Rendered first = render({"\\def\\a{\\a}\\a"});
    // Read right after its render, and through a new parser object: the failure is not stored in
    // the parser that met it.
    const LaTeXFailure firstFailure = LaTeXParser().lastFailure();
    const Rendered again = render({"\\def\\a{\\a}\\a"});
    const LaTeXFailure againFailure = LaTeXParser().lastFailure();
    host::setTexEngineSettings(settings);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(firstFailure.kind, LaTeXTimeLimit) << firstFailure.message;
    EXPECT_EQ(again.result, 0);
    // Answered from the cache, with the first run's reason.
    EXPECT_EQ(againFailure.kind, LaTeXTimeLimit);
    EXPECT_EQ(againFailure.message, firstFailure.message);
    EXPECT_EQ(runs(), before + 1);
}

// Past 10000 entries the next miss empties the cache before adding its own.
TEST(LaTeXParserTest, FlushEmptiesTheCacheBeforeStoring) {
    DVIRegistry& registry = DVIRegistry::instance();
    const struct {
        size_t entries;
        const char* formula;
        size_t after;
    } cases[] = {{10000, "$f_{10000}$", 10001}, {10001, "$f_{10001}$", 1}};
    for (const auto& c : cases) {
        // Counts up to a size, not a number of fillers, because earlier tests have left entries.
        // In the first case the registry is filled to 10000 and the miss makes 10001, not yet past
        // the limit. The second case then starts at 10001, adds no filler, and its miss empties
        // the cache and leaves 1. The formula in each filler key keeps the keys of the two cases
        // apart.
        for (size_t i = 0; registry.size() < c.entries; ++i)
            registry.store("filler " + std::to_string(i) + c.formula, nullptr);
        ASSERT_EQ(registry.size(), c.entries);
        EXPECT_EQ(render({c.formula}).result, 1) << c.entries;
        EXPECT_EQ(registry.size(), c.after) << c.entries;
    }
}

// A DVI larger than the cache's largest share is handed to the caller but
// not kept: the same request runs the engine again.
TEST(LaTeXParserTest, OversizeDviIsReturnedButNotCached) {
    DVIRegistry& registry = DVIRegistry::instance();
    const size_t budget = registry.byteBudget();
    // The largest entry allowed is the budget divided by kLargestEntryShare, here just
    // kEntryOverhead, which leaves no room for a DVI's bytes.
    registry.setByteBudget(DVIRegistry::kLargestEntryShare * DVIRegistry::kEntryOverhead);
    // Taken after the budget shrinks, so that entries the change itself may drop are not counted
    // against the two renders.
    const size_t cachedBefore = cached();
    const unsigned long runsBefore = runs();
    const Rendered first = render({"$o_{1}$"});
    const Rendered again = render({"$o_{1}$"});
    // Restored ahead of the ASSERT lines, which leave the test at once when they fail.
    registry.setByteBudget(budget);
    ASSERT_EQ(first.result, 1);
    ASSERT_NE(first.dvi, nullptr);
    EXPECT_GT(first.dvi->getLength(), 0u);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(runs(), runsBefore + 2);
    EXPECT_EQ(cached(), cachedBefore);
}

TEST(LaTeXParserTest, EngineExceptionsPropagateAndCacheNothing) {
    const std::u16string root = host::getInstallPath();
    const host::TexEngineSettings settings = host::texEngineSettings();
    host::TexEngineSettings noProgram = settings;
    noProgram.program = "/nonexistent/qvlatex-pdftex";
    const struct {
        const char* label;
        std::u16string root;
        host::TexEngineSettings settings;
    } cases[] = {
        {"missing installation tree", u"/nonexistent/qvlatex-installation", settings},
        {"missing engine program", root, noProgram},
    };
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>("$g_{5}$")};
    for (const auto& c : cases) {
        host::setInstallPath(c.root);
        host::setTexEngineSettings(c.settings);
        DVI sentinel;
        DVI* out = &sentinel;
        // EXPECT_THROW catches the exception, so the two restoring calls below are reached in
        // either case.
        EXPECT_THROW(LaTeXParser().parse(strings, 1, &out, HAlignLeft), std::runtime_error) << c.label;
        host::setInstallPath(root);
        host::setTexEngineSettings(settings);
        // parse must clear *out before it reaches the engine, so a caller that catches the
        // exception holds no stale pointer.
        EXPECT_EQ(out, nullptr) << c.label;
    }
    // The lock was released and no failure was remembered.
    const unsigned long before = runs();
    // A failure cached by either throw would give 0 here, and without a run.
    EXPECT_EQ(render({"$g_{5}$"}).result, 1);
    EXPECT_EQ(runs(), before + 1);
}

// Eight threads render equal and distinct formulas at once; every result is
// the DVI a lone render of the same formula gives.
TEST(LaTeXParserTest, EightThreadsRenderAtOnce) {
    const std::vector<std::string> formulas = {"$\\frac{p}{q}$", "$\\sum_{k=1}^n k$",      "$\\sqrt[3]{z}$",
                                               "$a^2+b^2=c^2$",  "$\\alpha\\beta\\gamma$", "$x_{1}+x_{2}$"};
    // Filled before any thread starts and only read afterwards, so the threads need no lock for
    // it.
    std::vector<std::vector<std::string>> expected;
    for (const std::string& f : formulas) {
        const Rendered r = render({f.c_str()});
        ASSERT_EQ(r.result, 1) << f;
        expected.push_back(eventsOf(*r.dvi));
    }
    // Every digit has the same box, so each thread's own formula has this one.
    const Rendered ownReference = render({"$m_{9,9}$"});
    ASSERT_EQ(ownReference.result, 1);
    const Box ownBox = extentsOf(*ownReference.dvi);
    constexpr int kThreads = 8, kRounds = 4;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while threads run; the rest is
        // captured by reference and lives until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Half the requests are shared by all threads, the others are the thread's own.
                const std::string own = "$m_{" + std::to_string(t) + "," + std::to_string(i) + "}$";
                // Rounds 0 and 2 are shared, 1 and 3 the thread's own. Thread 7 in round 2 takes
                // formula (7 + 2) % 6 = 3, and in round 3 it renders its own $m_{7,3}$.
                const bool shared = i % 2 == 0;
                const std::string& formula = shared ? formulas[(t + i) % formulas.size()] : own;
                const Rendered r = render({formula.c_str()});
                // The null test comes first, since both comparisons below dereference the DVI.
                if (r.result != 1 || r.dvi == nullptr)
                    ++wrong;
                else if (shared ? eventsOf(*r.dvi) != expected[(t + i) % formulas.size()]
                                : !(extentsOf(*r.dvi) == ownBox))
                    ++wrong;
            }
        });
    }
    // All threads must be joined before the count is read and before the vector is destroyed, as
    // destroying a running std::thread ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qvlatex
