#pragma once
// A label laid out and ready to draw, whichever engine typeset it.

#include <functional>
#include <memory>
#include <string>

#include <cairo.h>

#include "qvgraphics_render_export.h"
#include "qvlatex/LaTeXParser.h"
#include "qvtex/TexTypes.h"
#include "render/FontSystem.hh"
#include "render/LabelRequest.h"

namespace qvrender {

// Receives one line of text per warning, without a trailing newline.
using WarningSink = std::function<void(const std::string&)>;

// Where a label lies, in device pixels relative to its anchor (x right,
// y down).
struct LabelGeometry {
    qvtex::TexRect extent{0, 0, 0, 0};  // axis-parallel box around the turned label
    // The label's box turned about the anchor: bottom-left, bottom-right,
    // top-right, top-left.
    double xCorners[4] = {0, 0, 0, 0};
    double yCorners[4] = {0, 0, 0, 0};
    bool fallback = false;  // markup was not understood; laid out as plain text
    bool empty = false;     // nothing to draw
    bool typesetByTex = false;
    qvlatex::TexRect dviBox{0, 0, 0, 0};  // TeX's box in DVI units, when typesetByTex
};

class QVGRAPHICS_RENDER_EXPORT Label {
  public:
    virtual ~Label();
    const LabelGeometry& geometry() const { return geometry_; }
    // Draws the label with its anchor at (x, y) of the user space, turned by
    // the request's angle.
    virtual void draw(cairo_t* cr, double x, double y) = 0;

  protected:
    LabelGeometry geometry_;
};

// Lays out the label the request describes. Warnings (markup fallback,
// substituted fonts) go to warnings, one line each. Returns null with a
// message in error when the label cannot be laid out; throws nothing but
// allocation failure.
QVGRAPHICS_RENDER_EXPORT std::unique_ptr<Label> makeLabel(const LabelRequest& request, FontSystem& fonts,
                                                          const WarningSink& warnings, std::string& error);

}  // namespace qvrender
