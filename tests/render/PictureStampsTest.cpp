// The rewriting that makes vector pictures depend on the label alone.
#include "render/PictureStamps.hh"

#include <string>

#include <gtest/gtest.h>

namespace qvrender {
namespace {

// Each family counts from 1 in the order its ids are defined, and references follow the new
// numbers. In the second case clip4 is defined before clip2, so it becomes clip1, and url(#clip4)
// turns into url(#clip1), while surface9 has a count of its own. Text that ends inside an id,
// before the closing quote, comes back unchanged.
TEST(PictureStampsTest, SvgIdsAreNumberedWithinThePicture) {
    struct Case {
        const char* label;
        const char* svg;
        const char* expected;
    };
    const Case cases[] = {
        {"surface and its use", "<g id=\"surface37\"><use xlink:href=\"#surface37\"/></g>",
         "<g id=\"surface1\"><use xlink:href=\"#surface1\"/></g>"},
        {"two families, in order of definition",
         "<g id=\"surface9\"><clipPath id=\"clip4\"/><clipPath id=\"clip2\"/>"
         "<g clip-path=\"url(#clip2)\"/><g clip-path=\"url(#clip4)\"/></g>",
         "<g id=\"surface1\"><clipPath id=\"clip1\"/><clipPath id=\"clip2\"/>"
         "<g clip-path=\"url(#clip2)\"/><g clip-path=\"url(#clip1)\"/></g>"},
        {"glyph ids keep their names", "<symbol id=\"glyph0-1\"/><use xlink:href=\"#glyph0-1\"/>",
         "<symbol id=\"glyph0-1\"/><use xlink:href=\"#glyph0-1\"/>"},
        {"a reference to no id is left", "<use xlink:href=\"#image5\"/>", "<use xlink:href=\"#image5\"/>"},
        {"an attribute that only ends in id", "<a xid=\"surface3\" id=\"surface8\"/>",
         "<a xid=\"surface3\" id=\"surface1\"/>"},
        {"no ids", "<svg></svg>", "<svg></svg>"},
        {"cut short", "<g id=\"surface12", "<g id=\"surface12"},
    };
    for (const Case& c : cases) EXPECT_EQ(svgWithOwnIds(c.svg), c.expected) << c.label;
}

TEST(PictureStampsTest, PostScriptHeaderDateIsReplacedAndNothingElse) {
    // This text stops short of %%EndComments, which the font text below supplies. Joined, the two
    // form a complete header followed by a font with a date of its own; alone, this one is the
    // case whose header never ends.
    const std::string header = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%CreationDate: Sun Jan  3 22:01:34 2027\n";
    const std::string font = "%%EndComments\n%!FontType1\n%%CreationDate: Mon Jul 13 16:17:00 2009\n";
    struct Case {
        const char* label;
        std::string ps;
        std::string expected;
    };
    const Case cases[] = {
        {"header date", header + font,
         "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%CreationDate: Fri Jan  1 00:00:00 1971\n" + font},
        {"only a font's date, after the header", "%!PS\n" + font, "%!PS\n" + font},
        {"no header end", header, header},
    };
    // 31536000 is 365 times 86400 seconds, and 1970 was no leap year, so the stamp falls on the
    // first second of 1971.
    for (const Case& c : cases) EXPECT_EQ(postScriptDated(c.ps, 31536000), c.expected) << c.label;
}

TEST(PictureStampsTest, PdfDateIsUtc) {
    EXPECT_EQ(pdfDate(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(pdfDate(1700000000), "2023-11-14T22:13:20Z");
}

}  // namespace
}  // namespace qvrender
