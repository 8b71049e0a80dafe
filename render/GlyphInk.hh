#pragma once
// Where a glyph's outline lies: the tight box of its unhinted outline in font
// units, looked up once per glyph, so that a label's ink box costs a table
// look-up per glyph once its glyphs have been seen.

#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qvrender {

// A box in font units, y up as FreeType has it; empty when the glyph draws
// nothing (a space, a missing outline).
struct GlyphBox {
    long xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
};

class GlyphInk {
  public:
    // The outline box of glyph index of face; an empty box for a null face
    // or a glyph FreeType cannot load. Bitmap-only glyphs give their metrics'
    // box. Faces stay open for the font system's life, so an address names
    // one.
    GlyphBox box(FT_Face face, unsigned index);

    // Boxes remembered; past this many the table is emptied and refilled
    // (a label uses a few dozen glyphs, the fonts installed a bounded number).
    static constexpr size_t kMaxRemembered = 1 << 16;

    // Recently asked boxes kept in a direct-mapped table in front of the
    // map: a label asks for every glyph it draws, mostly the same few.
    static constexpr size_t kRecentBoxes = 1024;

  private:
    struct Key {
        FT_Face face;
        unsigned index;
        bool operator==(const Key& o) const { return face == o.face && index == o.index; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.face) ^ (std::hash<unsigned>()(k.index) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Recent {
        Key key{nullptr, 0};
        GlyphBox box;
    };
    std::unordered_map<Key, GlyphBox, KeyHash> boxes_;
    std::array<Recent, kRecentBoxes> recent_{};
};

// Grows a box of doubles to hold another.
struct InkBox {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool empty = true;
    void add(double l, double t, double r, double b) {
        if (!(l <= r && t <= b)) return;
        if (empty) {
            left = l, top = t, right = r, bottom = b;
            empty = false;
            return;
        }
        if (l < left) left = l;
        if (t < top) top = t;
        if (r > right) right = r;
        if (b > bottom) bottom = b;
    }
    // The box of glyph g drawn at em size pixelsPerEm in user units with
    // its origin at (x, y) (y down).
    void addGlyph(const GlyphBox& g, double unitsPerEm, double pixelsPerEm, double x, double y) {
        if (g.empty || !(unitsPerEm > 0.0)) return;
        const double s = pixelsPerEm / unitsPerEm;
        add(x + g.xMin * s, y - g.yMax * s, x + g.xMax * s, y - g.yMin * s);
    }
};

}  // namespace qvrender
