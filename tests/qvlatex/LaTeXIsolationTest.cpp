// A label's result does not depend on what else the process typesets: in a
// batch it is its result alone, byte for byte, and what the cache keeps is
// only the text's own verdict.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/BatchSafeText.hh"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/LaTeXParser.h"
#include "qvlatex/support/EngineScratch.hh"
#include "qvlatex/support/FreshText.hh"

namespace qvlatex {
namespace {

namespace fs = std::filesystem;
using test::fresh;
using Clock = std::chrono::steady_clock;

// What a label got: its DVI's bytes, or why it got none.
struct Result {
    bool ok = false;
    std::string bytes;
    LaTeXFailure failure;
};

Result resultOf(DVI* dvi, const LaTeXFailure& failure) {
    Result r;
    r.ok = dvi != nullptr;
    if (dvi != nullptr) r.bytes.assign(reinterpret_cast<const char*>(dvi->getData()), dvi->getLength());
    r.failure = failure;
    LaTeXParser().destroyDVI(dvi);
    return r;
}

std::vector<Result> batch(const std::vector<std::string>& texts, unsigned long* runs = nullptr) {
    std::vector<const unsigned char*> strings;
    for (const std::string& t : texts) strings.push_back(reinterpret_cast<const unsigned char*>(t.c_str()));
    std::vector<LaTeXLabel> labels;
    for (const unsigned char*& s : strings) labels.push_back({&s, 1, HAlignCenter});
    std::vector<DVI*> outs(texts.size(), nullptr);
    std::vector<LaTeXFailure> failures(texts.size());
    const unsigned long before = host::TexEngine::runCount();
    LaTeXParser().parseBatch(labels.data(), int(labels.size()), outs.data(), failures.data());
    if (runs != nullptr) *runs = host::TexEngine::runCount() - before;
    std::vector<Result> results;
    for (size_t i = 0; i < texts.size(); ++i) results.push_back(resultOf(outs[i], failures[i]));
    return results;
}

Result alone(const std::string& text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser parser;
    parser.parse(strings, 1, &out, HAlignCenter);
    return resultOf(out, parser.lastFailure());
}

std::string describe(const Result& r) {
    return r.ok ? "a DVI of " + std::to_string(r.bytes.size()) + " bytes"
                : "failure " + std::to_string(r.failure.kind) + ": " + r.failure.message;
}

// Each test gets a scratch directory and a short time limit.
class LaTeXIsolationTest : public test::EngineScratchTest {
  protected:
    // Room for an ordinary run on a loaded machine under a sanitizer.
    static constexpr std::chrono::milliseconds kTimeLimit{3000};
    LaTeXIsolationTest() : EngineScratchTest({"isolation", kTimeLimit}) {}
};

// The attacks of one label on another, each in a batch with the labels it
// aims at; every label must get what it gets alone.
TEST_F(LaTeXIsolationTest, EveryLabelOfABatchGetsWhatItGetsAlone) {
    // Longer than TeX's own DVI of the formula, within the document's length.
    std::string forged;
    for (int i = 0; i < 100; ++i) forged += "QVFORGED";
    struct Case {
        const char* what;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"a DVI written by the label itself",
         {"\\AddToHook{enddocument/afterlastpage}{\\immediate\\openout3=\\jobname.dvi\\relax\\immediate\\write3{" +
              forged + "}\\immediate\\closeout3}$x$",
          "$y$"}},
        {"leaving its group and coming back",
         {"$x$}\\endgroup\\def\\alpha{\\sum\\sum\\sum\\sum}\\begingroup\\setbox0=\\hbox{", "$\\alpha$"}},
        {"taking the next label as an argument",
         {"x}\\endgroup\\long\\def\\qvarticleformula#1\\hbox#2\\endgroup{\\begingroup\\setbox0=\\hbox{#2}"
          "\\copy0\\endgroup}\\begingroup\\setbox0=\\hbox{",
          "$secret$"}},
        {"global LaTeX state: the page numbering", {"\\pagenumbering{roman}x", "\\thepage"}},
        {"global LaTeX state: a counter", {"\\footnotemark x", "\\footnotemark"}},
        {"global LaTeX state: expl3", {"\\ExplSyntaxOn\\cs_gset:Npn\\alpha{\\sum\\sum}\\ExplSyntaxOff x", "$\\alpha$"}},
        {"reading TeX's state", {"$x$", "\\the\\currentgrouplevel", "\\the\\count1", "\\thepage"}},
        {"writing a page into the next label's",
         {"x}\\count1=2 \\copy0\\special{bounds: 100pt 100pt 100pt}\\clearpage\\setbox0=\\hbox{", "$y$"}},
        {"making the next label overrun the time limit",
         {"x}\\endgroup\\def\\alpha{\\loop\\iftrue\\repeat}\\begingroup\\setbox0=\\hbox{", "$\\alpha$"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        for (const std::string& label : c.labels) texts.push_back(fresh(label));
        const std::vector<Result> together = batch(texts);
        DVIRegistry::instance().clear();
        for (size_t i = 0; i < texts.size(); ++i) {
            const Result apart = alone(texts[i]);
            EXPECT_EQ(together[i].ok, apart.ok)
                << texts[i] << "\nbatch: " << describe(together[i]) << "\nalone: " << describe(apart);
            EXPECT_TRUE(together[i].bytes == apart.bytes) << texts[i];
            EXPECT_EQ(together[i].failure.kind, apart.failure.kind) << texts[i];
            // Whatever a label wrote, what it got is a DVI TeX shipped.
            EXPECT_EQ(together[i].bytes.find("QVFORGED"), std::string::npos) << texts[i];
            if (together[i].ok) {
                EXPECT_TRUE(isWellFormedDVI(reinterpret_cast<const unsigned char*>(together[i].bytes.data()),
                                            together[i].bytes.size()));
            }
        }
    }
}

// Fonts are loaded for the whole run: a label typeset after others that
// loaded fonts of their own still gets the bytes a run of it alone writes,
// in any order, in one run for all of them.
TEST_F(LaTeXIsolationTest, OrdinaryFormulasGiveTheirOwnBytesInABatchInAnyOrder) {
    const std::vector<std::string> formulas = {
        "$x^2 + y^2 = z^2$",
        "$\\mathbb{R}^n \\to \\mathfrak{g}$",
        "\\Large $\\sum_{i=1}^{n} \\frac{1}{i}$",
        "$\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$",
        "\\tiny $\\sqrt[3]{\\alpha\\beta}$",
        "$\\left( \\int_0^\\infty e^{-t} \\, dt \\right)$",
        "\\textbf{bold} \\textit{it} $\\mathcal{L}$",
        "$f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}$",
        "$\\displaystyle \\lim_{n \\to \\infty} \\left\\| x_n \\right\\|$",
        "$\\hat{a}\\vec{b}\\bar{c}\\tilde{d}\\overline{xy}$",
    };
    std::vector<Result> apart;
    DVIRegistry::instance().clear();
    for (const std::string& f : formulas) {
        apart.push_back(alone(f));
        ASSERT_TRUE(apart.back().ok) << f << ": " << describe(apart.back());
    }
    for (bool reversed : {false, true}) {
        DVIRegistry::instance().clear();
        std::vector<std::string> texts = formulas;
        if (reversed) std::reverse(texts.begin(), texts.end());
        unsigned long runs = 0;
        const std::vector<Result> together = batch(texts, &runs);
        EXPECT_EQ(runs, 1u) << "reversed " << reversed;
        for (size_t i = 0; i < texts.size(); ++i) {
            const Result& own = apart[reversed ? texts.size() - 1 - i : i];
            EXPECT_TRUE(together[i].ok) << texts[i];
            EXPECT_TRUE(together[i].bytes == own.bytes) << texts[i] << " reversed " << reversed;
        }
    }
}

TEST_F(LaTeXIsolationTest, LoopingLabelsHoldTheBatchForAboutTwoTimeLimits) {
    struct Case {
        size_t loopers;
        size_t atLeastCut;  // stopped by the batch's deadline: more than run at once
    };
    const Case cases[] = {{3, 0}, {7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loopers) + " looping labels");
        std::vector<std::string> texts = {fresh("$a$"), fresh("\\fbox{c}"), fresh("$d$")};
        for (size_t i = 0; i < c.loopers; ++i) texts.insert(texts.begin() + 1 + i, fresh("\\def\\x{\\x}\\x"));
        const auto start = Clock::now();
        const std::vector<Result> results = batch(texts);
        const auto took = Clock::now() - start;
        size_t cut = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const bool loops = texts[i].rfind("\\def", 0) == 0;
            EXPECT_EQ(results[i].ok, !loops) << texts[i] << ": " << describe(results[i]);
            if (!loops) continue;
            EXPECT_EQ(results[i].failure.kind, LaTeXTimeLimit) << texts[i];
            // Its own time limit is its verdict and kept; the batch's deadline
            // is not.
            const bool byDeadline = results[i].failure.message.find("deadline") != std::string::npos;
            cut += byDeadline ? 1 : 0;
            const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(texts[i].c_str())};
            DVI* cached = nullptr;
            EXPECT_EQ(DVIRegistry::instance().find(buildLaTeXBody(strings, 1, HAlignCenter), &cached), !byDeadline)
                << texts[i] << ": " << results[i].failure.message;
            LaTeXParser().destroyDVI(cached);
        }
        EXPECT_GE(cut, c.atLeastCut);
        // The labels cut by the deadline show that the batch holds about two
        // time limits; this bound only says it ends, with room for a loaded
        // machine to kill and reap the engines.
        EXPECT_LT(took, 2 * kTimeLimit + std::chrono::seconds(10));
    }
}

// The process ids of this process's engines that have used at least
// cpuTicks of processor time: past loading their format, into the document.
std::vector<pid_t> busyEngines(long cpuTicks) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const struct dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // After the name: state, parent, and eleven fields to user and system time.
        std::istringstream rest(line.substr(close + 2));
        std::string state, skip;
        pid_t parent = 0;
        long user = 0, system = 0;
        rest >> state >> parent;
        for (int i = 0; i < 9; ++i) rest >> skip;
        rest >> user >> system;
        if (parent == ::getpid() && name == "pdftex" && state != "Z" && user + system >= cpuTicks) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// An engine ended from outside is no verdict on the formula: that call
// fails and says so, and the next typesets it.
TEST_F(LaTeXIsolationTest, EngineEndedFromOutsideFailsThatCallOnly) {
    host::TexEngineSettings s = host::texEngineSettings();
    s.poolSize = 0;
    s.timeLimit = std::chrono::seconds(60);
    host::setTexEngineSettings(s);
    // Busy for a second or so, well within the time limit: killed once it
    // has used a quarter of a second of processor time, far more than
    // loading the format takes, so that it has begun the document.
    const std::string text = fresh("\\count255=0 \\loop\\advance\\count255 1 \\ifnum\\count255<8000000 \\repeat $x$");
    const long quarterSecond = ::sysconf(_SC_CLK_TCK) / 4;
    auto first = std::async(std::launch::async, [&] { return alone(text); });
    bool signalled = false;
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!signalled && Clock::now() < giveUp &&
           first.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        for (pid_t pid : busyEngines(quarterSecond)) signalled = ::kill(pid, SIGTERM) == 0 || signalled;
    }
    ASSERT_TRUE(signalled) << "no engine found typesetting the formula within 30 s";
    const Result killed = first.get();
    EXPECT_FALSE(killed.ok);
    EXPECT_EQ(killed.failure.kind, LaTeXEngineFailure);
    EXPECT_NE(killed.failure.message.find("SIGTERM"), std::string::npos) << killed.failure.message;
    const unsigned long runs = host::TexEngine::runCount();
    const Result again = alone(text);
    EXPECT_TRUE(again.ok) << describe(again);
    EXPECT_EQ(host::TexEngine::runCount(), runs + 1);
}

// Nothing of the process, the machine or the time reaches a formula: two
// engines set up differently (scratch directory, pool) give the same bytes.
TEST_F(LaTeXIsolationTest, SameFormulaGivesTheSameBytesInEngineSetUpOtherwise) {
    const std::vector<std::string> texts = {
        "\\the\\pdfrandomseed",
        "\\pdfuniformdeviate 1000000 \\pdfnormaldeviate",
        // The engine's configuration file, line by line.
        "\\ttfamily\\newread\\qvcnf\\openin\\qvcnf=./texmf.cnf \\endlinechar=-1 "
        "\\loop\\unless\\ifeof\\qvcnf\\read\\qvcnf to\\qvline\\detokenize\\expandafter{\\qvline}\\par\\repeat",
        "\\jobname",
    };
    std::vector<std::vector<Result>> setups;
    for (int setup = 0; setup < 2; ++setup) {
        char pattern[] = "/tmp/qvlatex-isolation-other-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        host::TexEngineSettings s = host::texEngineSettings();
        s.scratchDirectory = setup == 0 ? scratch_ : pattern;
        s.poolSize = setup == 0 ? 0 : 2;
        s.poolFromFirstRun = setup == 1;
        host::setTexEngineSettings(s);
        DVIRegistry::instance().clear();
        std::vector<Result> results;
        for (const std::string& t : texts) results.push_back(alone(t));
        setups.push_back(results);
        host::shutdownTexEngine();
        fs::remove_all(pattern);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(setups[0][i].ok) << texts[i] << ": " << describe(setups[0][i]);
        EXPECT_TRUE(setups[0][i].bytes == setups[1][i].bytes) << texts[i];
    }
    // The configuration was read and typeset (in typewriter type, one DVI
    // byte per character).
    EXPECT_NE(setups[0][2].bytes.find("shell_escape"), std::string::npos);
}

TEST(BatchSafeTextTest, OnlyTextThatActsWithinItsGroupMayShareARun) {
    struct Case {
        const char* line;
        bool safe;
    };
    const Case cases[] = {
        {" $\\frac{a}{b} + \\sqrt[3]{x}$", true},
        {"$\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$", true},
        {"\\Large $\\left( x \\right)$ \\, \\{ \\}", true},
        {"$x$}{", false},  // leaves its box
        {"{$x$", false},   // leaves one open
        {"$x\\", false},   // takes the character after it
        {"\\c^^73name relax\\endcsname", false},
        {"$x^^5c$", false},
        {"$x$ % the rest", false},
        {"\\def\\x{y}", false},
        {"\\csname relax\\endcsname", false},
        {"\\the\\count1", false},
        {"\\thepage", false},
        {"\\begin{document}", false},
        {"\\end{pmatrix}", false},
        {"\\begin{pmatrix}\\end{bmatrix}", false},
        {"{\\begin{cases}}\\end{cases}", false},  // the brace group ends inside the environment
        {"\\begin{cases}{\\end{cases}}", false},
        {"\\begin{equation}x\\end{equation}", false},  // numbered
        {"\\begin pmatrix", false},
        {"\\alphax", false},  // one control word, not \alpha
        {"\\ExplSyntaxOn", false},
        {"x\ty", false},
        {"\\#\\%", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isBatchSafeLine(c.line), c.safe) << c.line;
}

}  // namespace
}  // namespace qvlatex
