#include "render/LabelImage.hh"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <cairo-svg.h>

namespace qvrender {
namespace {

const Rgba kBoxColour{0.85, 0.1, 0.1, 0.8};
const double kCrossArm = 4.0;

bool endsWithSvg(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".svg";
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Writes next to the target and renames, so that a failed write leaves no
// truncated picture under the requested name.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        error = "cannot write \"" + path + "\": " + std::strerror(written ? errno : savedErrno);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool planImage(const PictureRequest& o, const LabelGeometry& g, ImagePlan& plan, std::string& error) {
    if (o.width > 0 || o.height > 0) {
        // A given size keeps a fitted length on the other side.
        const double fittedW = double(g.extent.right) - g.extent.left + 2.0 * o.margin;
        const double fittedH = double(g.extent.bottom) - g.extent.top + 2.0 * o.margin;
        plan.width = o.width > 0 ? o.width : static_cast<int>(std::min<double>(std::max(1.0, fittedW), kMaxImageSide));
        plan.height =
            o.height > 0 ? o.height : static_cast<int>(std::min<double>(std::max(1.0, fittedH), kMaxImageSide));
        plan.anchorX = o.anchorGiven ? o.anchorX : std::floor(plan.width / 2.0);
        plan.anchorY = o.anchorGiven ? o.anchorY : std::floor(plan.height / 2.0);
        return true;
    }
    const double w = double(g.extent.right) - g.extent.left + 2.0 * o.margin;
    const double h = double(g.extent.bottom) - g.extent.top + 2.0 * o.margin;
    if (w > kMaxImageSide || h > kMaxImageSide) {
        error = "the label needs a picture of " + std::to_string(static_cast<long long>(w)) + " x " +
                std::to_string(static_cast<long long>(h)) + " pixels; the largest side is " +
                std::to_string(kMaxImageSide);
        return false;
    }
    plan.width = std::max(1, static_cast<int>(w));
    plan.height = std::max(1, static_cast<int>(h));
    plan.anchorX = o.anchorGiven ? o.anchorX : double(o.margin) - g.extent.left;
    plan.anchorY = o.anchorGiven ? o.anchorY : double(o.margin) - g.extent.top;
    return true;
}

void drawImage(cairo_t* cr, Label& label, const PictureRequest& o, const ImagePlan& plan) {
    cairo_save(cr);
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
    cairo_move_to(cr, plan.anchorX - kCrossArm, plan.anchorY);
    cairo_line_to(cr, plan.anchorX + kCrossArm, plan.anchorY);
    cairo_move_to(cr, plan.anchorX, plan.anchorY - kCrossArm);
    cairo_line_to(cr, plan.anchorX, plan.anchorY + kCrossArm);
    cairo_stroke(cr);
    cairo_restore(cr);
}

SurfacePtr renderImage(Label& label, const PictureRequest& picture, const ImagePlan& plan) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, plan.width, plan.height));
    cairo_t* cr = cairo_create(surface.get());
    drawImage(cr, label, picture, plan);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

bool writeImage(const std::string& path, Label& label, const PictureRequest& picture, const ImagePlan& plan,
                std::string& error) {
    std::string bytes;
    cairo_status_t status;
    if (endsWithSvg(path)) {
        cairo_surface_t* svg = cairo_svg_surface_create_for_stream(appendBytes, &bytes, plan.width, plan.height);
        // One user unit is one device pixel, as in the PNG; Cairo's default
        // would state the size in points.
        cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_PX);
        cairo_t* cr = cairo_create(svg);
        drawImage(cr, label, picture, plan);
        status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_finish(svg);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(svg);
        cairo_surface_destroy(svg);
    } else {
        SurfacePtr image = renderImage(label, picture, plan);
        status = cairo_surface_write_to_png_stream(image.get(), appendBytes, &bytes);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw \"" + path + "\": " + cairo_status_to_string(status);
        return false;
    }
    return writeFile(path, bytes, error);
}

}  // namespace qvrender
