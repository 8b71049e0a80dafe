// The formula class ships a formula's page through a short output routine of
// its own; every page must be the one LaTeX's own routine ships, byte for
// byte, and any page that routine does not cover must go through LaTeX's.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/MyFileOpener.h"

namespace qvlatex {
namespace {

const std::string kBegin = "\\begin{document}";
// Put right after \begin{document}: the page goes through LaTeX's own routine.
const std::string kLatexRoutine = "\\makeatletter\\output\\expandafter{\\the\\qvarticle@latexoutput}\\makeatother";
// Put right after \begin{document}: the log says when the class's routine ships a page.
const std::string kMarkShortRoutine =
    "\\ExplSyntaxOn\\cs_gset_eq:NN\\qvtest_page:\\__qvarticle_page:"
    "\\cs_gset:Npn\\__qvarticle_page:{\\iow_log:n{qvtest-short-page}\\qvtest_page:}\\ExplSyntaxOff";
const std::string kMark = "qvtest-short-page";

struct Run {
    bool ok = false;
    std::string dvi;
    std::string log;
};

Run typeset(std::string document, const std::string& setup) {
    document.insert(document.find(kBegin) + kBegin.size(), setup);
    std::istringstream source(document);
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    Run run;
    run.ok = engine.run();
    for (const host::TexNamedStream* output : engine.outputs()) {
        if (output->stream == nullptr) continue;
        std::ostringstream bytes;
        bytes << output->stream->rdbuf();
        (output->name == host::kTexDviOutput ? run.dvi : run.log) = bytes.str();
    }
    return run;
}

void expectSamePages(const std::string& what, const std::string& document, bool shortRoutine) {
    const Run latex = typeset(document, kLatexRoutine);
    const Run mine = typeset(document, kMarkShortRoutine);
    ASSERT_TRUE(latex.ok) << what << "\n" << latex.log;
    ASSERT_TRUE(mine.ok) << what << "\n" << mine.log;
    EXPECT_EQ(mine.dvi, latex.dvi) << what;
    EXPECT_EQ(mine.log.find(kMark) != std::string::npos, shortRoutine) << what;
    EXPECT_EQ(latex.log.find(kMark), std::string::npos) << what;
}

TEST(LaTeXPageTest, FormulaPagesAreTheOnesLaTeXShips) {
    struct Case {
        const char* body;
        bool shortRoutine;  // the class's own routine ships it
    };
    const Case cases[] = {
        {"$\\frac{a_1}{b+1} \\mathbb{R}^n$", true},
        {"\\vrule height 2pt depth 30pt width 1pt", true},  // deeper than the page's maximum depth
        {"\\vrule height 700pt width 1pt", true},           // taller than the text
        {"$\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$ \\S\\textcelsius", true},
        {"\\parbox{3cm}{a paragraph that wraps\\footnote{noted}}", true},  // the note stays in its box
        {"\\AddToHook{shipout/firstpage}{\\special{first}}x", true},       // more first-page specials
        {"\\thispagestyle{plain}x", false},                                // a page number below
        {"\\makeatletter\\gdef\\@oddhead{\\hfil head}\\makeatother x", false},
        {"\\AddToHook{shipout/background}{\\put(0,0){back}}x", false},
        {"\\AddToHook{shipout/before}{\\special{before}}x", false},
    };
    for (const Case& c : cases) expectSamePages(c.body, buildLaTeXDocument(c.body), c.shortRoutine);
}

TEST(LaTeXPageTest, BatchPagesAreTheOnesLaTeXShips) {
    // A label that falls back between labels that do not.
    const std::vector<std::string> bodies = {"$x^2$", "\\thispagestyle{plain}$y$", "$\\sqrt{z}$",
                                             "\\vrule depth 20pt $w$"};
    expectSamePages("batch", buildLaTeXBatchDocument(bodies), true);
}

}  // namespace
}  // namespace qvlatex
