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

struct Typeset {
    bool ok = false;
    std::string dvi;
    std::string log;
};

Typeset typeset(std::string document, const std::string& setup) {
    document.insert(document.find(kBegin) + kBegin.size(), setup);
    std::istringstream source(document);
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    Typeset run;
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
    const Typeset latex = typeset(document, kLatexRoutine);
    const Typeset mine = typeset(document, kMarkShortRoutine);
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

// Put right after \begin{document}: the document ends through LaTeX's own
// \enddocument, which the class keeps.
const std::string kLatexEnd = "\\makeatletter\\let\\enddocument\\qvarticle@latexenddocument\\makeatother";
// Put right after \begin{document}: the run fails unless the class has put
// its own \enddocument in place.
const std::string kRequireClassEnd =
    "\\makeatletter\\ifx\\enddocument\\qvarticle@latexenddocument\\errmessage{the kernel's end}\\fi\\makeatother";

// The class ends a document as LaTeX does, whatever waits for its end: the
// same pages, and the same error for an end hook that fails.
TEST(LaTeXPageTest, DocumentsEndAsLaTeXEndsThem) {
    struct Case {
        const char* body;
        bool ok;
    };
    const Case cases[] = {
        {"$\\frac{a_1}{b+1} \\mathbb{R}^n$", true},
        {"\\AtEndDocument{\\special{at the end}}x", true},
        {"\\AddToHook{enddocument/afterlastpage}{\\shipout\\hbox{after the last page}}x", true},
        {"\\AddToHook{enddocument/afteraux}{\\shipout\\hbox{after the aux}}x", true},
        {"\\AddToHook{enddocument/info}{\\shipout\\hbox{info}}x", true},
        {"\\AddToHook{enddocument/end}{\\shipout\\hbox{the very end}}x", true},
        {"\\AtEndDocument{\\AtEndDocument{\\special{at once}}}x", true},  // the hook is in use: runs at once
        {"\\AtEndDocument{\\qvtestundefined}x", false},
        {"\\AddToHook{enddocument/end}{\\qvtestundefined}x", false},
        {"\\AtEndDocument{\\begin{center}}x", false},  // an environment left open
        {"\\AddToHook{shipout/lastpage}{\\special{on the last page}}x", true},
        {"\\PushDefaultHookLabel{qvtest}x", false},  // a hook label left pushed
    };
    for (const Case& c : cases) {
        const std::string document = buildLaTeXDocument(c.body);
        const Typeset latex = typeset(document, kLatexEnd);
        const Typeset mine = typeset(document, kRequireClassEnd);
        EXPECT_EQ(latex.ok, c.ok) << c.body << "\n" << latex.log;
        EXPECT_EQ(mine.ok, c.ok) << c.body << "\n" << mine.log;
        EXPECT_EQ(mine.dvi, latex.dvi) << c.body;
        if (!c.ok) {
            // The same error: the log from its line on (the context quotes
            // the document, which differs in what was put after its start).
            const std::size_t mineError = mine.log.find("\n! "), latexError = latex.log.find("\n! ");
            ASSERT_NE(mineError, std::string::npos) << c.body;
            ASSERT_NE(latexError, std::string::npos) << c.body;
            EXPECT_EQ(mine.log.substr(mineError, mine.log.find('\n', mineError + 1) - mineError),
                      latex.log.substr(latexError, latex.log.find('\n', latexError + 1) - latexError))
                << c.body;
        }
    }
}

}  // namespace
}  // namespace qvlatex
