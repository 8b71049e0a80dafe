#pragma once
// The label engine's font metrics on real fonts: FreeType faces chosen by the
// font mapping (fontconfig for ordinary names, TeX Live's Type 1 files for the
// TeX fonts), measured at the device resolution.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "qvtex/TexTypes.h"
#include "render/FontSystem.hh"

namespace qvrender {

template <class C, class S>
class FreeTypeFontMetricsTemplate : public qvtex::AbstractFontMetricsTemplate<C, S> {
  public:
    // dpi: device pixels per inch (a point is 1/72 inch). tight selects the
    // engine's tight line spacing. fonts must outlive the metrics.
    // unitsPerPixel: the engine's lengths are this many units per device
    // pixel, so that its whole units are fractions of a pixel; fonts are
    // still chosen, clamped and drawn at the device size.
    FreeTypeFontMetricsTemplate(FontSystem& fonts, double dpi, bool tight, double unitsPerPixel = 1.0);

    // How getStringWidth places a run's glyphs. A caller that has the engine
    // measure whole words (and draws the runs with runShaping()) asks for
    // RunShaping::Shaped; measuring character by character keeps the
    // default, per character, whose sum of widths is what is drawn.
    void setRunShaping(RunShaping shaping) { shaping_ = shaping; }
    RunShaping runShaping() const { return shaping_; }
    // Runs of Unicode fonts measured (and, by the painter, drawn) with a
    // minus sign for each hyphen-minus before a digit.
    void setMinusSigns(bool on) { minusSigns_ = on; }
    // Runs in the engine's "Symbol" font drawn from family instead, as the
    // characters their codes stand for (see FontMapping::mapSymbolsIn);
    // empty: from the Symbol font itself.
    void setSymbolFamily(std::string family) { symbolFamily_ = std::move(family); }
    bool minusSigns() const { return minusSigns_; }

    // Changes the engine units per device pixel; the fonts remembered stay.
    void setUnitsPerPixel(double unitsPerPixel) { units_ = unitsPerPixel; }

    // The font the last setFont selected, as drawn (null before any), and
    // its em size in device pixels and vertical metrics, unrounded.
    const MappedFont* currentFont() const { return font_; }
    double currentPixelSize() const { return pixelSize_; }
    const FaceExtents& currentExtents() const { return extents_; }

    void setFont(qvtex::FontInfoTemplate<C, S>* font) override;
    double getPixelsPerPoint() override;
    // Descent plus cap height, so that its distance from getDescent() is the
    // cap height the engine asks for.
    int32_t getCapMetric() override;
    int32_t getDescent() override;
    int32_t getStringWidth(const S& text) override;
    int32_t getAscent() override;
    int32_t getLineSpacing() override;
    bool useTightLineSpacing() const override;

    // The pixels per em a point size is drawn at on this device (clamped to
    // 0 .. kMaxPixelsPerEm).
    double pixelSize(double pointSize) const;

    // The font a record selects, as drawn: what the painter uses for a node.
    const MappedFont& mappedFont(const qvtex::FontInfoTemplate<C, S>& font);

    // The glyphs of a run's text in the font the last setFont selected, at
    // its size, placed as getStringWidth measured them: what is drawn for
    // the run. Empty before any font or for null text.
    GlyphRun layOutRun(const C* text);

    // Fonts whose selection (mapping, size, vertical metrics) is remembered,
    // the most recent ones: a label switches among a few.
    static constexpr size_t kRememberedFonts = 16;

  private:
    struct Selection {
        S name;
        qvtex::TexFontWeightType weight = qvtex::TexFontWeightNormal;
        qvtex::TexFontAngleType angle = qvtex::TexFontAngleNormal;
        double pointSize = 0.0;
        const MappedFont* font = nullptr;
        GlyphLayout::CachedFont* glyphs = nullptr;  // null: not remembered by the layout
        double pixelSize = 0.0;
        FaceExtents extents;
    };

    FontSystem& fonts_;
    double dpi_;
    bool tight_;
    double units_;
    RunShaping shaping_ = RunShaping::PerCharacter;
    bool minusSigns_ = false;
    std::string symbolFamily_;
    const MappedFont* font_ = nullptr;
    qvtex::TexFontWeightType weight_ = qvtex::TexFontWeightNormal;
    qvtex::TexFontAngleType angle_ = qvtex::TexFontAngleNormal;
    double pixelSize_ = 0.0;
    FaceExtents extents_;
    GlyphLayout::CachedFont* glyphs_ = nullptr;
    std::array<Selection, kRememberedFonts> selections_;
    size_t selectionCount_ = 0;
    size_t nextSelection_ = 0;     // replaced next once all are in use
    std::vector<uint32_t> codes_;  // reused by getStringWidth and layOutRun
    S text_;                       // reused by layOutRun
};

extern template class FreeTypeFontMetricsTemplate<char, std::string>;
extern template class FreeTypeFontMetricsTemplate<char16_t, std::u16string>;

using FreeTypeFontMetrics = FreeTypeFontMetricsTemplate<char, std::string>;
using FreeTypeFontMetricsW = FreeTypeFontMetricsTemplate<char16_t, std::u16string>;

}  // namespace qvrender
