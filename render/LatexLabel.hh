#pragma once
// A label typeset by TeX: LaTeXParser renders the lines into DVI, getExtents
// gives the box, and the DVI painter draws the glyphs and rules.

#include <memory>
#include <string>

#include "qvlatex/LaTeXParser.h"
#include "render/DviPainter.hh"
#include "render/Label.hh"

namespace qvrender {

// TeX points per inch; DVI units are scaled TeX points.
constexpr double kTexPointsPerInch = 72.27;
constexpr double kDviUnitsPerPoint = 65536.0;
// The design size of the document that the renderer typesets.
constexpr double kLatexDesignSize = 10.0;

class LatexLabel : public LabelBody {
  public:
    LatexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> fonts);
    ~LatexLabel() override;

    // Runs TeX; false with the reason when TeX rejects the text, the engine
    // cannot run or its output holds no formula. Fonts the painter cannot
    // draw are warned about.
    bool typeset(LayoutError& error);
    void draw(cairo_t* cr, double x, double y, const Rgba* colour) override;
    size_t bytes() const override;

    // The box getExtents reported, in DVI units.
    const qvlatex::TexRect& dviBox() const { return box_; }
    // Pixels per DVI unit at the request's resolution and size.
    double scale() const { return scale_; }

  private:
    DviPainter painter_;
    qvlatex::TexRect box_{0, 0, 0, 0};
    double scale_ = 0.0;
    int32_t refH_ = 0, refV_ = 0;  // DVI position of the box's reference point
    double dx_ = 0.0, dy_ = 0.0;   // reference point relative to the anchor, pixels
};

}  // namespace qvrender
