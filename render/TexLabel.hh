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
class TexLabel : public Label {
  public:
    // Converts the UTF-8 lines for the engine (UTF-16, or the local code page
    // for the narrow engine). fonts must outlive the label; the label keeps a
    // copy of warnings.
    TexLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings);
    ~TexLabel() override;

    // False with a message when the engine could not lay the label out.
    bool measure(std::string& error);
    void draw(cairo_t* cr, double x, double y) override;

  private:
    LabelRequest request_;
    FontSystem& fonts_;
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
