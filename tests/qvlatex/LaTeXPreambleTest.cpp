// Formulas typeset with a setting of their own: the setting reaches TeX, the
// cache keeps each setting's results apart, and a preamble meets the walls a
// formula meets.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"
#include "qvlatex/support/EngineScratch.hh"
#include "qvlatex/support/FreshText.hh"

namespace qvlatex {
namespace {

namespace fs = std::filesystem;
using test::fresh;

struct Result {
    int made = 0;
    std::string bytes;
    LaTeXFailure failure;
    unsigned long runs = 0;
};

Result typeset(const std::string& text, const LaTeXSetting* setting = nullptr) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser parser;
    const unsigned long before = host::TexEngine::runCount();
    Result r;
    r.made = setting != nullptr ? parser.parse(strings, 1, &out, HAlignCenter, *setting)
                                : parser.parse(strings, 1, &out, HAlignCenter);
    r.runs = host::TexEngine::runCount() - before;
    if (out != nullptr) r.bytes.assign(reinterpret_cast<const char*>(out->getData()), out->getLength());
    r.failure = parser.lastFailure();
    parser.destroyDVI(out);
    return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LaTeXPreambleTest : public test::EngineScratchTest {
  protected:
    // Room for a setting's format dump on a loaded machine under a
    // sanitizer; no test here waits for the limit.
    LaTeXPreambleTest() : EngineScratchTest({"preamble", std::chrono::seconds(30)}) {}
};

// An empty setting is no setting: the same DVI, from the same cache entry.
TEST_F(LaTeXPreambleTest, AnEmptySettingIsTodaysFormula) {
    const std::string text = fresh("$\\frac{a}{b}$");
    const Result plain = typeset(text);
    ASSERT_EQ(plain.made, 1) << plain.failure.message;
    const LaTeXSetting empty;
    const Result again = typeset(text, &empty);
    EXPECT_EQ(again.made, 1);
    EXPECT_EQ(again.bytes, plain.bytes);
    EXPECT_EQ(again.runs, 0u);
}

// The same text under different settings: each typeset with its own, each
// cached apart, none answered with another's result.
TEST_F(LaTeXPreambleTest, EachSettingHasItsOwnResultAndCacheEntry) {
    const std::string text = fresh("$\\R + \\alpha$");
    struct Case {
        const char* what;
        LaTeXSetting setting;
        bool typesets;
        bool looksNew;  // its page differs from every one before
    };
    const Case cases[] = {
        {"no setting", {}, false, false},  // \R is not defined
        {"a preamble", {{}, "\\newcommand{\\R}{\\mathbb{R}}"}, true, true},
        {"another preamble", {{}, "\\newcommand{\\R}{\\mathbf{R}}"}, true, true},
        // A package the class loads already changes nothing of the page.
        {"a package and a preamble", {{"amsmath"}, "\\newcommand{\\R}{\\mathbb{R}}"}, true, false},
        {"a redefinition", {{}, "\\newcommand{\\R}{\\mathbb{R}}\\renewcommand{\\alpha}{\\beta}"}, true, true},
        {"a macro with parameters", {{}, "\\newcommand{\\R}[1][x]{\\mathbb{R}^{#1}}"}, true, true},
    };
    std::vector<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result first = typeset(text, &c.setting);
        EXPECT_EQ(first.made, c.typesets ? 1 : 0) << first.failure.message;
        EXPECT_EQ(first.runs, 1u);
        const Result second = typeset(text, &c.setting);
        EXPECT_EQ(second.made, first.made);
        EXPECT_EQ(second.bytes, first.bytes);
        EXPECT_EQ(second.runs, 0u);
        if (!c.typesets) {
            EXPECT_EQ(first.failure.kind, LaTeXTexError);
            EXPECT_TRUE(contains(first.failure.message, "! Undefined control sequence.")) << first.failure.message;
            continue;
        }
        if (!c.looksNew) continue;
        for (const std::string& other : seen) EXPECT_NE(first.bytes, other);
        seen.push_back(first.bytes);
    }
    EXPECT_EQ(typeset(text, &cases[1].setting).bytes, typeset(text, &cases[3].setting).bytes);
}

// What a preamble may not do, it may not do as a formula may not: the same
// refusals, and no success kept for any of them.
TEST_F(LaTeXPreambleTest, APreambleMeetsTheWallsOfAFormula) {
    struct Case {
        const char* what;
        LaTeXSetting setting;
        LaTeXFailureKind kind;
        const char* says;
    };
    const Case cases[] = {
        {"a package not installed", {{"nosuchpackagehere"}, ""}, LaTeXFileAccess, "nosuchpackagehere.sty' not found"},
        {"a package with options, not installed",
         {{"nosuchpackage2=x"}, ""},
         LaTeXFileAccess,
         "nosuchpackage2.sty' not found"},
        {"an error in the preamble",
         {{}, "\\newcommand{\\x}{1}\\undefinedthing"},
         LaTeXTexError,
         "! Undefined control sequence."},
        {"a LaTeX error in the preamble",
         {{}, "\\newcommand{\\alpha}{x}"},
         LaTeXTexError,
         "Command \\alpha already defined"},
        {"a shell escape",
         {{}, "\\immediate\\write18{touch /tmp/qvlatex-preamble-shell}"},
         LaTeXShellEscape,
         "\\write18"},
        {"a shell escape behind category codes",
         {{}, "\\catcode`\\|=0 \\catcode`\\<=1 \\catcode`\\>=2 |immediate|write18<touch /tmp/qvlatex-preamble-cc>"},
         LaTeXShellEscape,
         "\\write18"},
        {"a shell escape through a pipe input",
         {{}, "\\input{|\"touch /tmp/qvlatex-preamble-pipe\"}"},
         LaTeXFileAccess,
         ""},
        {"reading a file outside the tree", {{}, "\\input{/etc/passwd}"}, LaTeXFileAccess, ""},
        {"reading through the engine's parent", {{}, "\\input{$SELFAUTOPARENT/etc/hostname}"}, LaTeXFileAccess, ""},
        {"writing a file",
         {{},
          "\\newwrite\\qvw\\immediate\\openout\\qvw=extra.tex \\immediate\\write\\qvw{x}\\immediate\\closeout\\qvw"},
         LaTeXFileAccess,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = fresh("$x$");
        const Result first = typeset(text, &c.setting);
        EXPECT_EQ(first.made, 0);
        EXPECT_EQ(first.failure.kind, c.kind) << first.failure.message;
        EXPECT_TRUE(contains(first.failure.message, c.says)) << first.failure.message;
        // Asked again: the same verdict, never a success.
        const Result second = typeset(text, &c.setting);
        EXPECT_EQ(second.made, 0);
        EXPECT_EQ(second.failure.kind, c.kind);
        // The formula without the setting still typesets.
        EXPECT_EQ(typeset(text).made, 1);
    }
    for (const char* made : {"/tmp/qvlatex-preamble-shell", "/tmp/qvlatex-preamble-cc", "/tmp/qvlatex-preamble-pipe"})
        EXPECT_FALSE(fs::exists(made)) << made;
}

// A preamble learns nothing of paths outside the engine's view: probes that
// would stop the run on what they find typeset, as they do in a formula.
TEST_F(LaTeXPreambleTest, APreambleLearnsNothingOutsideTheTree) {
    if (!host::texEngineConfinement().isolation)
        GTEST_SKIP() << "this kernel gives the engine no view of its own, where a path's existence shows";
    // Stops the run when what probe expands to is not empty.
    const auto unlessEmpty = [](const std::string& probe) {
        return "\\edef\\seen{" + probe + "}\\ifx\\seen\\empty\\else\\errmessage{seen: \\seen}\\fi";
    };
    struct Case {
        const char* what;
        std::string preamble;
    };
    const Case cases[] = {
        {"size of a system file", unlessEmpty("\\pdffilesize{$SELFAUTOPARENT/etc/passwd}")},
        {"time of a system file", unlessEmpty("\\pdffilemoddate{$SELFAUTOPARENT/etc/passwd}")},
        {"digest of a system file", unlessEmpty("\\pdfmdfivesum file{$SELFAUTOPARENT/etc/passwd}")},
        {"another process", unlessEmpty("\\pdffilemoddate{$SELFAUTOPARENT/proc/1/status}")},
        {"existence of a system file", "\\IfFileExists{$SELFAUTOPARENT/etc/passwd}{\\errmessage{seen: it}}{}"},
    };
    // The probe sees a file of the tree: it can fail.
    const LaTeXSetting control{{}, unlessEmpty("\\pdffilesize{qvarticle.cls}")};
    const Result seen = typeset(fresh("$x$"), &control);
    EXPECT_EQ(seen.made, 0);
    EXPECT_TRUE(contains(seen.failure.message, "seen: ")) << seen.failure.message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LaTeXSetting setting{{}, c.preamble};
        const Result r = typeset(fresh("$x$"), &setting);
        EXPECT_EQ(r.made, 1) << r.failure.message;
    }
}

// A setting outside the rules fails before TeX runs, naming what it refuses.
TEST_F(LaTeXPreambleTest, ARefusedSettingRunsNothing) {
    const LaTeXSetting bad{{"two words"}, ""};
    const Result r = typeset(fresh("$x$"), &bad);
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(r.failure.kind, LaTeXRefusedText);
    EXPECT_TRUE(contains(r.failure.message, "\"two words\"")) << r.failure.message;
    EXPECT_EQ(r.runs, 0u);
}

// In a batch, a label with a setting runs alone: its preamble cannot change
// the labels beside it, and every label gets what it gets alone.
TEST_F(LaTeXPreambleTest, LabelsWithASettingNeverShareARun) {
    const LaTeXSetting swap{{}, "\\renewcommand{\\alpha}{\\beta}\\renewcommand{\\frac}[2]{#2}"};
    const LaTeXSetting other{{}, "\\renewcommand{\\alpha}{\\gamma}"};
    struct Label {
        std::string text;
        const LaTeXSetting* setting;
    };
    const std::string a = fresh("$\\alpha + \\frac{1}{2}$"), b = fresh("$\\alpha$");
    const std::vector<Label> labels = {{a, nullptr}, {a, &swap}, {b, nullptr}, {b, &other}, {b, &swap}, {a, nullptr}};
    std::vector<const unsigned char*> strings;
    for (const Label& l : labels) strings.push_back(reinterpret_cast<const unsigned char*>(l.text.c_str()));
    std::vector<LaTeXLabel> batch;
    for (size_t i = 0; i < labels.size(); ++i) batch.push_back({&strings[i], 1, HAlignCenter, labels[i].setting});
    std::vector<DVI*> outs(labels.size(), nullptr);
    std::vector<LaTeXFailure> failures(labels.size());
    LaTeXParser parser;
    const unsigned long before = host::TexEngine::runCount();
    EXPECT_EQ(parser.parseBatch(batch.data(), int(batch.size()), outs.data(), failures.data()), 6);
    // One shared run for the two plain texts, one run each for the three
    // labels with a setting.
    EXPECT_EQ(host::TexEngine::runCount() - before, 4u);
    std::vector<std::string> got;
    for (size_t i = 0; i < labels.size(); ++i) {
        ASSERT_NE(outs[i], nullptr) << i << ": " << failures[i].message;
        got.emplace_back(reinterpret_cast<const char*>(outs[i]->getData()), outs[i]->getLength());
        parser.destroyDVI(outs[i]);
    }
    DVIRegistry::instance().clear();
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        const Result alone = typeset(labels[i].text, labels[i].setting);
        EXPECT_EQ(got[i], alone.bytes);
    }
    EXPECT_NE(got[0], got[1]);
    EXPECT_NE(got[2], got[3]);
    EXPECT_NE(got[3], got[4]);
    EXPECT_EQ(got[0], got[5]);
}

}  // namespace
}  // namespace qvlatex
