#include "render/CairoPackagePainter.hh"

#include <cmath>
#include <vector>

#include "render/Angles.hh"

namespace qvrender {

void setTextOptions(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

void showRun(cairo_t* cr, const GlyphRun& run, double pixelSize, FontFaces& faces) {
    if (!(pixelSize > 0.0)) return;
    std::vector<cairo_glyph_t> batch;
    size_t i = 0;
    // One batch per stretch of glyphs that share a face: fallback glyphs for
    // missing characters come from faces of their own.
    while (i < run.glyphs.size()) {
        FT_Face face = run.glyphs[i].face;
        batch.clear();
        for (; i < run.glyphs.size() && run.glyphs[i].face == face; ++i)
            batch.push_back({run.glyphs[i].index, run.glyphs[i].x, 0.0});
        cairo_font_face_t* drawn = faces.cairoFace(face);
        if (!drawn) continue;  // Cairo's default face would draw the wrong glyphs
        cairo_set_font_face(cr, drawn);
        cairo_set_font_size(cr, pixelSize);
        cairo_show_glyphs(cr, batch.data(), static_cast<int>(batch.size()));
    }
}

template <class C, class S>
void paintPackage(cairo_t* cr, const qvtex::TexPackageTemplate<C, S>* package, double angle, const Rgba* colour,
                  FreeTypeFontMetricsTemplate<C, S>& metrics, FontSystem& fonts) {
    setTextOptions(cr);
    const double radians = degreesToRadians(angle);
    for (const qvtex::TexPackageTemplate<C, S>* node = package; node; node = node->next) {
        if (!node->text || !node->font) continue;
        const MappedFont& font = metrics.mappedFont(*node->font);
        const double pixelSize = metrics.pixelSize(node->font->getPointSize());
        const GlyphRun run =
            fonts.glyphs.layout(font, node->font->getWeight(), node->font->getAngle(),
                                runCodes(S(node->text), font.codes, fonts.decoder), pixelSize, metrics.runShaping());
        cairo_save(cr);
        const double alpha = colour ? colour->alpha : 1.0;
        if (node->hasColor)
            cairo_set_source_rgba(cr, node->red, node->green, node->blue, alpha);
        else if (colour)
            cairo_set_source_rgba(cr, colour->red, colour->green, colour->blue, colour->alpha);
        cairo_translate(cr, node->x, node->y);
        // Counter-clockwise on a y-down device is a negative Cairo rotation.
        cairo_rotate(cr, -radians);
        showRun(cr, run, pixelSize, fonts.faces);
        cairo_restore(cr);
    }
}

template void paintPackage(cairo_t*, const qvtex::TexPackageTemplate<char, std::string>*, double, const Rgba*,
                           FreeTypeFontMetricsTemplate<char, std::string>&, FontSystem&);
template void paintPackage(cairo_t*, const qvtex::TexPackageTemplate<char16_t, std::u16string>*, double, const Rgba*,
                           FreeTypeFontMetricsTemplate<char16_t, std::u16string>&, FontSystem&);

}  // namespace qvrender
