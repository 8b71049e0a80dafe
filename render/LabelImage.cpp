/*
 * Sizes a picture around a label's measured geometry and paints it. planImage settles the size and
 * the anchor's position, and drawImage takes that plan as given, so it must come from the same
 * request and label. renderImage checks the pixel budget before it makes a surface and draws on
 * it.
 */
#include "render/LabelImage.hh"

#include <algorithm>
#include <cmath>

namespace qvrender {
namespace {

const Rgba kBoxColour{0.85, 0.1, 0.1, 0.8};
const double kCrossArm = 4.0;

}  // namespace

bool planImage(const PictureRequest& o, const LabelGeometry& g, PicturePlan& plan, std::string& error) {
    if (o.width > kMaxPictureSide || o.height > kMaxPictureSide) {
        error = "a picture of " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                " pixels was asked for; the largest side is " + std::to_string(kMaxPictureSide);
        return false;
    }
    // One given side is enough to come here, and the anchor then defaults to the centre on both
    // axes. A fitted side is clamped to between 1 and kMaxPictureSide, where the fully fitted case
    // below fails instead.
    if (o.width > 0 || o.height > 0) {
        // A given size keeps a fitted length on the other side.
        const double fittedW = double(g.extent.right) - g.extent.left + 2.0 * o.margin;
        const double fittedH = double(g.extent.bottom) - g.extent.top + 2.0 * o.margin;
        plan.width =
            o.width > 0 ? o.width : static_cast<int>(std::min<double>(std::max(1.0, fittedW), kMaxPictureSide));
        plan.height =
            o.height > 0 ? o.height : static_cast<int>(std::min<double>(std::max(1.0, fittedH), kMaxPictureSide));
        // Rounded down to a whole pixel: a width of 101 puts the anchor at 50, not 50.5.
        plan.anchorX = o.anchorGiven ? o.anchorX : std::floor(plan.width / 2.0);
        plan.anchorY = o.anchorGiven ? o.anchorY : std::floor(plan.height / 2.0);
        return true;
    }
    const double w = double(g.extent.right) - g.extent.left + 2.0 * o.margin;
    const double h = double(g.extent.bottom) - g.extent.top + 2.0 * o.margin;
    // Compared as doubles, before the casts to int below, so that a huge extent cannot overflow
    // them.
    if (w > kMaxPictureSide || h > kMaxPictureSide) {
        error = "the label needs a picture of " + std::to_string(static_cast<long long>(w)) + " x " +
                std::to_string(static_cast<long long>(h)) + " pixels; the largest side is " +
                std::to_string(kMaxPictureSide);
        return false;
    }
    plan.width = std::max(1, static_cast<int>(w));
    plan.height = std::max(1, static_cast<int>(h));
    // Puts the extent's left edge margin pixels in: with left -3, right 40 and margin 4 the width
    // is 51 and the anchor 7, so the label starts at pixel 4.
    plan.anchorX = o.anchorGiven ? o.anchorX : double(o.margin) - g.extent.left;
    plan.anchorY = o.anchorGiven ? o.anchorY : double(o.margin) - g.extent.top;
    return true;
}

void drawImage(cairo_t* cr, Label& label, const PictureRequest& o, const PicturePlan& plan) {
    cairo_save(cr);
    // SOURCE replaces the pixels, alpha included, so a translucent background is stored as given
    // instead of blended with what was there. The restore brings the caller's operator back for
    // the label.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, o.background.red, o.background.green, o.background.blue, o.background.alpha);
    cairo_paint(cr);
    cairo_restore(cr);

    label.draw(cr, plan.anchorX, plan.anchorY);

    if (!o.box) return;
    const LabelGeometry& g = label.geometry();
    cairo_save(cr);
    cairo_set_source_rgba(cr, kBoxColour.red, kBoxColour.green, kBoxColour.blue, kBoxColour.alpha);
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < 4; ++i) {
        const double x = plan.anchorX + g.xCorners[i], y = plan.anchorY + g.yCorners[i];
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    // The cross joins the box's path, so that a single stroke paints both and the translucent
    // colour does not double where they overlap.
    cairo_move_to(cr, plan.anchorX - kCrossArm, plan.anchorY);
    cairo_line_to(cr, plan.anchorX + kCrossArm, plan.anchorY);
    cairo_move_to(cr, plan.anchorX, plan.anchorY - kCrossArm);
    cairo_line_to(cr, plan.anchorX, plan.anchorY + kCrossArm);
    cairo_stroke(cr);
    cairo_restore(cr);
}

bool withinBudget(const PicturePlan& plan, int64_t budget, std::string& error) {
    // Widened before multiplying, since the product of two int sides can overflow an int.
    const int64_t pixels = int64_t(plan.width) * plan.height;
    if (plan.width > 0 && plan.height > 0 && pixels <= budget) return true;
    error = "a picture of " + std::to_string(plan.width) + " x " + std::to_string(plan.height) +
            " pixels exceeds the picture budget of " + std::to_string(budget) + " pixels";
    return false;
}

SurfacePtr renderImage(Label& label, const PictureRequest& picture, const PicturePlan& plan, int64_t budget,
                       std::string& error) {
    if (!withinBudget(plan, budget, error)) return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, plan.width, plan.height));
    // Cairo reports a failed creation through the surface's status, not by a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot make the picture: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface.get());
    drawImage(cr, label, picture, plan);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace qvrender
