// A setting's packages and preamble as the document holds them, and what is
// refused before TeX runs.
#include <string>

#include <gtest/gtest.h>

#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/LaTeXSetting.h"

namespace qvlatex {
namespace {

// Each row pins the exact text, so order and line ends count: family commands, then packages in
// list order, all on one line, then a line end, then the preamble and its own line end.
TEST(LaTeXSettingTest, PackagesAndPreambleBecomeTheTextBeforeTheDocument) {
    struct Case {
        const char* what;
        LaTeXSetting setting;
        std::string text;
    };
    // The two literals join so that the symbol's first argument reads {/}. No line end closes this
    // text, because a package after it stays on the same line.
    const std::string sans =
        "\\usepackage{sfmath}\\renewcommand{\\familydefault}{\\sfdefault}\\DeclareMathSymbol{/"
        "}{\\mathord}{operators}{\"2F}";
    // An entry splits at its first equals sign: "mhchem=version=4" is the name mhchem with options
    // version=4. "bm=" still gives an empty pair of brackets, while "bm" gives none. With a
    // preamble but no package or family commands, the text still opens with a line end.
    const Case cases[] = {
        {"none", {}, ""},
        {"a package", {{"siunitx"}, ""}, "\\usepackage{siunitx}\n"},
        {"packages in order, with options",
         {{"mhchem=version=4", "siunitx=per-mode=symbol,detect-all"}, ""},
         "\\usepackage[version=4]{mhchem}\\usepackage[per-mode=symbol,detect-all]{siunitx}\n"},
        {"empty options", {{"bm="}, ""}, "\\usepackage[]{bm}\n"},
        {"a preamble", {{}, "\\newcommand{\\R}{\\mathbb{R}}"}, "\n\\newcommand{\\R}{\\mathbb{R}}\n"},
        // The line end after the preamble ends its last comment before the
        // document begins.
        {"a preamble ending in a comment", {{"bm"}, "\\def\\x{y}% note"}, "\\usepackage{bm}\n\\def\\x{y}% note\n"},
        {"lines and tabs", {{}, "\\def\\a{1}\n\t\\def\\b{2}"}, "\n\\def\\a{1}\n\t\\def\\b{2}\n"},
        {"the sans family", {{}, "", LaTeXFamily::Sans}, sans + "\n"},
        // The family's fonts come before the packages that follow them (bm).
        {"the sans family and a package",
         {{"bm"}, "\\def\\x{}", LaTeXFamily::Sans},
         sans + "\\usepackage{bm}\n\\def\\x{}\n"},
        {"the serif family", {{}, "", LaTeXFamily::Serif}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both start stale so that a call which leaves either one untouched fails, even where the
        // expected text is empty.
        std::string text = "stale", error = "stale";
        EXPECT_TRUE(latexSettingText(c.setting, text, error)) << error;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, "");
        // empty() has to agree with the text: the serif family alone counts as empty, the sans
        // family alone does not.
        EXPECT_EQ(c.setting.empty(), text.empty());
    }
}

TEST(LaTeXSettingTest, RefusedSettingsSayWhy) {
    struct Case {
        const char* what;
        LaTeXSetting setting;
        // A part of the message is enough, so a row can name just the limit or the package it is
        // about.
        const char* says;
    };
    // The length and count rows sit one past their limits: 65 characters for 64, 33 packages for
    // 32, 4097 for 4096. A line end is refused in options although a preamble may hold one; a
    // carriage return is refused even there.
    const Case cases[] = {
        {"an empty name", {{""}, ""}, "package name \"\" is empty"},
        {"options without a name", {{"=x"}, ""}, "package name \"\" is empty"},
        {"a space in the name", {{"a b"}, ""}, "package name \"a b\" holds a character"},
        {"a brace in the name", {{"x}\\input{y"}, ""}, "holds a character"},
        {"a name too long", {{std::string(65, 'a')}, ""}, "longer than 64"},
        {"a bracket closing the options", {{"siunitx=a]\\input{x}"}, ""}, "options of LaTeX package \"siunitx\""},
        {"a comment in the options", {{"siunitx=a%"}, ""}, "options of LaTeX package"},
        {"a command in the options", {{"siunitx=\\x"}, ""}, "options of LaTeX package"},
        {"a line end in the options", {{"siunitx=a\nb"}, ""}, "options of LaTeX package"},
        {"too many packages", {std::vector<std::string>(33, "bm"), ""}, "more than 32"},
        {"a preamble too long", {{}, std::string(4097, 'x')}, "longer than 4096"},
        {"a byte above 126", {{}, "\\def\\x{\xc3\xa9}"}, "not printable ASCII"},
        {"a control character", {{}, "\\def\\x{\x01}"}, "not printable ASCII"},
        {"a carriage return", {{}, "\\def\\x{}\r"}, "not printable ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal must also clear the text, so no caller can go on with a stale or half-built
        // one.
        std::string text = "stale", error;
        EXPECT_FALSE(latexSettingText(c.setting, text, error));
        EXPECT_EQ(text, "");
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A known name sets the family; any other leaves it as it was.
TEST(LaTeXSettingTest, FamiliesByName) {
    struct Case {
        const char* name;
        LaTeXFamily before;
        bool known;
        LaTeXFamily after;
    };
    // Known names start from a different family, so a call that did nothing would fail. "Sans" and
    // "Times" start from serif, so a match that ignored case would show.
    const Case cases[] = {
        {"serif", LaTeXFamily::Sans, true, LaTeXFamily::Serif},
        {"sans", LaTeXFamily::Serif, true, LaTeXFamily::Sans},
        {"Sans", LaTeXFamily::Serif, false, LaTeXFamily::Serif},
        {"", LaTeXFamily::Sans, false, LaTeXFamily::Sans},
        {"times", LaTeXFamily::Serif, true, LaTeXFamily::Times},
        {"palatino", LaTeXFamily::Serif, true, LaTeXFamily::Palatino},
        {"helvetica", LaTeXFamily::Serif, true, LaTeXFamily::Helvetica},
        {"Times", LaTeXFamily::Serif, false, LaTeXFamily::Serif},
        {"courier", LaTeXFamily::Sans, false, LaTeXFamily::Sans},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The family is passed in and changed in place, hence a fresh copy for each row.
        LaTeXFamily family = c.before;
        EXPECT_EQ(latexFamilyNamed(c.name, family), c.known);
        EXPECT_EQ(family, c.after);
    }
}

// Without a setting the document is the formula document of today; with
// one, the setting's text sits between the class and the document.
TEST(LaTeXSettingTest, TheSettingGoesBetweenTheClassAndTheDocument) {
    const std::string body = " $x$";
    EXPECT_EQ(buildLaTeXDocument(body, ""), buildLaTeXDocument(body));
    const std::string plain = buildLaTeXDocument(body);
    const std::string begin = "\\begin{document}";
    const std::string withSetting = buildLaTeXDocument(body, "\\usepackage{bm}\n");
    const size_t at = plain.find(begin);
    // Stops here if the marker is absent, since substr would throw on npos below.
    ASSERT_NE(at, std::string::npos);
    // The text goes in unchanged and nothing is added around it, so the line end before the
    // document has to come from the setting's text itself.
    EXPECT_EQ(withSetting, plain.substr(0, at) + "\\usepackage{bm}\n" + plain.substr(at));
}

}  // namespace
}  // namespace qvlatex
