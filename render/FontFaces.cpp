#include "render/FontFaces.hh"

#include <stdexcept>

#include <cairo-ft.h>
#include FT_MODULE_H

namespace qvrender {

FontFaces::FontFaces() {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType could not be started");
}

FontFaces::~FontFaces() {
    // Cairo may keep a font face in its caches after our reference goes; it
    // holds its own references to the FreeType face and library (see
    // cairoFace), so both outlive whatever Cairo still draws with.
    for (auto& entry : cairoFaces_) cairo_font_face_destroy(entry.second);
    for (auto& entry : faces_)
        if (entry.second) FT_Done_Face(entry.second);
    FT_Done_FreeType(library_);
}

FT_Face FontFaces::face(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    FT_Face f = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &f) != 0) f = nullptr;
    faces_.emplace(key, f);
    return f;
}

cairo_font_face_t* FontFaces::cairoFace(FT_Face face) {
    auto it = cairoFaces_.find(face);
    if (it != cairoFaces_.end()) return it->second;
    // Outlines unhinted, so that drawn glyphs sit where the unhinted advances
    // of the metrics put them.
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    static cairo_user_data_key_t key;
    FT_Reference_Face(face);
    FT_Reference_Library(library_);
    const cairo_status_t status = cairo_font_face_set_user_data(cf, &key, face, [](void* data) {
        FT_Face f = static_cast<FT_Face>(data);
        FT_Library lib = f->glyph->library;
        FT_Done_Face(f);
        FT_Done_Library(lib);
    });
    if (status != CAIRO_STATUS_SUCCESS) {
        FT_Done_Face(face);
        FT_Done_Library(library_);
    }
    cairoFaces_.emplace(face, cf);
    return cf;
}

}  // namespace qvrender
