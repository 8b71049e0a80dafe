// Why a render gave no DVI, as the parser tells it after parse returns 0.
#include <string>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"
#include "support/EngineSettings.hh"

namespace qvlatex {
namespace {

// Renders text (a fresh run unless it failed before) and returns why it
// failed; the DVI, if any, is freed.
LaTeXFailure failureOf(const std::string& text, int* result = nullptr) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser parser;
    const int r = parser.parse(strings, 1, &out, HAlignCenter);
    parser.destroyDVI(out);
    if (result != nullptr) *result = r;
    return parser.lastFailure();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LaTeXFailureTest : public ::testing::Test {
  private:
    qvgraphics::test::EngineSettingsScope settings_{qvgraphics::test::quickEngineLimits};
};

TEST_F(LaTeXFailureTest, TexErrorsComeAsTexWroteThem) {
    struct Case {
        const char* text;
        const char* first;  // the message's first line
        const char* context;
    };
    // TeX breaks a long error line into lines of 79; the message is cut at a
    // line end within its bound.
    const std::string longError = "\\errmessage{" + std::string(1100, 'x') + "}";
    const Case cases[] = {
        {"$x + \\foo$", "! Undefined control sequence.", "\\hbox{\\strut  $x + \\foo\n"},
        {"\\frac{1}{2}", "! Missing $ inserted.", "l.1 ...document}\\setbox0=\\hbox{\\strut  \\frac{1}{2}\n"},
        {"\\textbf{a\\par}", "Runaway argument?", "! Paragraph ended before \\text@command was complete."},
        {"$\\mathbb{R$", "! ", "l.1 "},
        {longError.c_str(), "! xxxxxxxx", "xxxxxxxx\nxxxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int result = -1;
        const LaTeXFailure failure = failureOf(c.text, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(failure.kind, LaTeXTexError);
        EXPECT_EQ(failure.message.rfind(c.first, 0), 0u) << failure.message;
        EXPECT_TRUE(contains(failure.message, c.context)) << failure.message;
        // TeX's own display ends with the line that continues the context;
        // what follows it in the log (memory statistics) is not passed on.
        EXPECT_FALSE(contains(failure.message, "Here is how much")) << failure.message;
        EXPECT_LE(failure.message.size(), 1024u);
    }
}

TEST_F(LaTeXFailureTest, LimitsSayWhichStoppedTheRun) {
    struct Case {
        const char* text;
        LaTeXFailureKind kind;
        const char* says;
    };
    const std::string tooLong(1200, 'x');
    const Case cases[] = {
        {"\\def\\a{\\a}\\a", LaTeXTimeLimit, "time limit"},
        {"\\count1=0 \\loop\\advance\\count1 1 \\shipout\\hbox{x}\\ifnum\\count1<100000 \\repeat", LaTeXOutputLimit,
         "output limit"},
        {"\\def\\a{\\a x}\\a", LaTeXMemoryLimit, "! TeX capacity exceeded"},
        {"\\immediate\\write18{true}", LaTeXShellEscape, "shell command"},
        {"\\input{/etc/passwd}", LaTeXFileAccess, "/etc/passwd"},
        {"\\input{graphicx.sty}", LaTeXFileAccess, "`graphicx.sty' not found"},
        {"\\immediate\\openout3=other.tex \\immediate\\write3{x}\\immediate\\closeout3", LaTeXFileAccess,
         "a file besides its DVI and log"},
        {"caf\xc3\xa9", LaTeXRefusedText, "byte above 126"},
        {tooLong.c_str(), LaTeXRefusedText, "1300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LaTeXFailure failure = failureOf(c.text);
        EXPECT_EQ(failure.kind, c.kind) << failure.message;
        EXPECT_TRUE(contains(failure.message, c.says)) << failure.message;
        // Nothing of a file outside the tree reaches the message.
        EXPECT_FALSE(contains(failure.message, "root:")) << failure.message;
    }
}

TEST_F(LaTeXFailureTest, CachedFailureKeepsItsReasonAndSuccessClearsIt) {
    const LaTeXFailure first = failureOf("$\\undefinedinthistest$");
    ASSERT_EQ(first.kind, LaTeXTexError);
    const unsigned long runs = host::TexEngine::runCount();
    const LaTeXFailure again = failureOf("$\\undefinedinthistest$");
    EXPECT_EQ(host::TexEngine::runCount(), runs);
    EXPECT_EQ(again.kind, first.kind);
    EXPECT_EQ(again.message, first.message);
    int result = 0;
    EXPECT_EQ(failureOf("$x$", &result).kind, LaTeXNoFailure);
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace qvlatex
