#pragma once
// A label laid out and ready to draw, whichever engine typeset it.

#include <memory>
#include <ostream>
#include <string>

#include <cairo.h>

#include "qvtex/TexTypes.h"
#include "tools/FontSystem.h"
#include "tools/LabelOptions.h"

namespace qvlabel {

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
};

class Label {
  public:
    virtual ~Label();
    const LabelGeometry& geometry() const { return geometry_; }
    // Draws the label with its anchor at (x, y) of the user space, turned by
    // the options' angle.
    virtual void draw(cairo_t* cr, double x, double y) = 0;

  protected:
    LabelGeometry geometry_;
};

// Lays out the label the options describe, in the label markup or, with
// latex set, through TeX. Warnings (markup fallback, substituted fonts) go to
// warnings as lines starting with "qvlabel: warning: ". Returns null with a
// message in error when the label cannot be laid out; throws nothing but
// allocation failure.
std::unique_ptr<Label> makeLabel(const LabelOptions& options, FontSystem& fonts, std::ostream& warnings,
                                 std::string& error);

// Prefix of every line the tool writes to standard error.
extern const char kWarningPrefix[];
extern const char kErrorPrefix[];

}  // namespace qvlabel
