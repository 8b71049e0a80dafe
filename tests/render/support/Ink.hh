#pragma once
// Reading ink back from rendered pictures: which pixels a label covered.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include <cairo.h>

namespace qvrender::test {

// Bounding box of the pixels whose alpha exceeds a threshold, in picture
// coordinates (pixel indices, inclusive).
struct InkBox {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    long pixels = 0;
    bool empty() const { return pixels == 0; }
};

// Anti-aliased edges fade out; a quarter coverage counts as ink.
constexpr int kInkAlpha = 64;

template <class Visit>
void forEachInkPixel(cairo_surface_t* surface, Visit visit) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x)
            if (static_cast<int>(row[x] >> 24) > kInkAlpha) visit(x, y);
    }
}

inline InkBox inkBox(cairo_surface_t* surface) {
    InkBox box;
    forEachInkPixel(surface, [&box](int x, int y) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        ++box.pixels;
    });
    return box;
}

// Distance from point (x, y) to the convex quadrilateral given by its corners
// in order; 0 inside.
inline double distanceToQuad(const double* xs, const double* ys, double x, double y) {
    bool inside = true;
    double best = 1e300;
    double sign = 0;
    for (int i = 0; i < 4; ++i) {
        const double ax = xs[i], ay = ys[i], bx = xs[(i + 1) % 4], by = ys[(i + 1) % 4];
        const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        if (cross != 0) {
            if (sign == 0) sign = cross > 0 ? 1 : -1;
            if ((cross > 0 ? 1 : -1) != sign) inside = false;
        }
        const double lx = bx - ax, ly = by - ay, len2 = lx * lx + ly * ly;
        double t = len2 > 0 ? ((x - ax) * lx + (y - ay) * ly) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (ax + t * lx), y - (ay + t * ly)));
    }
    return inside ? 0.0 : best;
}

}  // namespace qvrender::test
