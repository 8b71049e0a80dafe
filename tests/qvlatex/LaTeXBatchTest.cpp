// Many labels at once: parseBatch against parse, label by label.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/DVIParser.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/LaTeXParser.h"
#include "qvlatex/MyFileOpener.h"
#include "qvlatex/support/EngineScratch.hh"
#include "qvlatex/support/FreshText.hh"

namespace qvlatex {
namespace {

using test::fresh;

// Frees through a temporary parser, not the one that made the DVI, so a DVI may outlive its
// parser. unique_ptr skips the deleter for null, so failed labels need no special case.
struct DestroyDVI {
    void operator()(DVI* dvi) const { LaTeXParser().destroyDVI(dvi); }
};
using OwnedDVI = std::unique_ptr<DVI, DestroyDVI>;

// What a DVI draws, with fonts named rather than numbered: a batch run
// numbers fonts as they come in the run.
class DrawnSink : public NullDVICallbacks {
  public:
    // The font number serves only as a key here. With name "cmr10" and s 655360, a later
    // setFont(k) records "font cmr10@655360" whatever k was, so runs that number the same font
    // differently still compare equal.
    void makeFont(const char* name, int k, int s, int) override {
        names_[k] = std::string(name) + "@" + std::to_string(s);
    }
    void setFont(int k) override { events.push_back("font " + names_[k]); }
    void drawChar(int h, int v, unsigned char c) override { add("char", h, v, c); }
    void drawWideChar(int h, int v, unsigned int c) override { add("wide", h, v, static_cast<int>(c)); }
    void drawRule(int h, int v, int a, int b) override {
        // add takes a single trailing number, so b is appended to the entry just pushed: h 1, v 2,
        // a 3, b 4 gives "rule 1 2 3 4".
        add("rule", h, v, a);
        events.back() += " " + std::to_string(b);
    }
    void doSpecial(const unsigned char* bytes, int length) override {
        // The length is passed explicitly because the bytes of a special need not end in a zero.
        events.push_back("special " + std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
    }
    std::vector<std::string> events;

  private:
    void add(const char* what, int h, int v, int n) {
        events.push_back(std::string(what) + " " + std::to_string(h) + " " + std::to_string(v) + " " +
                         std::to_string(n));
    }
    std::map<int, std::string> names_;
};

std::vector<std::string> drawn(const DVI& dvi) {
    DrawnSink sink;
    DVIParser(sink).process(dvi);
    return sink.events;
}

struct Batch {
    std::vector<OwnedDVI> dvis;
    std::vector<LaTeXFailure> failures;
    int made = 0;
    unsigned long runs = 0;
};

// Runs parseBatch over texts, one single-string label each, centred as in parseOne so that both
// ask for the same typesetting. The vectors in the result are indexed like texts.
Batch batch(const std::vector<std::string>& texts) {
    std::vector<const unsigned char*> strings;
    for (const std::string& t : texts) strings.push_back(reinterpret_cast<const unsigned char*>(t.c_str()));
    std::vector<LaTeXLabel> labels;
    // Each label keeps the address of an element of strings, so strings must be complete before
    // this loop and must not grow afterwards. The characters themselves still belong to texts.
    for (const unsigned char*& s : strings) labels.push_back({&s, 1, HAlignCenter});
    std::vector<DVI*> outs(texts.size(), reinterpret_cast<DVI*>(&strings));  // must be overwritten
    Batch result;
    result.failures.resize(texts.size());
    // The engine's run count carries on from test to test, so only the difference belongs to this
    // batch.
    const unsigned long before = host::TexEngine::runCount();
    result.made = LaTeXParser().parseBatch(labels.data(), int(labels.size()), outs.data(), result.failures.data());
    result.runs = host::TexEngine::runCount() - before;
    // Ownership passes to the result here, with a null entry kept for a label that failed, so that
    // indexes still match.
    for (DVI* dvi : outs) result.dvis.emplace_back(dvi);
    return result;
}

OwnedDVI parseOne(const std::string& text, LaTeXFailure* failure = nullptr) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser parser;
    parser.parse(strings, 1, &out, HAlignCenter);
    // The reason is read from the same parser object that ran parse, before it goes out of scope.
    if (failure != nullptr) *failure = parser.lastFailure();
    return OwnedDVI(out);
}

class LaTeXBatchTest : public test::EngineScratchTest {
  protected:
    // Room for an ordinary run on a loaded machine under a sanitizer; the
    // endless loop below costs it once.
    LaTeXBatchTest() : EngineScratchTest({"batch", std::chrono::seconds(5), true}) {}
};

TEST_F(LaTeXBatchTest, EachLabelGetsTheDviParseGives) {
    const std::vector<std::string> texts = {
        fresh("$x$"),
        fresh("\\bf x $y^{2}$ \\it z"),
        fresh("$\\mathbb{R}^n \\xrightarrow{f} \\mathfrak{g}$ \\S\\textcelsius"),
        fresh("\\Large $\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$"),
        fresh("$\\displaystyle \\sum_{i=1}^n i$ \\tiny \\pounds"),
        fresh("$x$"),
    };
    Batch b = batch(texts);
    EXPECT_EQ(b.made, int(texts.size()));
    EXPECT_EQ(b.runs, 1u);
    std::vector<std::vector<std::string>> fromBatch;
    std::vector<TexRect> boxes;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(b.dvis[i]) << texts[i];
        EXPECT_EQ(b.failures[i].kind, LaTeXNoFailure) << texts[i];
        fromBatch.push_back(drawn(*b.dvis[i]));
        boxes.push_back(LaTeXParser().getExtents(*b.dvis[i]));
    }
    // The batch cached them: parse hands out the same DVI without a run.
    const unsigned long runs = host::TexEngine::runCount();
    for (size_t i = 0; i < texts.size(); ++i) {
        const OwnedDVI cached = parseOne(texts[i]);
        ASSERT_TRUE(cached);
        EXPECT_EQ(drawn(*cached), fromBatch[i]) << texts[i];
    }
    EXPECT_EQ(host::TexEngine::runCount(), runs);
    // A run of each label alone draws the same and gives the same box.
    DVIRegistry::instance().clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        LaTeXFailure failure;
        const OwnedDVI alone = parseOne(texts[i], &failure);
        ASSERT_TRUE(alone) << texts[i] << ": " << failure.message;
        EXPECT_EQ(drawn(*alone), fromBatch[i]) << texts[i];
        const TexRect box = LaTeXParser().getExtents(*alone);
        EXPECT_EQ(box.top, boxes[i].top) << texts[i];
        EXPECT_EQ(box.bottom, boxes[i].bottom) << texts[i];
        EXPECT_EQ(box.right, boxes[i].right) << texts[i];
    }
}

TEST_F(LaTeXBatchTest, BadLabelFailsAloneAsParseFailsIt) {
    struct Case {
        const char* label;
        std::string text;
        LaTeXFailureKind kind;
    };
    const Case cases[] = {
        {"undefined command", "$x + \\foo$", LaTeXTexError},
        {"runaway argument", "\\textbf{a\\par}", LaTeXTexError},
        {"shell escape", "\\immediate\\write18{true}", LaTeXShellEscape},
        {"file outside the tree", "\\input{/etc/passwd}", LaTeXFileAccess},
        {"endless loop", "\\def\\a{\\a}\\a", LaTeXTimeLimit},
        {"TeX capacity", "\\def\\a{\\a x}\\a", LaTeXMemoryLimit},
        {"byte above 126", "caf\xc3\xa9", LaTeXRefusedText},
    };
    // The bad label has good ones on both sides, so the test sees whether a failure spoils those
    // before it or those after it. 29 of 30 must succeed.
    constexpr size_t kLabels = 30, kBad = 6;  // label 7 of 30
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> texts;
        for (size_t i = 0; i < kLabels; ++i) texts.push_back(fresh("$a_{" + std::to_string(i) + "}$"));
        texts[kBad] = fresh(c.text);
        const Batch b = batch(texts);
        EXPECT_EQ(b.made, int(kLabels - 1));
        for (size_t i = 0; i < kLabels; ++i) EXPECT_EQ(bool(b.dvis[i]), i != kBad) << i;
        EXPECT_EQ(b.failures[kBad].kind, c.kind) << b.failures[kBad].message;
        // The endless loop costs one run's time limit, not one per label.
        if (c.kind == LaTeXTimeLimit) {
            EXPECT_LE(b.runs, 2u);
        }
        // Cached as a failure, with the reason parse would have given.
        const unsigned long runs = host::TexEngine::runCount();
        LaTeXFailure again;
        // The text is the very string used in the batch, not passed through fresh again, since a
        // new serial would miss the cache and start a run.
        EXPECT_FALSE(parseOne(texts[kBad], &again));
        EXPECT_EQ(host::TexEngine::runCount(), runs);
        EXPECT_EQ(again.kind, b.failures[kBad].kind);
        EXPECT_EQ(again.message, b.failures[kBad].message);
    }
    LaTeXFailure alone;
    EXPECT_FALSE(parseOne(fresh("$x + \\foo$"), &alone));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(alone.message.rfind("! Undefined control sequence.", 0), 0u) << alone.message;
}

TEST_F(LaTeXBatchTest, NoLabelReachesTheLabelsAfterIt) {
    // Typeset in one group after the other, the first label would reach the
    // second, which alone fails.
    struct Case {
        const char* first;
        const char* second;
    };
    // The cases leave behind a global definition, an open group or environment, a new register, a
    // name built by \csname, or an open conditional. Each second label is valid only if that
    // survives.
    const Case cases[] = {
        {"\\gdef\\batchleak{X}x", "\\batchleak"},
        {"\\begingroup\\def\\batchleak{X}x", "\\batchleak"},
        {"\\def\\batchleak{X}\\begin{center}x", "\\batchleak"},
        {"\\newcount\\batchleak x", "\\batchleak"},
        {"\\expandafter\\def\\csname batchleak\\endcsname{X}x", "\\batchleak"},
        {"\\ifnum1=1 x", "y\\fi"},
    };
    for (const Case& c : cases) {
        // Only labels two and three are checked. The first may fail by itself, as an unclosed
        // group or conditional can, and the third shows that a batch recovers after the failure.
        const Batch b = batch({fresh(c.first), fresh(c.second), fresh("$y$")});
        EXPECT_FALSE(b.dvis[1]) << c.first;
        EXPECT_EQ(b.failures[1].kind, LaTeXTexError) << c.first;
        EXPECT_TRUE(b.dvis[2]) << c.first;
    }
}

TEST_F(LaTeXBatchTest, ManyLabelsAndMuchTextAreSplitIntoBoundedRuns) {
    struct Case {
        size_t labels;
        size_t textLength;
        unsigned long maxRuns;
    };
    // The first case is bounded by the number of labels, the second by the amount of text. 200
    // labels in at most 4 runs means 50 or more per run on average; 100 labels of 1100 characters
    // are 110,000 characters in at most 5. Even with the kern, each stays under the 1140-character
    // body limit.
    const Case cases[] = {{200, 10, 4}, {100, 1100, 5}};
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.labels; ++i) texts.push_back(fresh(std::string(c.textLength, 'x')));
        const Batch b = batch(texts);
        EXPECT_EQ(b.made, int(c.labels)) << c.labels;
        EXPECT_GT(b.runs, 1u) << c.labels;
        EXPECT_LE(b.runs, c.maxRuns) << c.labels;
    }
}

TEST_F(LaTeXBatchTest, RunsSideBySideLoseNoLabelOfAnother) {
    // Three runs go at once (more labels than two runs take, shared evenly);
    // a label that stops one run fails alone, and every other label of every
    // run, before and after it, gets the DVI parse gives, in its own place.
    struct Case {
        const char* label;
        std::vector<size_t> bad;
    };
    const size_t count = 2 * kMaxLabelsPerRun + 10, per = (count + 2) / 3;
    const Case cases[] = {
        {"none", {}},
        {"first label of the second run", {per}},
        {"in the first and the last run", {3, 2 * per + 1}},
        {"last label of each run", {per - 1, 2 * per - 1, count - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) texts.push_back(fresh("$b_{" + std::to_string(i) + "}^{2}$"));
        for (size_t i : c.bad) texts[i] = fresh("$x + \\foo" + std::to_string(i) + "$");
        const Batch b = batch(texts);
        EXPECT_EQ(b.made, int(count - c.bad.size()));
        for (size_t i = 0; i < count; ++i) {
            const bool bad = std::find(c.bad.begin(), c.bad.end(), i) != c.bad.end();
            ASSERT_EQ(bool(b.dvis[i]), !bad) << i << ": " << b.failures[i].message;
            if (bad) {
                EXPECT_EQ(b.failures[i].kind, LaTeXTexError) << i;
                EXPECT_EQ(b.failures[i].message.rfind("! Undefined control sequence.", 0), 0u) << i;
            } else {
                EXPECT_EQ(b.failures[i].kind, LaTeXNoFailure) << i;
            }
        }
        // Each good label against a run of its own, at the runs' edges and
        // next to the bad ones.
        std::vector<size_t> looked = {0, per - 2, per + 1, 2 * per, count - 2};
        for (size_t i : c.bad) looked.push_back(i == 0 ? 1 : i - 1);
        std::vector<std::vector<std::string>> fromBatch;
        for (size_t i : looked) fromBatch.push_back(b.dvis[i] ? drawn(*b.dvis[i]) : std::vector<std::string>{});
        DVIRegistry::instance().clear();
        for (size_t k = 0; k < looked.size(); ++k) {
            if (!b.dvis[looked[k]]) continue;
            LaTeXFailure failure;
            const OwnedDVI alone = parseOne(texts[looked[k]], &failure);
            ASSERT_TRUE(alone) << looked[k] << ": " << failure.message;
            EXPECT_EQ(drawn(*alone), fromBatch[k]) << looked[k];
        }
    }
}

TEST_F(LaTeXBatchTest, ABatchStartsNoEngineAheadAndOneFormulaAtATimeStillDoes) {
    // Even a pool that starts at the first run is not started by a batch:
    // it sends all it has at once, so engines started for it would only
    // wait for the exit.
    const qvgraphics::test::EngineSettingsScope fromFirst([](host::TexEngineSettings& s) {
        s.poolFromFirstRun = true;
        s.poolSize = 2;
    });
    const auto runOne = [](const std::string& body) {
        std::istringstream source(buildLaTeXDocument(body));
        MyFileOpener opener;
        host::TexEngine engine(source, false, opener);
        EXPECT_TRUE(engine.run()) << engine.failure().message;
        return engine.servedByPool();
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 70; ++i) texts.push_back(fresh("$c_{" + std::to_string(i) + "}$"));
    texts.push_back(fresh("\\gdef\\q{x}\\q"));  // one that runs alone
    const Batch b = batch(texts);
    EXPECT_EQ(b.made, int(texts.size()));
    EXPECT_GE(b.runs, 3u);
    // Nothing waits or is being started: the next formula runs fresh, and
    // (the pool starting at the first run) it starts the pool, which serves
    // the one after it.
    EXPECT_FALSE(runOne(fresh("$d$")));
    EXPECT_TRUE(runOne(fresh("$e$")));
}

// Each call lacks one thing, the labels, the outs or a positive count, and must report that no DVI
// was made.
TEST_F(LaTeXBatchTest, NullLabelsOrOutsTouchNothing) {
    DVI* out = nullptr;
    LaTeXLabel label{nullptr, 0, HAlignLeft};
    EXPECT_EQ(LaTeXParser().parseBatch(nullptr, 1, &out), 0);
    EXPECT_EQ(LaTeXParser().parseBatch(&label, 1, nullptr), 0);
    EXPECT_EQ(LaTeXParser().parseBatch(&label, 0, &out), 0);
}

}  // namespace
}  // namespace qvlatex
