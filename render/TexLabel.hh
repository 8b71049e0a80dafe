#pragma once
// A label in the markup of the label engine, measured and drawn through the
// engine's drawing package on FreeType metrics.

#include <memory>
#include <string>
#include <vector>

#include "qvtex/QVTexParser.h"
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

    // False with the reason when the engine could not lay the label out. The
    // engine's warnings are kept while it measures, and dropped afterwards
    // (drawing lays the label out again).
    bool measure(LayoutError& error);
    void draw(cairo_t* cr, double x, double y, const Rgba* colour) override;

  private:
    LabelRequest request_;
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
};

extern template class TexLabel<char, std::string>;
extern template class TexLabel<char16_t, std::u16string>;

}  // namespace qvrender
