#pragma once
// A label in the markup of the label engine, measured and drawn through the
// engine's drawing package on FreeType metrics.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvtex/QVTexParser.h"
#include "render/CairoPackagePainter.hh"
#include "render/FreeTypeFontMetrics.hh"
#include "render/Label.hh"
#include "render/LineWarner.hh"
#include "render/PlainStrUtil.hh"

namespace qvrender {

template <class C, class S>
class TexLabel : public LabelBody {
  public:
    // Converts the UTF-8 lines for the engine (UTF-16, or the local code page
    // for the narrow engine).
    TexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> fonts);
    ~TexLabel() override;

    // Lays the label out at kUnitsPerPixel engine units per device pixel,
    // so that runs and geometry are exact to that fraction of a pixel, and
    // keeps its runs ready to draw. False with the reason when the engine
    // could not lay the label out. The engine's warnings are kept while it
    // measures; drawing does not run the engine.
    bool measure(LayoutError& error);
    void draw(cairo_t* cr, double x, double y, const Rgba* colour) override;
    size_t bytes() const override;

    // The runs as laid out: upright, relative to the anchor, device pixels.
    const std::vector<PlacedRun>& runs() const { return runs_; }

    // Engine units per device pixel at most; fewer for labels so large that
    // the engine's 32-bit lengths would not hold them.
    static constexpr int32_t kUnitsPerPixel = 256;

  private:
    using Metrics = FreeTypeFontMetricsTemplate<C, S>;
    // Appends the package's runs to runs_, upright, relative to the first
    // baseline's start, in device pixels (unit: pixels per engine unit), and
    // sets block to the engine's upright extent from the same pass. False:
    // the engine failed.
    bool packageRuns(Metrics& metrics, double unit, qvtex::TexRect& block);
    void fontHeights();
    // True when the label's lengths surely fit the engine's 32 bits at
    // kUnitsPerPixel, judged from its text and size without laying it out.
    bool fitsAtFullPrecision() const;

    FontSystem& fonts_;
    bool measuring_ = true;
    PlainStrUtil<C, S> strUtil_;
    LineWarner<C> warner_;
    qvtex::QVTexParserTemplate<C, S> parser_;
    FreeTypeFontMetricsTemplate<C, S> metrics_;
    qvtex::FontInfoTemplate<C, S> baseFont_;
    std::vector<S> lines_;
    std::vector<const C*> pointers_;
    bool fallback_ = false;
    std::vector<PlacedRun> runs_;
};

extern template class TexLabel<char, std::string>;
extern template class TexLabel<char16_t, std::u16string>;

}  // namespace qvrender
