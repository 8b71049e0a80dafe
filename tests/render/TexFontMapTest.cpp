#include "render/TexFontMap.hh"

#include <string>

#include <gtest/gtest.h>

namespace qvrender {
namespace {

class TexFontMapTest : public ::testing::Test {
  protected:
    TexFontFiles files;
};

// The map lines pdfTeX reads, in the spellings TeX Live's maps use, and
// lines that must be skipped without harm.
TEST_F(TexFontMapTest, ReadsEntriesAsPdftexSpellsThem) {
    TexFontMap map(files, "no-such-map-file.map");
    map.read(
        "% a comment <x.pfb\n"
        "tcrm1000 SFRM1000 \" TS1Encoding ReEncodeFont \" <cm-super-ts1.enc <sfrm1000.pfb\n"
        "msbm10 MSBM10 <msbm10.pfb\n"
        "cmr10 CMR10 <<cmr10.pfb\n"
        "apart APART 4 < apart.enc <[ apart.pfb\n"
        "quoted Q \" <fake.pfb \" <real.pfb\n"
        "msbm10 OTHER <other.pfb\n"
        "truetype TT <tt.ttf\n"
        "unembedded Helvetica\n"
        "#skipped <s.pfb\n"
        "\n"
        "dangling X <\n"
        "<lead.pfb\n"
        "unterminated X \" <u.pfb\n");
    struct Case {
        const char* name;
        bool found;
        const char* outlines;
        const char* encoding;
    } cases[] = {
        {"tcrm1000", true, "sfrm1000", "cm-super-ts1.enc"},
        {"msbm10", true, "msbm10", ""},  // the first entry of a name wins
        {"cmr10", true, "cmr10", ""},
        {"apart", true, "apart", "apart.enc"},
        {"quoted", true, "real", ""},
        {"truetype", false, "", ""},
        {"unembedded", false, "", ""},
        {"#skipped", false, "", ""},
        {"dangling", false, "", ""},
        {"unterminated", false, "", ""},
        {"tcrm0700", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outlines, encoding;
        ASSERT_EQ(map.entry(c.name, outlines, encoding), c.found);
        EXPECT_EQ(outlines, c.outlines);
        EXPECT_EQ(encoding, c.encoding);
    }
}

TEST_F(TexFontMapTest, ParsesEncodingVectors) {
    const GlyphNames names = TexFontMap::parseEncoding(
        "% /comment [ /not /these\n"
        "/TS1Encoding [ % 0x00\n"
        "/Grave /Acute%/hidden\n"
        "/.notdef\n"
        "/quotesinglbase.ts1 ] def /after\n");
    EXPECT_EQ(names, (GlyphNames{"Grave", "Acute", ".notdef", "quotesinglbase.ts1"}));
    EXPECT_TRUE(TexFontMap::parseEncoding("/NoVector /a /b").empty());
    std::string many = "/E [";
    for (int i = 0; i < 1000; ++i) many += " /g" + std::to_string(i);
    EXPECT_EQ(TexFontMap::parseEncoding(many).size(), TexFontMap::kCodes);
}

// Against this machine's TeX Live: text companion fonts draw from the
// cm-super outlines re-encoded, at any design size from the one here; AMS
// and Computer Modern fonts from the outlines of their own name.
TEST_F(TexFontMapTest, FindsTheOutlinesThatDrawTexFonts) {
    TexFontMap map(files);
    struct Case {
        const char* name;
        const char* file;  // file name expected, "" for none
        bool reencoded;
    } cases[] = {
        {"tcrm1000", "sfrm1000.pfb", true}, {"tcrm0700", "sfrm1000.pfb", true}, {"tcbx1200", "sfbx1000.pfb", true},
        {"tcss0500", "sfss1000.pfb", true}, {"msbm10", "msbm10.pfb", false},    {"msam7", "msam7.pfb", false},
        {"eufm10", "eufm10.pfb", false},    {"cmmib10", "cmmib10.pfb", false},  {"cmr10", "cmr10.pfb", false},
        {"tcnosuch1000", "", false},        {"nosuchfont", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TexOutline outline = map.outline(c.name);
        EXPECT_EQ(outline.file.filename().string(), c.file);
        ASSERT_EQ(outline.names != nullptr, c.reencoded);
        if (c.reencoded) {
            ASSERT_EQ(outline.names->size(), TexFontMap::kCodes);
            EXPECT_EQ((*outline.names)[0xB0], "degree");
            EXPECT_EQ((*outline.names)[0x24], "dollar");
        }
    }
}

}  // namespace
}  // namespace qvrender
