#pragma once
// Pictures of a label: the picture's size and the anchor's place in it, and
// the drawing (background, label, optional box) on a surface.

#include <cstdint>
#include <string>

#include <cairo.h>

#include "render/LabelRequest.h"
#include "render/Renderer.h"

namespace qvrender {

// See Renderer::planPicture.
bool planImage(const PictureRequest& picture, const LabelGeometry& geometry, PicturePlan& plan, std::string& error);

// False with a message when a raster picture of the plan's size would hold
// more than budget pixels.
bool withinBudget(const PicturePlan& plan, int64_t budget, std::string& error);

// See Renderer::drawPicture.
void drawImage(cairo_t* cr, Label& label, const PictureRequest& picture, const PicturePlan& plan);

// The picture as a 32-bit ARGB image surface, or null with a message when
// it exceeds budget or Cairo cannot make it.
SurfacePtr renderImage(Label& label, const PictureRequest& picture, const PicturePlan& plan, int64_t budget,
                       std::string& error);

}  // namespace qvrender
