#include "render/FontFaces.hh"

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <cairo-ft.h>

namespace qvrender {
namespace {

// Where a Cairo font face keeps its share of ours.
cairo_user_data_key_t kShareKey;

}  // namespace

struct FontFaces::Library {
    FT_Library ft = nullptr;
    // Serialises FT_New_Face and FT_Done_Face on this library.
    std::mutex lock;

    ~Library() {
        if (ft) FT_Done_FreeType(ft);
    }
};

// What a Cairo font face keeps of ours: a reference to the face and, through
// the library's owner, the library itself.
struct FontFaces::CairoShare {
    FT_Face face;
    std::shared_ptr<Library> library;
};

void FontFaces::releaseShare(void* data) {
    CairoShare* share = static_cast<CairoShare*>(data);
    {
        std::lock_guard<std::mutex> hold(share->library->lock);
        FT_Done_Face(share->face);
    }
    delete share;
}

FontFaces::FontFaces() : library_(std::make_shared<Library>()) {
    setGlyphImageBudget(kDefaultGlyphImageBudget);
    if (FT_Init_FreeType(&library_->ft) != 0) {
        library_->ft = nullptr;
        throw std::runtime_error("FreeType could not be started");
    }
}

FontFaces::~FontFaces() {
    // Cairo's faces first, without the lock: dropping one may release its
    // share at once.
    for (auto& entry : cairoFaces_) cairo_font_face_destroy(entry.second);
    std::lock_guard<std::mutex> hold(library_->lock);
    for (auto& entry : faces_)
        if (entry.second) FT_Done_Face(entry.second);
}

FT_Library FontFaces::library() const { return library_->ft; }

// A glyph image is at most a byte per pixel of its em square (Cairo keeps
// grey masks), so a full cache of them fits the budget below this size.
void FontFaces::setGlyphImageBudget(int64_t bytes) {
    largestImagedGlyph_ =
        bytes > 0 ? std::sqrt(static_cast<double>(bytes) / static_cast<double>(kCairoCachedGlyphs)) : 0;
}

double FontFaces::largestImagedGlyph() const { return largestImagedGlyph_; }

void FontFaces::showGlyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count) const {
    if (count <= 0) return;
    switch (cairo_surface_get_type(cairo_get_target(cr))) {
        case CAIRO_SURFACE_TYPE_PDF:
        case CAIRO_SURFACE_TYPE_PS:
        case CAIRO_SURFACE_TYPE_SVG:
        case CAIRO_SURFACE_TYPE_SCRIPT:
            cairo_show_glyphs(cr, glyphs, count);
            return;
        default:
            break;
    }
    // Pixels per em on the device: the font matrix through the
    // transformation, whatever the turn.
    cairo_matrix_t font, user, device;
    cairo_get_font_matrix(cr, &font);
    cairo_get_matrix(cr, &user);
    cairo_matrix_multiply(&device, &font, &user);
    const double perEm = std::sqrt(std::fabs(device.xx * device.yy - device.xy * device.yx));
    if (perEm <= largestImagedGlyph_) {
        cairo_show_glyphs(cr, glyphs, count);
        return;
    }
    cairo_path_t* pending = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs, count);
    cairo_fill(cr);
    if (pending->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, pending);
    cairo_path_destroy(pending);
}

FT_Face FontFaces::face(const std::string& file, int index) {
    auto it = faces_.find(FaceKeyView{file, index});
    if (it != faces_.end()) return it->second;
    FT_Face f = nullptr;
    {
        std::lock_guard<std::mutex> hold(library_->lock);
        if (FT_New_Face(library_->ft, file.c_str(), index, &f) != 0) f = nullptr;
    }
    faces_.emplace(FaceKey{file, index}, f);
    return f;
}

cairo_font_face_t* FontFaces::cairoFace(FT_Face face) {
    if (!face) return nullptr;
    auto it = cairoFaces_.find(face);
    if (it != cairoFaces_.end()) return it->second;
    // The slot first: an allocation failure from here on leaves nothing held.
    it = cairoFaces_.emplace(face, nullptr).first;
    // Outlines unhinted, so that drawn glyphs sit where the unhinted advances
    // of the metrics put them.
    std::unique_ptr<cairo_font_face_t, decltype(&cairo_font_face_destroy)> made(
        cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING), cairo_font_face_destroy);
    if (cairo_font_face_status(made.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    auto share = std::make_unique<CairoShare>(CairoShare{face, library_});
    FT_Error referenced;
    {
        std::lock_guard<std::mutex> hold(library_->lock);
        referenced = FT_Reference_Face(face);
    }
    if (referenced != 0) return nullptr;
    if (cairo_font_face_set_user_data(made.get(), &kShareKey, share.get(), releaseShare) != CAIRO_STATUS_SUCCESS) {
        // Cairo could not hold the face open; it must not draw with it.
        releaseShare(share.release());
        return nullptr;
    }
    share.release();  // Cairo's now, released with its face
    // Held by the cache from here on (its destructor lets it go).
    it->second = made.release();
    return it->second;
}

}  // namespace qvrender
