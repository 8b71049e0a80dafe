#pragma once
// The FreeType library and every font face the tool has opened, kept open for
// the life of the cache so that measuring and drawing share one face per file.

#include <map>
#include <string>
#include <utility>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace qvrender {

class FontFaces {
  public:
    // Throws std::runtime_error when FreeType cannot start.
    FontFaces();
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    // The face at index of a font file, opened once; null when FreeType cannot
    // read the file (also remembered, so a bad file is tried once).
    FT_Face face(const std::string& file, int index = 0);

    // A Cairo font face drawing from an open face of this cache, created once;
    // owned by the cache.
    cairo_font_face_t* cairoFace(FT_Face face);

    FT_Library library() const { return library_; }

  private:
    FT_Library library_ = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces_;
    std::map<FT_Face, cairo_font_face_t*> cairoFaces_;
};

}  // namespace qvrender
