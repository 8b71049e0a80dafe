// The DVI drawing path over arbitrary bytes: the interpreter, the bounds
// reader, the fonts the DVI names found on this machine as the renderer finds
// them (TeX's real metric files and Type 1 outlines), and the painter drawing
// into a real Cairo image surface, small, at the largest label size and
// turned. Whatever the bytes hold, the caller's context stays usable and the
// glyph images stay within the budget.

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTexCallers.hh"
#include "qvlatex/DVI.h"
#include "qvlatex/LaTeXParser.h"
#include "render/DviPainter.hh"
#include "render/FontSystem.hh"

namespace {

// A budget small enough that formulas of the corpus meet it.
qvrender::DviPainter::PaintOptions budget() {
    qvrender::DviPainter::PaintOptions options;
    options.glyphImageBudget = int64_t(1) << 20;
    return options;
}

qvrender::FontSystem& fonts() {
    // Made once: opening TeX's file databases and the faces is the slow part,
    // and the faces are shared by every input as they are by a renderer's
    // labels.
    static qvrender::FontSystem* system = new qvrender::FontSystem({}, "windows-1252", {});
    return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvlatex::DVI dvi(const_cast<unsigned char*>(data), size);
    const qvlatex::TexRect box = qvlatex::LaTeXParser().getExtents(dvi);
    qvrender::DviPainter painter(fonts());
    painter.collect(dvi);
    int32_t h = 0, v = 0;
    painter.referencePoint(box, h, v);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
    // Pixels per DVI unit: a 10 pt label at 96 dpi, the largest label the
    // renderer draws, and a unit a pixel. At the larger ones the view is
    // also centred on the first glyph, so that one is drawn.
    const double scales[] = {2.03e-5, 1.0 / 160, 1.0};
    for (double scale : scales) {
        for (double turn : {0.0, 0.5}) {
            cairo_t* cr = cairo_create(surface);
            cairo_translate(cr, 24, 24);
            cairo_rotate(cr, turn);
            const bool onGlyph = turn != 0.0 && !painter.glyphs().empty();
            const qvrender::DviPainter::PaintReport report =
                onGlyph ? painter.paint(cr, painter.glyphs()[0].h, painter.glyphs()[0].v, scale, budget())
                        : painter.paint(cr, h, v, scale, budget());
            fuzz::check(cairo_status(cr) == CAIRO_STATUS_SUCCESS, "drawing left the context in an error state");
            fuzz::check(report.imageBytes <= budget().glyphImageBudget, "glyph images beyond the budget");
            cairo_destroy(cr);
        }
    }
    fuzz::check(cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS, "surface in an error state");
    cairo_surface_destroy(surface);
    return 0;
}
