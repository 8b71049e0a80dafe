/*
 * Pins the exact TeX text built from a caller's strings: buildLaTeXBody converts and joins them,
 * and buildLaTeXDocument sets the result between a fixed head and tail. Whole strings are
 * compared, so even one changed space in the builders fails a test. The sizes are pinned too,
 * because the longest body that fits follows from them.
 */
#include "qvlatex/LaTeXDocument.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvlatex {
namespace {

const std::string kHead = "%&latex \\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut ";
// \copy0 leaves box 0 filled, so the \wd0, \ht0 and \dp0 after it still give the formula's size;
// \box0 would empty it and report zeros.
const std::string kTail = "}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0} \\end{document}";

// Strings given as texts; a null entry stands for a null pointer.
std::string body(const std::vector<const char*>& strings, int align) {
    std::vector<const unsigned char*> pointers;
    for (const char* s : strings) pointers.push_back(reinterpret_cast<const unsigned char*>(s));
    return buildLaTeXBody(pointers.data(), int(pointers.size()), static_cast<HAlign>(align));
}

TEST(LaTeXDocumentTest, BodiesWrapAndConvert) {
    struct Case {
        const char* label;
        std::vector<const char*> strings;
        int align;
        std::string expected;
    };
    // Each "$$" pair in turn opens as "$\displaystyle " or closes as "$", and the count runs on
    // into the next string. So "$$$" opens and keeps its odd dollar, giving the same text as
    // "$$$$". A byte above 126 yields an empty body, distinct from the single space of a body
    // without lines.
    const Case cases[] = {
        {"one string, left", {"x"}, HAlignLeft, " x"},
        {"one string, center", {"x"}, HAlignCenter, " x"},
        {"one string, right", {"x"}, HAlignRight, " x"},
        {"one string, other value", {"x"}, 7, " x"},
        {"no strings", {}, HAlignCenter, " "},
        {"two, left", {"a", "b"}, HAlignLeft, " \\vbox{\\hbox{a}\\hbox{b}}"},
        {"two, right", {"a", "b"}, HAlignRight, " \\vbox{\\halign{\\hfil#\\cr\\hbox{a}\\cr\\hbox{b}\\cr}}"},
        {"two, center", {"a", "b"}, HAlignCenter, " \\vbox{\\halign{\\hfil#\\hfil\\cr\\hbox{a}\\cr\\hbox{b}\\cr}}"},
        {"two, other value", {"a", "b"}, 7, " \\vbox{\\halign{\\hfil#\\hfil\\cr\\hbox{a}\\cr\\hbox{b}\\cr}}"},
        {"two, negative value", {"a", "b"}, -1, " \\vbox{\\halign{\\hfil#\\hfil\\cr\\hbox{a}\\cr\\hbox{b}\\cr}}"},
        {"three, left", {"a", "b", "c"}, HAlignLeft, " \\vbox{\\hbox{a}\\hbox{b}\\hbox{c}}"},
        {"null among strings", {"a", nullptr}, HAlignLeft, " \\vbox{\\hbox{a}\\hbox{}}"},
        {"one null string", {nullptr}, HAlignLeft, " "},
        {"display math", {"$$x^2$$"}, HAlignLeft, " $\\displaystyle x^2$"},
        {"two display maths", {"$$a$$ and $$b$$"}, HAlignLeft, " $\\displaystyle a$ and $\\displaystyle b$"},
        {"in-line math untouched", {"$a$ $b$"}, HAlignLeft, " $a$ $b$"},
        {"three dollars", {"$$$"}, HAlignLeft, " $\\displaystyle $"},
        {"four dollars", {"$$$$"}, HAlignLeft, " $\\displaystyle $"},
        {"escape does not protect", {"\\$$x$$"}, HAlignLeft, " \\$\\displaystyle x$"},
        {"pairs counted across lines", {"$$a", "b$$"}, HAlignLeft, " \\vbox{\\hbox{$\\displaystyle a}\\hbox{b$}}"},
        {"control bytes and tilde pass",
         {"\x01"
          "a\x1f~"},
         HAlignLeft,
         " \x01"
         "a\x1f~"},
        {"0xE9 refuses everything", {"ok", "caf\xe9"}, HAlignLeft, ""},
        {"DEL refuses", {"a\x7f"}, HAlignLeft, ""},
        {"0x80 refuses a single string", {"\x80"}, HAlignCenter, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.strings, c.align), c.expected) << c.label;
}

TEST(LaTeXDocumentTest, CountsBelowOneGiveNoLine) {
    // A count of zero or less must give the bare space, even when the pointer is null.
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>("a")};
    EXPECT_EQ(buildLaTeXBody(strings, 0, HAlignLeft), " ");
    EXPECT_EQ(buildLaTeXBody(strings, -3, HAlignCenter), " ");
    EXPECT_EQ(buildLaTeXBody(nullptr, 0, HAlignCenter), " ");
}

TEST(LaTeXDocumentTest, DocumentIsHeadBodyTail) {
    // The numbers add up: 81 + 79 is the overhead of 160, and the two characters of " x" make 162.
    EXPECT_EQ(kHead.size(), 81u);
    EXPECT_EQ(kTail.size(), 79u);
    const std::string document = buildLaTeXDocument(" x");
    EXPECT_EQ(document, kHead + " x" + kTail);
    EXPECT_EQ(document.size(), 162u);
    EXPECT_EQ(documentOverhead(), 160u);
}

TEST(LaTeXDocumentTest, LimitSitsAtA1140CharacterBody) {
    // 160 of overhead and 1140 of body make 1300, which is still allowed; one more character goes
    // over.
    const std::string longest(1140, 'a');
    EXPECT_EQ(buildLaTeXDocument(longest).size(), kMaxDocumentLength);
    EXPECT_GT(buildLaTeXDocument(longest + "a").size(), kMaxDocumentLength);
}

}  // namespace
}  // namespace qvlatex
