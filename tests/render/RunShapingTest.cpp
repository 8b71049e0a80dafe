#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/FreeTypeFontMetrics.hh"
#include "render/GlyphLayout.hh"
#include "render/Label.hh"
#include "render/RunText.hh"

namespace qvrender {
namespace {

using qvtex::TexFontAngleNormal;
using qvtex::TexFontWeightNormal;

class RunShapingTest : public ::testing::Test {
  protected:
    GlyphRun run(const char* family, const std::u16string& text, RunShaping shaping) {
        const MappedFont& font = fonts.mapping.map(family, TexFontWeightNormal, TexFontAngleNormal);
        return fonts.glyphs.layout(font, TexFontWeightNormal, TexFontAngleNormal, codePoints(text), kPixels, shaping);
    }

    static constexpr double kPixels = 100.0;
    FontSystem fonts{{}, "windows-1252", {}};
};

// DejaVu Sans kerns these pairs (per 2048 units: AV -131, To -348, Wa -131);
// the pen then stands that much short of the sum of the glyphs' advances.
TEST_F(RunShapingTest, ShapedRunsAreKernedAndPerCharacterRunsAreNot) {
    struct Case {
        const char16_t* text;
        double kernUnits;
    };
    const std::u16string longer = u"AVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAV";  // longer than runs remembered
    const Case cases[] = {
        {u"AV", -131}, {u"To", -348}, {u"Wa", -131}, {u"AVAV", -131 * 3}, {longer.c_str(), -131 * 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const GlyphRun plain = run("DejaVu Sans", c.text, RunShaping::PerCharacter);
        const GlyphRun shaped = run("DejaVu Sans", c.text, RunShaping::Shaped);
        double sum = 0.0;
        for (char16_t ch : std::u16string(c.text)) sum += run("DejaVu Sans", {ch}, RunShaping::Shaped).advance;
        EXPECT_DOUBLE_EQ(plain.advance, sum);
        EXPECT_NEAR(shaped.advance, sum + c.kernUnits * kPixels / 2048, 1e-9);
        ASSERT_EQ(shaped.glyphs.size(), plain.glyphs.size());
        for (size_t i = 0; i < shaped.glyphs.size(); ++i) EXPECT_EQ(shaped.glyphs[i].index, plain.glyphs[i].index);
        EXPECT_LT(shaped.glyphs[1].x, plain.glyphs[1].x);
    }
    // Remembered runs answer as when first shaped, also after many others.
    const GlyphRun first = run("DejaVu Sans", u"AV", RunShaping::Shaped);
    for (size_t i = 0; i < 2 * GlyphLayout::kShapedRunsRemembered; ++i)
        run("DejaVu Sans",
            u"W" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)),
            RunShaping::Shaped);
    const GlyphRun again = run("DejaVu Sans", u"AV", RunShaping::Shaped);
    EXPECT_DOUBLE_EQ(again.advance, first.advance);
    EXPECT_DOUBLE_EQ(again.glyphs[1].x, first.glyphs[1].x);
}

// Shaping changes nothing but kerning: no ligatures (every character keeps
// its glyph), unkerned runs place exactly as per character, characters the
// face lacks still come from a fallback face (Nimbus Sans has no Hebrew),
// and fonts in their own encoding are not shaped.
TEST_F(RunShapingTest, ShapedRunsKeepEveryCharactersGlyph) {
    struct Case {
        const char* family;
        const char16_t* text;
        bool unkerned;
    };
    const Case cases[] = {
        {"DejaVu Sans", u"fi ffi fl", true}, {"DejaVu Sans", u"mnmn", true},   {"Nimbus Sans", u"x\u05D0y", true},
        {"qva_cmr10", u"AVfi", true},        {"Nimbus Roman", u"fifl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const GlyphRun plain = run(c.family, c.text, RunShaping::PerCharacter);
        const GlyphRun shaped = run(c.family, c.text, RunShaping::Shaped);
        ASSERT_EQ(shaped.glyphs.size(), std::u16string(c.text).size());
        if (c.unkerned) {
            EXPECT_DOUBLE_EQ(shaped.advance, plain.advance);
        }
        for (size_t i = 0; i < shaped.glyphs.size(); ++i) {
            EXPECT_EQ(shaped.glyphs[i].face, plain.glyphs[i].face);
            EXPECT_EQ(shaped.glyphs[i].index, plain.glyphs[i].index);
            if (c.unkerned) {
                EXPECT_DOUBLE_EQ(shaped.glyphs[i].x, plain.glyphs[i].x);
            }
        }
    }
    const GlyphRun mixed = run("Nimbus Sans", u"x\u05D0y", RunShaping::Shaped);
    EXPECT_NE(mixed.glyphs[1].face, mixed.glyphs[0].face);
    EXPECT_NE(mixed.glyphs[1].index, 0u);
}

// A plain-text label is measured and drawn shaped: "AV" is narrower than
// "A" and "V" apart; the engine's metrics measuring character by character
// still answer the sum.
TEST_F(RunShapingTest, PlainTextLabelsAreKerned) {
    auto width = [this](const std::string& text) {
        LabelRequest request;
        request.lines = {text};
        request.interpret = false;
        request.font = "DejaVu Sans";
        request.size = 72;
        request.dpi = 100;
        std::string error;
        std::unique_ptr<Label> label = makeLabel(request, fonts, {}, error);
        EXPECT_TRUE(label) << error;
        return label ? label->geometry().extent.right - label->geometry().extent.left : 0;
    };
    // 100 pixels per em: the pair closes up by 131/2048 em, over 6 pixels.
    EXPECT_LT(width("AV"), width("A") + width("V") - 5);

    FreeTypeFontMetrics perCharacter(fonts, 100, false);
    qvtex::FontInfo font;
    font.setName("DejaVu Sans");
    font.setSize(72);
    perCharacter.setFont(&font);
    EXPECT_EQ(perCharacter.getStringWidth("AV"), 137);  // A 1401 + V 1401 units, unkerned
    perCharacter.setRunShaping(RunShaping::Shaped);
    EXPECT_EQ(perCharacter.getStringWidth("AV"), 130);  // 2802 - 131 units
}

}  // namespace
}  // namespace qvrender
