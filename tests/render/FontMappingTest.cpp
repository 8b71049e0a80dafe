/*
 * Checks how a requested font name, weight and angle become a MappedFont, and how a character code
 * then becomes a glyph of that font's file. FontMapping chooses the file and how codes are read,
 * FontFaces and GlyphLayout load the face and find the glyph, and position() turns a run code into
 * a place in the TeX font. The fixture joins these into one chain and records the mapping's
 * notices, so tests can also check what is reported and how often.
 */
#include "render/FontMapping.hh"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvtex/TexFontNames.h"
#include "render/FontFaces.hh"
#include "render/GlyphLayout.hh"

namespace qvrender {
namespace {

using qvtex::TexFontAngleItalic;
using qvtex::TexFontAngleNormal;
using qvtex::TexFontAngleOblique;
using qvtex::TexFontAngleType;
using qvtex::TexFontWeightBold;
using qvtex::TexFontWeightNormal;
using qvtex::TexFontWeightType;

class FontMappingTest : public ::testing::Test {
  protected:
    // The callback captures this and appends to notices, which leaves each message in the order it
    // was given.
    FontMappingTest()
        : mapping(texFonts, [this](const std::string& n) { notices.push_back(n); }), glyphs(mapping, faces) {}

    // Compares file names alone, since the directory depends on where the fonts are installed.
    std::string fileName(const MappedFont& f) { return std::filesystem::path(f.file).filename().string(); }

    // The PostScript name of the glyph that a code of a mapped font draws.
    std::string glyphName(const std::string& name, uint32_t code) {
        const MappedFont& font = mapping.map(name, TexFontWeightNormal, TexFontAngleNormal);
        FT_Face face = glyphs.face(font);
        // A readable marker, so that a font without a file fails the comparison instead of passing
        // a null face to FreeType.
        if (!face) return "<no face>";
        char buffer[64] = "";
        FT_Get_Glyph_Name(face, GlyphLayout::glyphIndex(face, font, code), buffer, sizeof buffer);
        return buffer;
    }

    // The declaration order matters: members are built from top to bottom, and mapping needs
    // texFonts and notices, while glyphs needs mapping and faces. Moving a user above what it uses
    // would hand it an object not yet constructed.
    TexFontFiles texFonts;
    FontFaces faces;
    std::vector<std::string> notices;
    FontMapping mapping;
    GlyphLayout glyphs;
};

TEST_F(FontMappingTest, EngineFontNamesMapToTheirFiles) {
    // In the rows below, moved is true just for the qvb_ names, whose low positions are shifted.
    // The codes column tells whether character codes go through the font's own encoding or are
    // read as Unicode.
    struct Case {
        const char* name;
        TexFontWeightType weight;
        TexFontAngleType angle;
        const char* file;
        GlyphCodes codes;
        bool moved;
    };
    const Case cases[] = {
        {"qva_cmmi10", TexFontWeightNormal, TexFontAngleNormal, "cmmi10.pfb", GlyphCodes::FontEncoding, false},
        {"qva_cmsy10", TexFontWeightNormal, TexFontAngleNormal, "cmsy10.pfb", GlyphCodes::FontEncoding, false},
        {"qvb_cmr10", TexFontWeightNormal, TexFontAngleNormal, "cmr10.pfb", GlyphCodes::FontEncoding, true},
        // Bold and slanted requests take Computer Modern's own faces.
        {"qva_cmr10", TexFontWeightBold, TexFontAngleNormal, "cmbx10.pfb", GlyphCodes::FontEncoding, false},
        {"qva_cmr10", TexFontWeightNormal, TexFontAngleItalic, "cmti10.pfb", GlyphCodes::FontEncoding, false},
        {"qva_cmr10", TexFontWeightNormal, TexFontAngleOblique, "cmsl10.pfb", GlyphCodes::FontEncoding, false},
        {"qvb_cmmi10", TexFontWeightBold, TexFontAngleNormal, "cmmib10.pfb", GlyphCodes::FontEncoding, true},
        {"qvb_cmsy10", TexFontWeightBold, TexFontAngleNormal, "cmbsy10.pfb", GlyphCodes::FontEncoding, true},
        // No italic cmsy: the upright face stands in.
        {"qva_cmsy10", TexFontWeightNormal, TexFontAngleItalic, "cmsy10.pfb", GlyphCodes::FontEncoding, false},
        // The Type 1 file, whose built-in encoding is the Symbol encoding.
        {"Symbol", TexFontWeightNormal, TexFontAngleNormal, "StandardSymbolsPS.t1", GlyphCodes::FontEncoding, false},
        {"Helvetica", TexFontWeightNormal, TexFontAngleNormal, "NimbusSans-Regular.otf", GlyphCodes::Unicode, false},
        {"Helvetica", TexFontWeightBold, TexFontAngleItalic, "NimbusSans-BoldItalic.otf", GlyphCodes::Unicode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " weight " + std::to_string(c.weight) + " angle " + std::to_string(c.angle));
        const MappedFont& f = mapping.map(c.name, c.weight, c.angle);
        EXPECT_EQ(fileName(f), c.file);
        EXPECT_EQ(f.codes, c.codes);
        EXPECT_EQ(f.lowPositionsMoved, c.moved);
        // Holds for the italic cmsy10 row as well: falling back to the upright face of the same
        // family does not count as a substitution.
        EXPECT_FALSE(f.substituted);
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(FontMappingTest, CodesDrawTheGlyphsOfTheCommandTable) {
    struct Case {
        const char* font;
        uint32_t code;
        const char* glyph;
    };
    const Case cases[] = {
        {"qvb_cmmi10", 44, "alpha"},     // position 0x0B moved up by 33
        {"qva_cmsy10", 49, "infinity"},  // position 0x31 as it is
        {"qvb_cmsy10", 66, "spade"},     // position 127 moved to 66
        {"qvb_cmr10", 33, "Gamma"},      // position 0
        {"qva_cmsy10", 0x7C, "club"},   {"qva_cmsy10", 0x3B, "emptyset"}, {"qva_cmmi10", 0x40, "partialdiff"},
        {"qvb_cmr10", 67, "C"},         // set B leaves 67..126 alone ...
        {"qvb_cmr10", 66, "dieresis"},  // ... but 66 is position 127
        {"Symbol", 97, "alpha"},        {"Symbol", 198, "emptyset"},      {"Symbol", 64, "congruent"},
        {"Helvetica", 0x41, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " code " + std::to_string(c.code));
        // Runs the whole chain from name to glyph. For qvb_cmmi10, code 44 becomes position 44 -
        // 33 = 11, which is 0x0B, where cmmi10 has alpha.
        EXPECT_EQ(glyphName(c.font, c.code), c.glyph);
    }
}

// Every row of the engine's command table: the run font and code the engine
// chooses for a TeX-font symbol draw, through the mapping, the TeX font and
// position the table gives, and that font has a glyph there.
TEST_F(FontMappingTest, EveryTexSymbolTheEngineChoosesDrawsTheTablesPosition) {
    // Pins the number of rows, so a change to the table's size stops the test here.
    ASSERT_EQ(qvtex::texCommandRowCount(), 118);
    int drawn = 0;
    for (int row = 0; row < qvtex::texCommandRowCount(); ++row) {
        qvtex::TexSymbolGlyph glyph;
        // Rows for which the engine chooses no TeX-font glyph are skipped and not counted in
        // drawn.
        if (!qvtex::texSymbolGlyph(row, glyph)) continue;
        ++drawn;
        SCOPED_TRACE(std::string("\\") + glyph.command);
        const MappedFont& font = mapping.map(glyph.runFont, TexFontWeightNormal, TexFontAngleNormal);
        EXPECT_EQ(font.drawnAs, glyph.texFont);
        EXPECT_EQ(font.codes, GlyphCodes::FontEncoding);
        // The engine's run code has to lead back to the table's position, so this fails if the two
        // sides disagree about the shift of the qvb_ fonts.
        EXPECT_EQ(FontMapping::position(font, glyph.runCode), glyph.position);
        FT_Face face = glyphs.face(font);
        ASSERT_NE(face, nullptr);
        // Index 0 is the missing glyph in FreeType, so any other value means the font has
        // something to draw there.
        EXPECT_NE(GlyphLayout::glyphIndex(face, font, glyph.runCode), 0u);
    }
    // Without this lower bound the test would also pass if every row were skipped and nothing had
    // been compared.
    EXPECT_GT(drawn, 90);
    EXPECT_TRUE(notices.empty());
}

TEST_F(FontMappingTest, UnknownNamesFallBackToTheDefaultFaceOnceNoticed) {
    const MappedFont& unknown = mapping.map("No Such Family Anywhere", TexFontWeightBold, TexFontAngleNormal);
    EXPECT_TRUE(unknown.substituted);
    // An unknown family still gets a usable file and face, unlike an unknown TeX font, and the
    // substituted flag is what tells the caller.
    EXPECT_FALSE(unknown.file.empty());
    EXPECT_NE(glyphs.face(unknown), nullptr);
    // The same request again must not add a second notice, which the count of 1 below confirms.
    mapping.map("No Such Family Anywhere", TexFontWeightBold, TexFontAngleNormal);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("\"No Such Family Anywhere\" is not installed"), std::string::npos) << notices[0];

    // Generic families and aliases are known names, not substitutions.
    for (const char* name : {"serif", "sans-serif", "monospace", "Times", "Courier"})
        EXPECT_FALSE(mapping.map(name, TexFontWeightNormal, TexFontAngleNormal).substituted) << name;
}

TEST_F(FontMappingTest, TexFontWithoutFileIsReportedAndDrawsNothing) {
    // The qva_ prefix asks for a TeX font, and for those no default face stands in, because its
    // glyphs would not match the TeX positions.
    const MappedFont& f = mapping.map("qva_nosuchtexfont", TexFontWeightNormal, TexFontAngleNormal);
    EXPECT_TRUE(f.file.empty());
    EXPECT_EQ(glyphs.face(f), nullptr);
    // With no file, both codes are dropped and the run comes back empty. Neither this call nor the
    // face lookup above adds to the single notice checked next.
    EXPECT_TRUE(glyphs.layout(f, TexFontWeightNormal, TexFontAngleNormal, {65, 66}, 10.0).glyphs.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot be drawn"), std::string::npos) << notices[0];
}

// Answers stay valid, and right, however many names and characters a
// long-lived mapping has forgotten; what a fallback costs is one walk over
// fonts sorted once per style; missing characters are reported a bounded
// number of times.
TEST_F(FontMappingTest, MemoryIsBoundedAndAnswersOutliveWhatIsForgotten) {
    // Both references are held on purpose across the loops below, which push more names and
    // characters through the mapping than it remembers.
    const MappedFont& dejaVu = mapping.map("DejaVu Sans", TexFontWeightNormal, TexFontAngleNormal);
    const MappedFont& alpha = mapping.fallbackFor(0x3B1, TexFontWeightNormal, TexFontAngleNormal);
    // Copies of the file names, kept so that the objects behind the references can be compared
    // later with what they said at first.
    const std::string dejaVuFile = dejaVu.file, alphaFile = alpha.file;
    ASSERT_FALSE(dejaVuFile.empty());
    ASSERT_FALSE(alphaFile.empty());
    // Goes ten names beyond the limit, so the mapping has to forget some of what it was asked.
    for (size_t i = 0; i < FontMapping::kMaxRememberedNames + 10; ++i)
        EXPECT_TRUE(
            mapping.map("qva_nosuch" + std::to_string(i), TexFontWeightNormal, TexFontAngleNormal).file.empty());
    // Plane 15's private use: no font here has these.
    const uint32_t firstUnknown = 0xF0000;
    // The same for fallback characters. An empty file is the answer when no font has the
    // character.
    for (uint32_t c = firstUnknown; c < firstUnknown + FontMapping::kMaxRememberedFallbacks + 10; ++c)
        EXPECT_TRUE(mapping.fallbackFor(c, TexFontWeightNormal, TexFontAngleNormal).file.empty());
    EXPECT_EQ(dejaVu.file, dejaVuFile);
    EXPECT_EQ(alpha.file, alphaFile);
    // Compares addresses, not contents: asking again must return the very object handed out
    // before, not an equal copy.
    EXPECT_EQ(&mapping.map("DejaVu Sans", TexFontWeightNormal, TexFontAngleNormal), &dejaVu);
    EXPECT_EQ(&mapping.fallbackFor(0x3B1, TexFontWeightNormal, TexFontAngleNormal), &alpha);

    size_t missing = 0, silenced = 0;
    // The list may also hold notices about the qva_nosuch names, so messages are picked by their
    // text. The prefix U+F00 covers U+F0000 to U+F00FF, the first 256 characters asked for.
    for (const std::string& n : notices) {
        missing += n.find("no font on this machine has the character U+F00") != std::string::npos;
        silenced += n.find("are not reported") != std::string::npos;
    }
    // Exactly the limit is reported one by one, followed by a single message that further ones are
    // not, however many characters were missing.
    EXPECT_EQ(missing, FontMapping::kMaxMissingNotices);
    EXPECT_EQ(silenced, 1u);
}

TEST(FontMappingPosition, MovesOnlyTheLowSetOfQvbFonts) {
    MappedFont moved;
    moved.lowPositionsMoved = true;
    // Keeps the flag at its default, for which the checks below expect codes to pass through
    // unchanged.
    MappedFont plain;
    struct Case {
        uint32_t code, movedPosition;
    };
    // Codes 33 to 65 go down by 33, so 65 gives 32, and 66 gives 127. Codes 32 and 67 upwards stay
    // as they are. Two codes can thus share a position: 32 and 65 both give 32, 66 and 127 both
    // give 127.
    const Case cases[] = {{33, 0}, {44, 11}, {65, 32}, {66, 127}, {67, 67}, {32, 32}, {126, 126}, {127, 127}};
    for (const Case& c : cases) {
        EXPECT_EQ(FontMapping::position(moved, c.code), c.movedPosition) << c.code;
        EXPECT_EQ(FontMapping::position(plain, c.code), c.code) << c.code;
    }
}

}  // namespace
}  // namespace qvrender
