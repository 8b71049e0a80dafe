/*
 * Maps font codes to glyph indices and adds up their advances, and derives a face's vertical
 * metrics. Both work in font units and scale to pixels at the end, so results stay unrounded.
 * Looking up a glyph changes the charmap selected on the face, which is state shared with other
 * users of that face.
 */
#include "tools/GlyphLayout.h"

#include <algorithm>

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace qvlabel {
namespace {

// Symbol-encoded TrueType fonts put their 256 codes in this private page.
const uint32_t kSymbolPage = 0xF000;
const uint32_t kCapitalH = 'H';

// FreeType prefers a full (UCS-4) Unicode table where a font has both.
bool selectEncoding(FT_Face face, FT_Encoding encoding) { return FT_Select_Charmap(face, encoding) == 0; }

// Returns the advance in unscaled font units. On failure it is 0, so the glyph stays in the run
// but the pen does not move.
double advanceUnits(FT_Face face, unsigned index) {
    FT_Fixed units = 0;
    if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &units) != 0) return 0.0;
    return static_cast<double>(units);
}

// Pixels per font unit: 20 pixels over 1000 units per em gives 0.02. A face without an em size,
// such as a bitmap font, gives 0 instead of a division by zero.
double scaleOf(FT_Face face, double pixelSize) {
    return face->units_per_EM > 0 ? pixelSize / face->units_per_EM : 0.0;
}

}  // namespace

GlyphLayout::GlyphLayout(FontMapping& mapping, FontFaces& faces) : mapping_(mapping), faces_(faces) {}

FT_Face GlyphLayout::face(const MappedFont& font) {
    return font.file.empty() ? nullptr : faces_.face(font.file, font.index);
}

// Selects a charmap on each call, so no earlier selection is relied on, except by the last resort
// for font-encoded codes, which uses whichever charmap is current.
unsigned GlyphLayout::glyphIndex(FT_Face face, const MappedFont& font, uint32_t code) {
    if (font.codes == GlyphCodes::FontEncoding) {
        const uint32_t position = FontMapping::position(font, code);
        if (selectEncoding(face, FT_ENCODING_ADOBE_CUSTOM) || selectEncoding(face, FT_ENCODING_ADOBE_STANDARD))
            return FT_Get_Char_Index(face, position);
        if (selectEncoding(face, FT_ENCODING_MS_SYMBOL)) return FT_Get_Char_Index(face, kSymbolPage + position);
        return FT_Get_Char_Index(face, position);
    }
    if (selectEncoding(face, FT_ENCODING_UNICODE)) return FT_Get_Char_Index(face, code);
    if (code < 0x100 && selectEncoding(face, FT_ENCODING_MS_SYMBOL))
        return FT_Get_Char_Index(face, kSymbolPage + code);
    return 0;
}

GlyphRun GlyphLayout::layout(const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle,
                             const std::vector<uint32_t>& codes, double pixelSize) {
    GlyphRun run;
    FT_Face primary = face(font);
    if (!primary) return run;
    for (uint32_t code : codes) {
        FT_Face f = primary;
        unsigned index = glyphIndex(primary, font, code);
        // Only Unicode codes keep their meaning in another face; a font-encoded position could
        // draw something else there.
        if (index == 0 && font.codes == GlyphCodes::Unicode) {
            const MappedFont& other = mapping_.fallbackFor(code, weight, angle);
            if (FT_Face g = face(other)) {
                // If the fallback lacks the character too, the primary face and index 0 stay.
                if (unsigned i = glyphIndex(g, other, code)) {
                    f = g;
                    index = i;
                }
            }
        }
        run.glyphs.push_back({f, index, run.advance});
        // The scale comes from the face that draws the glyph, as em sizes differ: 500 of 1000
        // units and 1024 of 2048 both move the pen 10 pixels at size 20.
        run.advance += advanceUnits(f, index) * scaleOf(f, pixelSize);
    }
    return run;
}

FaceExtents GlyphLayout::extents(const MappedFont& font, double pixelSize) {
    FaceExtents e;
    FT_Face f = face(font);
    if (!f) return e;
    const double scale = scaleOf(f, pixelSize);
    e.ascent = f->ascender * scale;
    // FreeType gives the descender as negative below the baseline.
    e.descent = -f->descender * scale;
    e.lineSpacing = f->height * scale;
    if (e.lineSpacing < e.ascent + e.descent) e.lineSpacing = e.ascent + e.descent;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent > 0 || os2->usWinDescent > 0)) {
        // The Windows ascent and descent, as GDI reports them: they cover every
        // glyph of the font (accents, integrals), where the typographic values
        // of many OpenType fonts stop at the Latin letters. Line spacing adds
        // what is left of the font's line gap, as GDI's external leading does.
        const double win = double(os2->usWinAscent) + os2->usWinDescent;
        const double gap = double(f->height) - (double(f->ascender) - f->descender);
        // With ascender 800, descender -200 and height 1200 the gap is 200. A Windows total of
        // 1100 uses up 100 of it, leaving 100; a total of 1300 leaves 0.
        const double leading = std::max(0.0, gap - (win - (double(f->ascender) - f->descender)));
        e.ascent = os2->usWinAscent * scale;
        e.descent = os2->usWinDescent * scale;
        e.lineSpacing = (win + leading) * scale;
    }
    e.capHeight = e.ascent;
    // The cap height field exists from table version 2 on. Otherwise the top of the H glyph is
    // measured, and failing that the ascent stands.
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
        e.capHeight = os2->sCapHeight * scale;
    } else if (unsigned index = glyphIndex(f, font, kCapitalH)) {
        if (FT_Load_Glyph(f, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 && f->glyph->metrics.horiBearingY > 0)
            e.capHeight = f->glyph->metrics.horiBearingY * scale;
    }
    return e;
}

}  // namespace qvlabel
