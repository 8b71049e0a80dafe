#include "render/FreeTypeFontMetrics.hh"

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/utf16.h"

namespace qvrender {
namespace {

using qvtex::TexFontAngleItalic;
using qvtex::TexFontAngleNormal;
using qvtex::TexFontAngleOblique;
using qvtex::TexFontAngleType;
using qvtex::TexFontWeightBold;
using qvtex::TexFontWeightNormal;
using qvtex::TexFontWeightType;

class FreeTypeFontMetricsTest : public ::testing::Test {
  protected:
    FontSystem fonts{{}, "windows-1252", {}};
};

// Values follow from the fonts' own numbers. Type 1 fonts (per 1000 units):
// cmr10 reaches 750 up and 250 down, line height 1200, H 683 high, A 750
// wide; cmsy10 775 up, 960 down, its calligraphic H 683 high; Symbol 1010 up,
// 293 down, Eta 673 high, alpha 631 wide. OpenType and TrueType fonts give
// their Windows ascent and descent: Nimbus Sans (Helvetica) 1075 and 299 with
// cap height 718 per 1000; DejaVu Sans 1901 and 483, line height 2384, H 1493
// high and 1532 wide per 2048.
TEST_F(FreeTypeFontMetricsTest, MeasuresRealFontsAtTheDeviceResolution) {
    struct Case {
        const char* font;
        double points, dpi;
        const char* text;
        int32_t ascent, descent, capHeight, lineSpacing, width;
    };
    const Case cases[] = {
        {"qva_cmr10", 10, 72, "AA", 8, 3, 7, 12, 15},       {"qva_cmr10", 10, 144, "A", 15, 5, 14, 24, 15},
        {"qva_cmr10", 100, 72, "A", 75, 25, 68, 120, 75},   {"qvb_cmsy10", 100, 72, "", 78, 96, 68, 174, 0},
        {"Symbol", 100, 72, "a", 101, 30, 67, 130, 63},     {"Helvetica", 100, 72, "", 108, 30, 72, 137, 0},
        {"DejaVu Sans", 20.48, 72, "H", 20, 5, 15, 24, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.points) + "pt at " + std::to_string(c.dpi));
        FreeTypeFontMetrics narrow(fonts, c.dpi, false);
        FreeTypeFontMetricsW wide(fonts, c.dpi, false);
        qvtex::FontInfo info;
        info.setName(c.font);
        info.setSize(c.points);
        qvtex::FontInfoW infoW;
        infoW.setName(std::u16string(c.font, c.font + std::char_traits<char>::length(c.font)));
        infoW.setSize(c.points);
        narrow.setFont(&info);
        wide.setFont(&infoW);
        EXPECT_DOUBLE_EQ(narrow.getPixelsPerPoint(), c.dpi / 72.0);
        EXPECT_EQ(narrow.getAscent(), c.ascent);
        EXPECT_EQ(narrow.getDescent(), c.descent);
        EXPECT_EQ(narrow.getCapMetric() - narrow.getDescent(), c.capHeight);
        EXPECT_EQ(narrow.getLineSpacing(), c.lineSpacing);
        EXPECT_EQ(narrow.getStringWidth(c.text), c.width);
        // Both engines see the same font the same way.
        const std::string t = c.text;
        EXPECT_EQ(wide.getStringWidth(std::u16string(t.begin(), t.end())), c.width);
        EXPECT_EQ(wide.getAscent(), c.ascent);
        EXPECT_EQ(wide.getCapMetric(), narrow.getCapMetric());
    }
}

TEST_F(FreeTypeFontMetricsTest, NarrowTextIsReadInTheLocalCodePage) {
    FreeTypeFontMetrics narrow(fonts, 96, false);
    FreeTypeFontMetricsW wide(fonts, 96, false);
    qvtex::FontInfo info;
    info.setName("Helvetica");
    info.setSize(40);
    qvtex::FontInfoW infoW;
    infoW.setName(u"Helvetica");
    infoW.setSize(40);
    narrow.setFont(&info);
    wide.setFont(&infoW);
    // windows-1252: 0xE9 is e acute, 0x80 the euro sign, 0x97 the em dash
    // (wider than the "?" an undecoded byte would become).
    EXPECT_EQ(narrow.getStringWidth("\xE9\x80\x97"), wide.getStringWidth(u"\u00E9\u20AC\u2014"));
    EXPECT_GT(narrow.getStringWidth("\x97"), wide.getStringWidth(u"?"));
}

TEST_F(FreeTypeFontMetricsTest, CharactersTheFaceLacksComeFromAFallbackFace) {
    // Mathematical italic x (a surrogate pair in UTF-16) is in no text font.
    FreeTypeFontMetricsW wide(fonts, 72, false);
    qvtex::FontInfoW info;
    info.setName(u"Helvetica");
    info.setSize(100);
    wide.setFont(&info);
    const MappedFont& helvetica = fonts.mapping.map("Helvetica", TexFontWeightNormal, TexFontAngleNormal);
    const GlyphRun run = fonts.glyphs.layout(helvetica, TexFontWeightNormal, TexFontAngleNormal, {0x1D465}, 100);
    ASSERT_EQ(run.glyphs.size(), 1u);
    EXPECT_NE(run.glyphs[0].face, fonts.glyphs.face(helvetica));
    EXPECT_NE(run.glyphs[0].index, 0u);
    // The pair is one character, measured once.
    EXPECT_EQ(wide.getStringWidth(u"\U0001D465"), static_cast<int32_t>(std::lround(run.advance)));
    EXPECT_GT(run.advance, 20.0);
}

TEST_F(FreeTypeFontMetricsTest, SizesOutsideTheDrawableRangeAreClamped) {
    FreeTypeFontMetrics m(fonts, 72, true);
    EXPECT_TRUE(m.useTightLineSpacing());
    qvtex::FontInfo info;
    info.setName("qva_cmr10");
    struct Case {
        double points;
        double pixelsPerEm;
    };
    const Case cases[] = {{-10, 0}, {0, 0}, {1e9, kMaxPixelsPerEm}};
    for (const Case& c : cases) {
        info.setSize(c.points);
        m.setFont(&info);
        EXPECT_EQ(m.pixelSize(c.points), c.pixelsPerEm) << c.points;
        EXPECT_GE(m.getStringWidth("A"), 0) << c.points;
    }
    EXPECT_FALSE(FreeTypeFontMetrics(fonts, 72, false).useTightLineSpacing());
}

// The metrics remember their recent font selections and the layout the glyphs
// of each font, both up to a bound. Switching back and forth among more fonts
// than either keeps must still give every font its own answers: those of a
// fresh metrics object on a font system of its own.
TEST_F(FreeTypeFontMetricsTest, SwitchingAmongManyFontsGivesEachFontItsOwnAnswers) {
    struct Selection {
        std::string name;
        TexFontWeightType weight;
        TexFontAngleType angle;
        double points;
    };
    const char* names[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Helvetica", "Times",      "Courier",
                           "Palatino",    "Bookman",      "Symbol",           "qva_cmr10", "qva_cmmi10", "qvb_cmsy10"};
    std::vector<Selection> selections;
    for (const char* name : names)
        for (TexFontWeightType weight : {TexFontWeightNormal, TexFontWeightBold})
            for (TexFontAngleType angle : {TexFontAngleNormal, TexFontAngleItalic, TexFontAngleOblique})
                for (double points : {8.0, 12.5})
                    selections.push_back({name, weight, angle, points + 3.5 * (selections.size() % 5)});
    ASSERT_GT(selections.size(), GlyphLayout::kMaxCachedFonts);
    ASSERT_GT(selections.size(), FreeTypeFontMetrics::kRememberedFonts);

    using Answers = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
    auto answers = [](FreeTypeFontMetrics& narrow, FreeTypeFontMetricsW& wide, const Selection& s) {
        qvtex::FontInfo info;
        info.setName(s.name);
        info.setSize(s.points);
        info.setWeight(s.weight);
        info.setAngle(s.angle);
        qvtex::FontInfoW infoW;
        infoW.setName(host::utf8ToUtf16(s.name));
        infoW.setSize(s.points);
        infoW.setWeight(s.weight);
        infoW.setAngle(s.angle);
        narrow.setFont(&info);
        wide.setFont(&infoW);
        return Answers(narrow.getAscent(), narrow.getDescent(), narrow.getCapMetric(), narrow.getLineSpacing(),
                       narrow.getStringWidth("Hx\xE9="), narrow.getStringWidth("W"),
                       wide.getStringWidth(u"Hx\u03B1\u00E9="));
    };
    FontSystem reference{{}, "windows-1252", {}};
    std::vector<Answers> expected(selections.size());
    for (size_t i = selections.size(); i-- > 0;) {
        FreeTypeFontMetrics narrow(reference, 96, false);
        FreeTypeFontMetricsW wide(reference, 96, false);
        expected[i] = answers(narrow, wide, selections[i]);
    }

    FreeTypeFontMetrics narrow(fonts, 96, false);
    FreeTypeFontMetricsW wide(fonts, 96, false);
    const size_t n = selections.size();
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < n; ++k) {
            // Forward, backward, then alternating between the two ends.
            const size_t i = round == 0 ? k : round == 1 ? n - 1 - k : (k % 2 ? n - 1 - k / 2 : k / 2);
            SCOPED_TRACE(selections[i].name + " " + std::to_string(selections[i].points) + "pt, round " +
                         std::to_string(round));
            EXPECT_EQ(answers(narrow, wide, selections[i]), expected[i]);
        }
    }
}

// Characters beyond the first 256 are remembered up to a bound, then
// forgotten and looked up again: widths must not change across that.
TEST_F(FreeTypeFontMetricsTest, TextWithMoreCharactersThanRememberedMeasuresTheSame) {
    qvtex::FontInfoW info;
    info.setName(u"DejaVu Sans");
    info.setSize(30);
    FreeTypeFontMetricsW wide(fonts, 96, false);
    wide.setFont(&info);
    // Codes in a scattered order, so that neighbours in the list are unlike
    // glyphs.
    const size_t count = 2 * GlyphLayout::kMaxCachedCodes + 101;
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back({static_cast<char16_t>(0x100 + i * 37 % count)});
    std::vector<int32_t> first;
    for (const std::u16string& t : texts) first.push_back(wide.getStringWidth(t));
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(wide.getStringWidth(texts[i]), first[i]) << i;

    FontSystem reference{{}, "windows-1252", {}};
    FreeTypeFontMetricsW fresh(reference, 96, false);
    fresh.setFont(&info);
    for (size_t i = texts.size(); i-- > 0;) ASSERT_EQ(fresh.getStringWidth(texts[i]), first[i]) << i;
    // Not all one width: the texts do exercise different glyphs.
    EXPECT_GT(std::set<int32_t>(first.begin(), first.end()).size(), 5u);
}

}  // namespace
}  // namespace qvrender
