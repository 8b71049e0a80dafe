// The README's markup reference is the one the command table gives.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qvtex/TexCommandTable.hh"
#include "qvtex/reference/MarkupReference.hh"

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

}  // namespace
}  // namespace qvtex
