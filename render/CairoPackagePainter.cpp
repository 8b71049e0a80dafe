/*
 * Turns package nodes into positioned glyph runs, then measures or draws them. placeNode does the
 * layout once, while the metrics object has the node's font selected, and addRunInk and paintRuns
 * both work from the resulting PlacedRun. A run without a positive pixelSize adds no ink and draws
 * nothing, so measured and painted extents agree.
 */
#include "render/CairoPackagePainter.hh"

#include <cmath>
#include <vector>

namespace qvrender {

void setTextOptions(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    // Cairo copied the options into cr, so this local object can go.
    cairo_font_options_destroy(options);
}

void showRun(cairo_t* cr, const GlyphRun& run, double pixelSize, FontFaces& faces) {
    // Written as a negation so that NaN is rejected along with zero and negative sizes.
    if (!(pixelSize > 0.0)) return;
    std::vector<cairo_glyph_t> batch;
    size_t i = 0;
    // One batch per stretch of glyphs that share a face: fallback glyphs for
    // missing characters come from faces of their own.
    while (i < run.glyphs.size()) {
        FT_Face face = run.glyphs[i].face;
        batch.clear();
        // Takes at least one glyph, so the outer loop advances even when the batch is skipped
        // below. Faces A A B A give three batches.
        for (; i < run.glyphs.size() && run.glyphs[i].face == face; ++i)
            batch.push_back({run.glyphs[i].index, run.glyphs[i].x, 0.0});
        cairo_font_face_t* drawn = faces.cairoFace(face);
        if (!drawn) continue;  // Cairo's default face would draw the wrong glyphs
        cairo_set_font_face(cr, drawn);
        cairo_set_font_size(cr, pixelSize);
        faces.showGlyphs(cr, batch.data(), static_cast<int>(batch.size()));
    }
}

template <class C, class S>
PlacedRun placeNode(const qvtex::TexPackageTemplate<C, S>& node, double x, double y,
                    FreeTypeFontMetricsTemplate<C, S>& metrics) {
    PlacedRun run;
    run.x = x;
    run.y = y;
    run.hasColor = node.hasColor;
    run.red = node.red;
    run.green = node.green;
    run.blue = node.blue;
    // The run returned here has no glyphs and size 0, which paintRuns skips.
    if (!node.text || !node.font) return run;
    // Selected as the engine selected it, from the fonts the metrics remember.
    metrics.setFont(node.font);
    // Font, size and layout all answer for the font just selected, so setFont must come first.
    const MappedFont* font = metrics.currentFont();
    if (!font) return run;
    run.pixelSize = metrics.currentPixelSize();
    run.glyphs = metrics.layOutRun(node.text);
    return run;
}

void addRunInk(InkBox& ink, const PlacedRun& run, GlyphInk& boxes) {
    if (!(run.pixelSize > 0.0)) return;  // showRun draws nothing
    for (const PlacedGlyph& g : run.glyphs.glyphs)
        if (g.face) ink.addGlyph(boxes.box(g.face, g.index), g.face->units_per_EM, run.pixelSize, run.x + g.x, run.y);
}

void paintRuns(cairo_t* cr, const std::vector<PlacedRun>& runs, double x, double y, const Turn& turn,
               const Rgba* colour, FontFaces& faces) {
    cairo_save(cr);
    setTextOptions(cr);
    turnAbout(cr, x, y, turn);
    // Markup colours carry no alpha of their own: with a label alpha of 0.5, a red run is drawn
    // half transparent too.
    const double alpha = colour ? colour->alpha : 1.0;
    for (const PlacedRun& run : runs) {
        if (run.glyphs.glyphs.empty()) continue;
        // Saved per run so that neither the translation nor a markup colour reaches the next run:
        // with runs at x 10 and 30, the second would otherwise start at 40.
        cairo_save(cr);
        if (run.hasColor)
            cairo_set_source_rgba(cr, run.red, run.green, run.blue, alpha);
        else if (colour)
            cairo_set_source_rgba(cr, colour->red, colour->green, colour->blue, colour->alpha);
        cairo_translate(cr, run.x, run.y);
        showRun(cr, run.glyphs, run.pixelSize, faces);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

template PlacedRun placeNode(const qvtex::TexPackageTemplate<char, std::string>&, double, double,
                             FreeTypeFontMetricsTemplate<char, std::string>&);
template PlacedRun placeNode(const qvtex::TexPackageTemplate<char16_t, std::u16string>&, double, double,
                             FreeTypeFontMetricsTemplate<char16_t, std::u16string>&);

}  // namespace qvrender
