/*
 * Turns a run's codes into glyphs with positions and measures faces. Measuring and laying out
 * share one walk, place(), which moves a pen along the run and hands each glyph to a callback, so
 * both arrive at the same advance. The walk goes character by character, or through HarfBuzz when
 * shaping is asked for and the face supports it; characters the face lacks come from a fallback
 * face. Glyph choices, shaped runs and HarfBuzz fonts are remembered in font units, independent of
 * size, and scaled to pixels at the end. The FreeType faces have to stay open as long as these
 * tables refer to them.
 */
#include "render/GlyphLayout.hh"

#include <algorithm>
#include <new>

#include <hb-ft.h>
#include <hb.h>
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace qvrender {
namespace {

// Symbol-encoded TrueType fonts put their 256 codes in this private page.
const uint32_t kSymbolPage = 0xF000;
// Measured for the cap height when the font's tables do not give one. In a FontEncoding font it
// counts as position 72.
const uint32_t kCapitalH = 'H';

// FreeType prefers a full (UCS-4) Unicode table where a font has both.
bool selectEncoding(FT_Face face, FT_Encoding encoding) { return FT_Select_Charmap(face, encoding) == 0; }

// Unhinted advance in the face's own font units, which makes it reusable at any size. A failed
// lookup counts as 0, so such a glyph takes no room.
double advanceUnits(FT_Face face, unsigned index) {
    FT_Fixed units = 0;
    if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &units) != 0) return 0.0;
    return static_cast<double>(units);
}

// Pixels per font unit: 1000 units per em at 20 pixels give 0.02, so an advance of 500 is 10
// pixels. A face without an em size gives 0 instead of a division by zero.
double scaleOf(FT_Face face, double pixelSize) { return face->units_per_EM > 0 ? pixelSize / face->units_per_EM : 0.0; }

// Kerning is on by HarfBuzz's defaults; these ligatures, also on by default,
// are turned off so that every character keeps a glyph of its own.
const hb_feature_t kShapingFeatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

}  // namespace

// Glyph choices are remembered per code: the glyph index and advance lookups
// of FreeType (a whole glyph load for Type 1 faces) dominate measuring.
class GlyphLayout::CachedFont {
  public:
    CachedFont(FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle)
        : primary(primary), weight(weight), angle(angle) {
        // The file name is left out, so this copy cannot be used to open the face; code holding a
        // CachedFont goes through primary.
        this->font.codes = font.codes;
        this->font.lowPositionsMoved = font.lowPositionsMoved;
    }

    // Null when the mapping has no face to offer; check it before looking up glyphs.
    FT_Face primary;
    // Only what selects glyphs: the encoding and the low-position move.
    MappedFont font;
    // Weight and angle do not change primary's glyphs, but they decide which fallback face is
    // asked for.
    qvtex::TexFontWeightType weight;
    qvtex::TexFontAngleType angle;
    // Codes 0 to 255 index this array directly. lowKnown tells an entry not yet looked up from one
    // whose answer is glyph 0.
    std::array<Choice, 256> low{};
    std::array<bool, 256> lowKnown{};
    std::unordered_map<uint32_t, Choice> high;
    // Unscaled top of capital H; 0 when it gives no cap height.
    bool capitalHKnown = false;
    FT_Pos capitalHTop = 0;
};

// One slot of the direct-mapped table that shape() fills. A null face marks an unused slot, and
// entries past length and glyphCount mean nothing. The two counts may differ, as shaping can merge
// or split characters.
struct GlyphLayout::ShapedRun {
    FT_Face face = nullptr;
    size_t length = 0;
    size_t glyphCount = 0;
    std::array<uint32_t, kLongestRememberedRun> codes;
    std::array<ShapedGlyph, kLongestRememberedRun> glyphs;
};

GlyphLayout::GlyphLayout(FontMapping& mapping, FontFaces& faces)
    : mapping_(mapping), faces_(faces), shapedRuns_(new ShapedRun[kShapedRunsRemembered]) {
    buffer_ = hb_buffer_create();
    // HarfBuzz reports a failed creation by returning an inert buffer, not null, so a null test
    // would miss it.
    if (!hb_buffer_allocation_successful(buffer_)) throw std::bad_alloc();
}

GlyphLayout::~GlyphLayout() {
    for (auto& entry : shapers_)
        if (entry.second) hb_font_destroy(entry.second);
    hb_buffer_destroy(buffer_);
}

hb_font_t* GlyphLayout::shaper(FT_Face face) {
    auto it = shapers_.find(face);
    if (it != shapers_.end()) return it->second;
    hb_font_t* font = nullptr;
    // Other formats, such as Type 1, get a null font and are placed character by character.
    if (FT_IS_SFNT(face) && face->units_per_EM > 0) {
        // Tables are read through the face, which the cache keeps open for
        // longer than this layout lives. HarfBuzz's own font functions, at
        // one unit per font unit, give the same unhinted advances as
        // advanceUnits() and never touch the face's size, which Cairo owns.
        hb_face_t* hbFace = hb_ft_face_create(face, nullptr);
        if (hb_face_get_glyph_count(hbFace) > 0) {
            font = hb_font_create(hbFace);
            hb_font_set_scale(font, face->units_per_EM, face->units_per_EM);
        }
        // The font holds its own reference to the HarfBuzz face, so this only drops the creating
        // one.
        hb_face_destroy(hbFace);
    }
    // Null is stored as well, so an unsuitable face is not tried again for every run.
    shapers_.emplace(face, font);
    return font;
}

FT_Face GlyphLayout::face(const MappedFont& font) {
    return font.file.empty() ? nullptr : faces_.face(font.file, font.index);
}

// Selecting a charmap changes the face itself, and faces are shared, so the table is chosen anew
// on each call and not assumed from the last one. A result of 0 means the face has no glyph for
// the code.
unsigned GlyphLayout::glyphIndex(FT_Face face, const MappedFont& font, uint32_t code) {
    if (font.codes == GlyphCodes::FontEncoding) {
        const uint32_t position = FontMapping::position(font, code);
        if (selectEncoding(face, FT_ENCODING_ADOBE_CUSTOM) || selectEncoding(face, FT_ENCODING_ADOBE_STANDARD))
            return FT_Get_Char_Index(face, position);
        // Position 0x61 is looked up as 0xF061 here.
        if (selectEncoding(face, FT_ENCODING_MS_SYMBOL)) return FT_Get_Char_Index(face, kSymbolPage + position);
        // None of the wanted tables exists, so the lookup uses whichever charmap the face has
        // active.
        return FT_Get_Char_Index(face, position);
    }
    if (selectEncoding(face, FT_ENCODING_UNICODE)) return FT_Get_Char_Index(face, code);
    // A symbol font without a Unicode table still answers for codes below 0x100, the extent of its
    // private page.
    if (code < 0x100 && selectEncoding(face, FT_ENCODING_MS_SYMBOL)) return FT_Get_Char_Index(face, kSymbolPage + code);
    return 0;
}

GlyphLayout::Choice GlyphLayout::lookUp(FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight,
                                        qvtex::TexFontAngleType angle, uint32_t code) {
    Choice c{primary, glyphIndex(primary, font, code), 0.0};
    // Positions in a font's encoding are not characters, so no other font could stand in for them.
    // If no fallback has the glyph either, the choice stays at glyph 0 of the primary face.
    if (c.index == 0 && unicodeCodes(font.codes)) {
        const MappedFont& other = mapping_.fallbackFor(code, weight, angle);
        if (FT_Face g = face(other)) {
            if (unsigned i = glyphIndex(g, other, code)) {
                c.face = g;
                c.index = i;
            }
        }
    }
    // Measured on the face finally chosen and in its units. Scale it with that face's em, since a
    // fallback may have 2048 units where the primary has 1000.
    c.advanceUnits = advanceUnits(c.face, c.index);
    return c;
}

// Returns a copy, because a later call may empty the high table.
GlyphLayout::Choice GlyphLayout::choose(CachedFont& font, uint32_t code) {
    if (code < font.low.size()) {
        if (!font.lowKnown[code]) {
            font.low[code] = lookUp(font.primary, font.font, font.weight, font.angle, code);
            font.lowKnown[code] = true;
        }
        return font.low[code];
    }
    auto it = font.high.find(code);
    if (it != font.high.end()) return it->second;
    const Choice c = lookUp(font.primary, font.font, font.weight, font.angle, code);
    // Text using ever more characters starts the table afresh rather than grow it.
    if (font.high.size() >= kMaxCachedCodes) font.high.clear();
    font.high.emplace(code, c);
    return c;
}

// On entry count is the number of codes, on return the number of glyphs. The result points into a
// slot or the scratch vector and holds until the next call.
const GlyphLayout::ShapedGlyph* GlyphLayout::shape(hb_font_t* hb, FT_Face face, const uint32_t* codes, size_t& count) {
    ShapedRun* slot = nullptr;
    if (count <= kLongestRememberedRun) {
        // FNV-1a over the face and the codes.
        uint64_t hash = 1469598103934665603ull ^ reinterpret_cast<uintptr_t>(face);
        for (size_t i = 0; i < count; ++i) hash = (hash ^ codes[i]) * 1099511628211ull;
        slot = &shapedRuns_[hash % kShapedRunsRemembered];
        // The codes themselves are compared, so two runs with the same hash cannot be confused;
        // the later one takes over the slot.
        if (slot->face == face && slot->length == count && std::equal(codes, codes + count, slot->codes.begin())) {
            count = slot->glyphCount;
            return slot->glyphs.data();
        }
    }
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf32(buffer_, codes, static_cast<int>(count), 0, static_cast<int>(count));
    // Clearing the buffer also cleared its script, direction and language, so they are guessed
    // anew for each run. hb_shape needs a direction.
    hb_buffer_guess_segment_properties(buffer_);
    hb_shape(hb, buffer_, kShapingFeatures, sizeof kShapingFeatures / sizeof kShapingFeatures[0]);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, nullptr);
    // A run that shaped into more glyphs than a slot holds is not remembered.
    if (slot && n > slot->glyphs.size()) slot = nullptr;
    ShapedGlyph* out = nullptr;
    if (slot) {
        out = slot->glyphs.data();
    } else {
        shapedScratch_.resize(n);
        out = shapedScratch_.data();
    }
    // After shaping, codepoint holds a glyph index, and cluster the index in codes of the
    // character it came from.
    for (unsigned i = 0; i < n; ++i) out[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset};
    if (slot) {
        slot->face = face;
        slot->length = count;
        std::copy(codes, codes + count, slot->codes.begin());
        slot->glyphCount = n;
    }
    count = n;
    return out;
}

// Without a cache, as when cached() had no room, each code is looked up afresh, which is slower
// but gives the same choice.
GlyphLayout::Choice GlyphLayout::pick(CachedFont* cache, FT_Face primary, const MappedFont& font,
                                      qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle, uint32_t code) {
    return cache ? choose(*cache, code) : lookUp(primary, font, weight, angle, code);
}

template <class Place>
double GlyphLayout::place(CachedFont* cache, FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight,
                          qvtex::TexFontAngleType angle, const uint32_t* codes, size_t count, double pixelSize,
                          RunShaping shaping, Place&& place) {
    double advance = 0.0;
    // One character has no neighbour to kern with, and HarfBuzz expects Unicode, so single
    // characters and FontEncoding runs skip shaping.
    hb_font_t* hb = shaping == RunShaping::Shaped && unicodeCodes(font.codes) && count > 1 ? shaper(primary) : nullptr;
    if (!hb) {
        for (size_t i = 0; i < count; ++i) {
            const Choice c = pick(cache, primary, font, weight, angle, codes[i]);
            // The callback gets the pen position before this glyph's advance is added, so the
            // first glyph sits at 0.
            place(c.face, c.index, advance);
            advance += c.advanceUnits * scaleOf(c.face, pixelSize);
        }
        return advance;
    }
    size_t n = count;
    const ShapedGlyph* glyphs = shape(hb, primary, codes, n);
    const double scale = scaleOf(primary, pixelSize);
    for (size_t i = 0; i < n; ++i) {
        // The cluster leads back to the character even where shaping reordered the glyphs. The
        // bound protects the read from codes.
        if (glyphs[i].index == 0 && glyphs[i].cluster < count) {
            // Not in this face: the character's own choice, a fallback face.
            const Choice c = pick(cache, primary, font, weight, angle, codes[glyphs[i].cluster]);
            place(c.face, c.index, advance);
            advance += c.advanceUnits * scaleOf(c.face, pixelSize);
            continue;
        }
        // The offset shifts this glyph alone and leaves the pen where it was. With a scale of
        // 0.01, a pen at 5 and an offset of -50 draw it at 4.5.
        place(primary, glyphs[i].index, advance + glyphs[i].offset * scale);
        advance += glyphs[i].advance * scale;
    }
    return advance;
}

GlyphLayout::CachedFont* GlyphLayout::cached(const MappedFont& font, qvtex::TexFontWeightType weight,
                                             qvtex::TexFontAngleType angle) {
    FT_Face primary = face(font);
    // Keyed by face, not name, so names that lead to the same face share an entry. Weight and
    // angle belong in the key because they steer the fallbacks.
    const auto key = std::make_tuple(primary, static_cast<int>(font.codes), font.lowPositionsMoved,
                                     static_cast<int>(weight), static_cast<int>(angle));
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second.get();
    // Null means the table is full, not that the font is missing. Entries are not evicted here,
    // since callers such as the font metrics keep the pointers; fonts already in the table are
    // still found above.
    if (cache_.size() >= kMaxCachedFonts) return nullptr;
    return cache_.emplace(key, std::make_unique<CachedFont>(primary, font, weight, angle)).first->second.get();
}

double GlyphLayout::advance(CachedFont& font, const uint32_t* codes, size_t count, double pixelSize,
                            RunShaping shaping) {
    if (!font.primary) return 0.0;
    // The callback does nothing: the pen's final position is all that measuring needs.
    return place(&font, font.primary, font.font, font.weight, font.angle, codes, count, pixelSize, shaping,
                 [](FT_Face, unsigned, double) {});
}

GlyphRun GlyphLayout::layout(const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle,
                             const std::vector<uint32_t>& codes, double pixelSize, RunShaping shaping) {
    GlyphRun run;
    FT_Face primary = face(font);
    if (!primary) return run;
    // A first guess only; shaping may produce more or fewer glyphs than codes.
    run.glyphs.reserve(codes.size());
    run.advance = place(cached(font, weight, angle), primary, font, weight, angle, codes.data(), codes.size(),
                        pixelSize, shaping, [&run](FT_Face face, unsigned index, double x) {
                            run.glyphs.push_back({face, index, x});
                        });
    return run;
}

GlyphRun GlyphLayout::layout(CachedFont& font, const uint32_t* codes, size_t count, double pixelSize,
                             RunShaping shaping) {
    GlyphRun run;
    if (!font.primary) return run;
    run.glyphs.reserve(count);
    run.advance = place(&font, font.primary, font.font, font.weight, font.angle, codes, count, pixelSize, shaping,
                        [&run](FT_Face face, unsigned index, double x) {
                            run.glyphs.push_back({face, index, x});
                        });
    return run;
}

FaceExtents GlyphLayout::extents(const MappedFont& font, double pixelSize) {
    // Without a cache the capital H, where needed, is loaded again on each call.
    return extents(face(font), font, nullptr, pixelSize);
}

FaceExtents GlyphLayout::extents(CachedFont& font, double pixelSize) {
    return extents(font.primary, font.font, &font, pixelSize);
}

FaceExtents GlyphLayout::extents(FT_Face f, const MappedFont& font, CachedFont* cache, double pixelSize) {
    FaceExtents e;
    if (!f) return e;
    const double scale = scaleOf(f, pixelSize);
    e.ascent = f->ascender * scale;
    // FreeType's descender is negative below the baseline, so -200 becomes a positive descent of
    // 200 units.
    e.descent = -f->descender * scale;
    e.lineSpacing = f->height * scale;
    if (e.lineSpacing < e.ascent + e.descent) e.lineSpacing = e.ascent + e.descent;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, and FT_Get_Sfnt_Table gives null
    // for faces without such tables.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent > 0 || os2->usWinDescent > 0)) {
        // The Windows ascent and descent, as GDI reports them: they cover every
        // glyph of the font (accents, integrals), where the typographic values
        // of many OpenType fonts stop at the Latin letters. Line spacing adds
        // what is left of the font's line gap, as GDI's external leading does.
        const double win = double(os2->usWinAscent) + os2->usWinDescent;
        const double gap = double(f->height) - (double(f->ascender) - f->descender);
        // With ascender 750, descender -250 and height 1200 the gap is 200. Windows values
        // totalling 1100 use up 100 of it, leaving 100 and a spacing of 1200; a total of 1300
        // leaves nothing, and the spacing is 1300.
        const double leading = std::max(0.0, gap - (win - (double(f->ascender) - f->descender)));
        e.ascent = os2->usWinAscent * scale;
        e.descent = os2->usWinDescent * scale;
        e.lineSpacing = (win + leading) * scale;
    }
    // The ascent stands in until a better value is found below.
    e.capHeight = e.ascent;
    // The sCapHeight field exists from version 2 of the table on.
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
        e.capHeight = os2->sCapHeight * scale;
        return e;
    }
    FT_Pos top = 0;
    if (cache && cache->capitalHKnown) {
        top = cache->capitalHTop;
    } else {
        if (unsigned index = glyphIndex(f, font, kCapitalH)) {
            if (FT_Load_Glyph(f, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
                top = f->glyph->metrics.horiBearingY;
        }
        if (cache) {
            // A failed measurement is recorded too, as 0, so it is not repeated.
            cache->capitalHKnown = true;
            cache->capitalHTop = top;
        }
    }
    if (top > 0) e.capHeight = top * scale;
    return e;
}

}  // namespace qvrender
