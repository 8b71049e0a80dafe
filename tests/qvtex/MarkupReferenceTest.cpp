// The README's markup reference is the one the command table gives.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qvtex/TexCommandTable.hh"
#include "qvtex/reference/MarkupReference.hh"
#include "qvtex/support/TexHarness.hh"

namespace qvtex {
namespace {

// Ties three things together: the command table, the reference text built from it, and the README
// section between the begin and end markers. The section must equal the built text exactly, and
// each command row must occur in that text once.
TEST(MarkupReference, ReadmeShowsTheCommandTable) {
    std::ifstream file(QVGRAPHICS_README);
    ASSERT_TRUE(file) << QVGRAPHICS_README;
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::string begin = std::string(kMarkupReferenceBegin) + "\n";
    const size_t start = readme.find(begin);
    const size_t end = readme.find(kMarkupReferenceEnd);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(start + begin.size(), end - start - begin.size()), markupReference() + "\n")
        << "run scripts/update-markup-reference";
}

TEST(MarkupReference, EveryRowOnce) {
    const std::string reference = markupReference();
    for (int i = 0; i < kTexCommandRows; ++i) {
        // The closing backtick and bar end the cell, so looking for `\in` cannot match the cell of
        // `\int`.
        const std::string cell = std::string("| `\\") + texCommandTable[i].name + "` |";
        const size_t first = reference.find(cell);
        EXPECT_NE(first, std::string::npos) << texCommandTable[i].name;
        // If the cell was missing, first + 1 wraps to 0 and this check passes, so only the one
        // above fails.
        EXPECT_EQ(reference.find(cell, first + 1), std::string::npos) << texCommandTable[i].name;
    }
}

// A name is looked up as the first row of the table that begins the text, so
// a row whose name begins with an earlier row's name could never be reached:
// longer names come first.
TEST(MarkupReference, EveryNameIsTheLongestThatMatches) {
    for (int i = 0; i < kTexCommandRows; ++i)
        for (int j = 0; j < i; ++j) {
            const std::string earlier = texCommandTable[j].name, later = texCommandTable[i].name;
            EXPECT_NE(later.compare(0, earlier.size(), earlier), 0) << "\\" << later << " is read as \\" << earlier;
        }
}

// What the README's note on command names says: a name matches as the
// longest command that begins the text, and whatever follows it, a space too,
// is drawn. Run on the wide engine, which draws symbols as their characters.
TEST(MarkupReference, CommandNamesMatchAsPrefixesAndKeepTheSpaceAfter) {
    struct Case {
        const char* label;
        const char16_t* drawn;  // every run's text, joined
        bool bold;              // every run bold
    };
    const Case cases[] = {
        {"\\alpha x", u"\u03B1 x", false},  {"\\alpha{}x", u"\u03B1x", false}, {"\\alphax", u"\u03B1x", false},
        {"\\infty", u"\u221E", false},  // the longest name, not \in and "fty"
        {"\\in fty", u"\u2208 fty", false}, {"\\int", u"\u222B", false},       {"\\in{}t", u"\u2208t", false},
        {"{\\bf Bold}", u" Bold", true},    {"{\\bf{}Bold}", u"Bold", true},   {"{\\bfBold}", u"Bold", true},
        {"\\bfseries", u"series", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::Tex<char16_t> tex;
        const auto result = tex.package(test::linesOf<char16_t>({c.label}));
        ASSERT_TRUE(result.stored);
        EXPECT_FALSE(tex.fallback);
        std::u16string drawn;
        for (const auto& node : result.nodes) {
            drawn += node.text;
            EXPECT_EQ(node.weight == TexFontWeightBold, c.bold);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

}  // namespace
}  // namespace qvtex
