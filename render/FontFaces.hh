#pragma once
// The FreeType library and every font face the renderer has opened, kept open
// for the life of the cache so that measuring and drawing share one face per
// file.
//
// Ownership: the cache holds one reference to each face, and each Cairo font
// face made from it holds another, so a face stays open while either still
// draws with it; the FreeType library closes after the last face, whichever of
// the cache and Cairo lets go last. Cairo may let go on any thread (its font
// caches are process-wide), so faces of one library are opened and closed
// under that library's lock, as FreeType requires.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "render/Renderer.h"

namespace qvrender {

// Glyph images Cairo keeps at most, over all fonts of the process: its page
// cache of 512 pages of 32 glyphs each.
constexpr std::size_t kCairoCachedGlyphs = 512 * 32;

class FontFaces {
  public:
    // Throws std::runtime_error when FreeType cannot start.
    FontFaces();
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    // The face at index of a font file, opened once; null when FreeType cannot
    // read the file (missing, damaged, not a font; also remembered, so a bad
    // file is tried once). Files come from the font searches, so the faces
    // held are bounded by the fonts installed. Valid for the cache's life.
    FT_Face face(const std::string& file, int index = 0);

    // A Cairo font face drawing from an open face of this cache, created once
    // and owned by the cache; null for a null face or when Cairo cannot make
    // one.
    cairo_font_face_t* cairoFace(FT_Face face);

    FT_Library library() const;

    // The bytes of glyph images Cairo may keep for the glyphs this cache's
    // faces draw (see showGlyphs); kDefaultGlyphImageBudget until set,
    // RendererSettings::glyphImageBudget for a renderer's.
    void setGlyphImageBudget(int64_t bytes);
    // Draws glyphs in cr's current font face, size and source. Cairo keeps
    // an image of every glyph it draws on a raster target, at every size, in
    // caches shared by the whole process (at most kCairoCachedGlyphs glyphs
    // of all fonts), so a glyph larger than the images the budget allows
    // for that many is filled as its outline, which Cairo keeps as a path
    // whatever the size: memory stays bounded however many sizes are drawn.
    // Vector targets always get glyphs (their fonts are embedded). The
    // context's current path is kept.
    void showGlyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count) const;
    // The largest pixels per em drawn from glyph images under the budget.
    double largestImagedGlyph() const;

  private:
    struct Library;
    struct CairoShare;
    static void releaseShare(void* data);

    std::shared_ptr<Library> library_;
    // Keyed by file and face index; looked up without copying the file name
    // (every run laid out asks for its face).
    struct FaceKey {
        std::string file;
        int index;
    };
    struct FaceKeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            const int order = a.file.compare(b.file);
            return order < 0 || (order == 0 && a.index < b.index);
        }
    };
    struct FaceKeyView {
        const std::string& file;
        int index;
    };
    std::map<FaceKey, FT_Face, FaceKeyLess> faces_;
    std::map<FT_Face, cairo_font_face_t*> cairoFaces_;
    double largestImagedGlyph_ = 0;
};

}  // namespace qvrender
