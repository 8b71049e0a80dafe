// Draws three labels into a PDF page with the renderer's public API: a label
// in the markup on narrow text, one on wide text, turned, and a LaTeX
// formula, each at its own anchor with its box outlined.
//
//     draw-labels [OUT.pdf]

#include <cairo-pdf.h>

#include <iostream>
#include <memory>
#include <string>

#include "render/Renderer.h"

namespace {

// Outlines a label's rotated box, anchored at (x, y).
void outline(cairo_t* cr, const qvrender::LabelGeometry& g, double x, double y) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.8, 0.2, 0.2);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, x + g.xCorners[0], y + g.yCorners[0]);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, x + g.xCorners[i], y + g.yCorners[i]);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "labels.pdf";
    qvrender::RendererSettings settings;
    settings.warnings = [](const std::string& line) { std::cerr << "warning: " << line << "\n"; };
    qvrender::Renderer renderer(std::move(settings));

    qvrender::LabelRequest narrow;
    narrow.engine = qvrender::Engine::Narrow;
    narrow.lines = {"Pressure drop \\Delta p [kPa]"};
    narrow.dpi = 72;  // one device pixel per PDF point

    qvrender::LabelRequest wide = narrow;
    wide.engine = qvrender::Engine::Wide;
    wide.lines = {
        "Temperatur \xCE\xB8 / \xC2\xB0"
        "C",
        "x^2 + \\alpha_i"};
    wide.angle = 30;
    wide.halign = qvtex::TexHorzAlignCenter;
    wide.colour = {0.0, 0.3, 0.7, 1.0};

    qvrender::LabelRequest latex = narrow;
    latex.engine = qvrender::Engine::Latex;
    latex.lines = {"Gauss: $\\displaystyle \\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$"};
    latex.size = 14;

    cairo_surface_t* page = cairo_pdf_surface_create(out.c_str(), 400, 300);
    cairo_t* cr = cairo_create(page);
    struct Placed {
        const qvrender::LabelRequest& request;
        double x, y;
    };
    int status = 0;
    for (const Placed& p : {Placed{narrow, 30, 60}, Placed{wide, 200, 150}, Placed{latex, 40, 250}}) {
        std::string error;
        std::unique_ptr<qvrender::Label> label = renderer.layOut(p.request, error);
        if (!label) {
            std::cerr << "error: " << error << "\n";
            status = 1;
            continue;
        }
        label->draw(cr, p.x, p.y);
        outline(cr, label->geometry(), p.x, p.y);
    }
    cairo_destroy(cr);
    cairo_surface_finish(page);
    if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS) {
        std::cerr << "error: cannot write " << out << ": " << cairo_status_to_string(cairo_surface_status(page))
                  << "\n";
        status = 1;
    }
    cairo_surface_destroy(page);
    return status;
}
