#pragma once
// Turning a label about its anchor: angles are degrees counter-clockwise on a
// y-down device, and whole quarter turns are exact, so that at 90 degrees a
// label's width and height swap without a rounding error.

#include <cairo.h>

#include "render/Renderer.h"

namespace qvrender {

struct Turn {
    explicit Turn(double degrees);
    double sine = 0.0, cosine = 1.0;
    // Where the upright point (x, y) goes.
    double x(double ux, double uy) const { return cosine * ux + sine * uy; }
    double y(double ux, double uy) const { return cosine * uy - sine * ux; }
};

// Moves cr's origin to (x, y) and turns it, so that upright coordinates
// draw turned about that anchor.
void turnAbout(cairo_t* cr, double x, double y, const Turn& turn);

// Fills in the turned parts of g from its upright box and ink: the corners,
// the bounds (hull of the turned box and ink) and the extent (the bounds
// rounded outward).
void turnGeometry(LabelGeometry& g, const Turn& turn);

}  // namespace qvrender
