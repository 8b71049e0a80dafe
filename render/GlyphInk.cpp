#include "render/GlyphInk.hh"

#include FT_BBOX_H
#include FT_OUTLINE_H

namespace qvrender {
namespace {

// In font units, and without the transformation Cairo leaves on a face it
// draws with.
const FT_Int32 kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM;

}  // namespace

GlyphBox GlyphInk::box(FT_Face face, unsigned index) {
    if (!face) return {};
    const Key key{face, index};
    Recent& recent = recent_[KeyHash()(key) % kRecentBoxes];
    if (recent.key == key) return recent.box;
    auto it = boxes_.find(key);
    if (it != boxes_.end()) {
        recent = {key, it->second};
        return it->second;
    }
    GlyphBox b;
    if (FT_Load_Glyph(face, index, kLoadFlags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox bbox;
            // The exact box of the curves, not of their control points: an
            // arrowhead's or a brace's tip is where the ink ends.
            if (slot->outline.n_points > 0 && FT_Outline_Get_BBox(&slot->outline, &bbox) == 0)
                b = {bbox.xMin, bbox.yMin, bbox.xMax, bbox.yMax, bbox.xMin >= bbox.xMax || bbox.yMin >= bbox.yMax};
        } else if (slot->metrics.width > 0 && slot->metrics.height > 0) {
            const FT_Glyph_Metrics& m = slot->metrics;
            b = {m.horiBearingX, m.horiBearingY - m.height, m.horiBearingX + m.width, m.horiBearingY, false};
        }
    }
    if (boxes_.size() >= kMaxRemembered) boxes_.clear();
    boxes_.emplace(key, b);
    recent = {key, b};
    return b;
}

}  // namespace qvrender
