#include "render/FontFaces.hh"

#include <cstdio>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace qvrender {
namespace {

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

std::string fontFile(const char* family) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcChar8* file = nullptr;
    std::string out;
    if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<char*>(file);
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
    return out;
}

void drawGlyph(cairo_surface_t* surface, FontFaces& faces, FT_Face face) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, faces.cairoFace(face));
    cairo_set_font_size(cr, 20);
    const cairo_glyph_t glyph{FT_Get_Char_Index(face, 'A'), 10, 50};
    cairo_show_glyphs(cr, &glyph, 1);
    cairo_destroy(cr);
}

// A batch makes a font cache per picture while Cairo's process-wide font
// caches keep faces of earlier pictures and let them go later, when newer
// fonts push them out: the faces and the FreeType library must stay usable
// until then.
TEST(FontFacesTest, CairoKeepsFacesOfCachesThatAreGone) {
#ifdef __GLIBC__
    // Freed memory is overwritten, so that FreeType reading what was freed
    // fails here rather than only when the allocator happens to reuse it.
    mallopt(M_PERTURB, 0xA5);
#endif
    const std::string file = fontFile("DejaVu Sans");
    ASSERT_FALSE(file.empty());
    // More pictures than Cairo keeps scaled fonts of, each finished while its
    // cache lives (as the picture writer does)...
    for (int picture = 0; picture < 300; ++picture) {
        cairo_surface_t* svg = cairo_svg_surface_create_for_stream(discard, nullptr, 100, 100);
        {
            FontFaces faces;
            FT_Face face = faces.face(file);
            ASSERT_NE(face, nullptr);
            drawGlyph(svg, faces, face);
            cairo_surface_finish(svg);
        }
        EXPECT_EQ(cairo_surface_status(svg), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(svg);
    }
    // ...and a surface that is finished, emitting its glyphs, only after the
    // cache that drew on it is gone.
    cairo_surface_t* svg = cairo_svg_surface_create_for_stream(discard, nullptr, 100, 100);
    {
        FontFaces faces;
        drawGlyph(svg, faces, faces.face(file));
    }
    cairo_surface_finish(svg);
    EXPECT_EQ(cairo_surface_status(svg), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(svg);
#ifdef __GLIBC__
    mallopt(M_PERTURB, 0);
#endif
}

}  // namespace
}  // namespace qvrender
