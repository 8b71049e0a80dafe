#pragma once
// Pictures of a label: the picture's size and the anchor's place in it, the
// drawing (background, label, optional box), and PNG or SVG files.

#include <memory>
#include <string>

#include <cairo.h>

#include "qvgraphics_render_export.h"
#include "render/Label.hh"
#include "render/LabelRequest.h"

namespace qvrender {

// The largest picture side made, in pixels.
constexpr int kMaxImageSide = 16384;

struct ImagePlan {
    int width = 0;
    int height = 0;
    double anchorX = 0.0;  // where the label's anchor lies in the picture
    double anchorY = 0.0;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The request's fixed size and anchor (the centre when none is given), or a
// picture fitted around the label's extent with the request's margin. False
// with a message when the picture would exceed kMaxImageSide.
QVGRAPHICS_RENDER_EXPORT bool planImage(const PictureRequest& picture, const LabelGeometry& geometry, ImagePlan& plan,
                                        std::string& error);

// Fills the background, draws the label at the planned anchor and, with
// picture.box, its rotated box and a cross at the anchor.
QVGRAPHICS_RENDER_EXPORT void drawImage(cairo_t* cr, Label& label, const PictureRequest& picture,
                                        const ImagePlan& plan);

// The picture as a 32-bit ARGB image surface.
QVGRAPHICS_RENDER_EXPORT SurfacePtr renderImage(Label& label, const PictureRequest& picture, const ImagePlan& plan);

// Writes the picture to path: SVG when the name ends in ".svg" (any case),
// PNG otherwise. False with a message naming the path when it cannot be
// written; nothing is left half-written under that name.
QVGRAPHICS_RENDER_EXPORT bool writeImage(const std::string& path, Label& label, const PictureRequest& picture,
                                         const ImagePlan& plan, std::string& error);

}  // namespace qvrender
