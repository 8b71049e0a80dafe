/*
 * Turns a label's geometry and its drawing by the same sine and cosine, so that the bounds
 * computed here match what is drawn. turnGeometry reads the upright box and ink, which must be set
 * before it runs.
 */
#include "render/LabelTurn.hh"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/Angles.hh"

namespace qvrender {
namespace {

int32_t outward(double v, bool up) {
    const double r = up ? std::ceil(v) : std::floor(v);
    const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Clamped before the cast, since converting a double outside int32_t's range is undefined;
    // NaN, the one value unequal to itself, becomes 0.
    return static_cast<int32_t>(std::min(hi, std::max(lo, r == r ? r : 0.0)));
}

}  // namespace

Turn::Turn(double degrees) {
    // fmod keeps the sign of degrees, so -90 stays -90 and becomes 270 below, giving sine -1 and
    // cosine 0 exactly.
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    if (d == 0.0) {
        sine = 0.0, cosine = 1.0;
    } else if (d == 90.0) {
        sine = 1.0, cosine = 0.0;
    } else if (d == 180.0) {
        sine = 0.0, cosine = -1.0;
    } else if (d == 270.0) {
        sine = -1.0, cosine = 0.0;
    } else {
        sine = std::sin(degreesToRadians(d));
        cosine = std::cos(degreesToRadians(d));
    }
}

void turnAbout(cairo_t* cr, double x, double y, const Turn& turn) {
    cairo_matrix_t m;
    // Cairo takes the matrix column by column; these terms give the same mapping as Turn::x and
    // Turn::y.
    cairo_matrix_init(&m, turn.cosine, -turn.sine, turn.sine, turn.cosine, x, y);
    cairo_transform(cr, &m);
}

void turnGeometry(LabelGeometry& g, const Turn& turn) {
    const LabelBounds& b = g.box;
    const double px[4] = {b.left, b.right, b.right, b.left};
    const double py[4] = {b.bottom, b.bottom, b.top, b.top};
    LabelBounds hull{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const double x = turn.x(px[i], py[i]), y = turn.y(px[i], py[i]);
        g.xCorners[i] = x;
        g.yCorners[i] = y;
        // The first corner seeds the hull; starting from zero would always include the anchor.
        hull.left = i ? std::min(hull.left, x) : x;
        hull.right = i ? std::max(hull.right, x) : x;
        hull.top = i ? std::min(hull.top, y) : y;
        hull.bottom = i ? std::max(hull.bottom, y) : y;
    }
    const LabelBounds& k = g.ink;
    // Ink without area is skipped, so its points cannot stretch the hull.
    if (k.left < k.right && k.top < k.bottom) {
        const double ix[4] = {k.left, k.right, k.right, k.left};
        const double iy[4] = {k.bottom, k.bottom, k.top, k.top};
        for (int i = 0; i < 4; ++i) {
            const double x = turn.x(ix[i], iy[i]), y = turn.y(ix[i], iy[i]);
            hull.left = std::min(hull.left, x);
            hull.right = std::max(hull.right, x);
            hull.top = std::min(hull.top, y);
            hull.bottom = std::max(hull.bottom, y);
        }
    }
    g.bounds = hull;
    // Top and left round down, bottom and right up: -3.2 to 7.1 becomes -4 to 8.
    g.extent = {outward(hull.top, false), outward(hull.left, false), outward(hull.bottom, true),
                outward(hull.right, true)};
}

}  // namespace qvrender
