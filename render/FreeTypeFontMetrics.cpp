/*
 * Answers the label engine's questions about the current font in the engine's whole units. setFont
 * resolves a font record to a mapped font, its remembered glyph choices, a device pixel size and
 * vertical extents. The getters then scale those stored values by units_ and round them, so a font
 * has to be selected first. Measuring and laying out a run prepare its codes in the same way,
 * which keeps the drawn run as long as its measured width, apart from rounding.
 */
#include "render/FreeTypeFontMetrics.hh"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvrender {
namespace {

const double kPointsPerInch = 72.0;
// Keeps ceil() from turning 7.0000000001 pixels into 8.
const double kSlack = 1e-9;

// NaN gives 0 and values past either end stop at the limit, since converting an out-of-range
// double to int32_t is undefined.
int32_t clampToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t up(double v) { return clampToInt(std::ceil(v - kSlack)); }
int32_t nearest(double v) { return clampToInt(std::round(v)); }

// The engine selects a font at every change of font; getName() would copy the
// name each time, so the record's name is read in place.
template <class C, class S>
struct RecordName : qvtex::FontInfoTemplate<C, S> {
    // Naming the member through the derived type yields a pointer to the base's member, so it
    // applies to a plain record without a cast.
    static const S& of(const qvtex::FontInfoTemplate<C, S>& font) { return font.*(&RecordName::name); }
};

}  // namespace

template <class C, class S>
FreeTypeFontMetricsTemplate<C, S>::FreeTypeFontMetricsTemplate(FontSystem& fonts, double dpi, bool tight,
                                                               double unitsPerPixel)
    : fonts_(fonts), dpi_(dpi), tight_(tight), units_(unitsPerPixel) {}

template <class C, class S>
double FreeTypeFontMetricsTemplate<C, S>::pixelSize(double pointSize) const {
    const double px = pointSize * dpi_ / kPointsPerInch;
    // Written as a negated test so that NaN ends up as 0 too. For scale, 12 points at 96 dpi are
    // 16 pixels.
    if (!(px > 0.0)) return 0.0;
    return std::min(px, kMaxPixelsPerEm);
}

template <class C, class S>
void FreeTypeFontMetricsTemplate<C, S>::setFont(qvtex::FontInfoTemplate<C, S>* font) {
    // A null record leaves the previous selection in force.
    if (!font) return;
    weight_ = font->getWeight();
    angle_ = font->getAngle();
    const double points = font->getPointSize();
    const S& name = RecordName<C, S>::of(*font);
    for (size_t i = 0; i < selectionCount_; ++i) {
        const Selection& s = selections_[i];
        if (s.pointSize == points && s.weight == weight_ && s.angle == angle_ && s.name == name) {
            font_ = s.font;
            glyphs_ = s.glyphs;
            pixelSize_ = s.pixelSize;
            extents_ = s.extents;
            return;
        }
    }
    font_ = &mappedFont(*font);
    // Null when the layout's cache is full; runs are then looked up through font_ itself.
    glyphs_ = fonts_.glyphs.cached(*font_, weight_, angle_);
    pixelSize_ = pixelSize(points);
    extents_ = glyphs_ ? fonts_.glyphs.extents(*glyphs_, pixelSize_) : fonts_.glyphs.extents(*font_, pixelSize_);
    size_t slot = selectionCount_;
    if (selectionCount_ < kRememberedFonts) {
        ++selectionCount_;
    } else {
        // With all 16 slots in use they are replaced in turn from slot 0, whether or not they were
        // hit lately.
        slot = nextSelection_;
        nextSelection_ = (nextSelection_ + 1) % kRememberedFonts;
    }
    Selection& s = selections_[slot];
    s.name = name;
    s.weight = weight_;
    s.angle = angle_;
    s.pointSize = points;
    s.font = font_;
    s.glyphs = glyphs_;
    s.pixelSize = pixelSize_;
    s.extents = extents_;
}

template <class C, class S>
const MappedFont& FreeTypeFontMetricsTemplate<C, S>::mappedFont(const qvtex::FontInfoTemplate<C, S>& font) {
    const std::string name = fontNameUtf8(font.getName(), fonts_.decoder);
    if (!symbolFamily_.empty() && FontMapping::isSymbolFont(name))
        return fonts_.mapping.mapSymbolsIn(symbolFamily_, font.getWeight(), font.getAngle());
    return fonts_.mapping.map(name, font.getWeight(), font.getAngle());
}

template <class C, class S>
double FreeTypeFontMetricsTemplate<C, S>::getPixelsPerPoint() {
    return dpi_ / kPointsPerInch * units_;
}

template <class C, class S>
int32_t FreeTypeFontMetricsTemplate<C, S>::getCapMetric() {
    // Both parts are rounded before adding. A descent of 3.2 and a cap height of 9.6 give 4 + 10 =
    // 14, so the difference is 10; rounding the sum would give 13 and a difference of 9.
    return getDescent() + nearest(extents_.capHeight * units_);
}

template <class C, class S>
int32_t FreeTypeFontMetricsTemplate<C, S>::getDescent() {
    return up(extents_.descent * units_);
}

template <class C, class S>
int32_t FreeTypeFontMetricsTemplate<C, S>::getStringWidth(const S& text) {
    if (!font_) return 0;
    runCodes(text, font_->codes, fonts_.decoder, codes_);
    // FontEncoding codes are glyph positions, not characters, so a Unicode minus sign has no
    // meaning among them.
    if (minusSigns_ && font_->codes == GlyphCodes::Unicode) minusSignsBeforeDigits(codes_);
    if (!glyphs_)
        return nearest(fonts_.glyphs.layout(*font_, weight_, angle_, codes_, pixelSize_, shaping_).advance * units_);
    // Rounded once for the whole run, so the fractions of single glyphs do not pile up.
    return nearest(fonts_.glyphs.advance(*glyphs_, codes_.data(), codes_.size(), pixelSize_, shaping_) * units_);
}

template <class C, class S>
GlyphRun FreeTypeFontMetricsTemplate<C, S>::layOutRun(const C* text) {
    if (!font_ || !text) return {};
    text_.assign(text);
    runCodes(text_, font_->codes, fonts_.decoder, codes_);
    if (minusSigns_ && font_->codes == GlyphCodes::Unicode) minusSignsBeforeDigits(codes_);
    // Positions and advance stay in device pixels; units_ is not applied here as it is in
    // getStringWidth.
    if (!glyphs_) return fonts_.glyphs.layout(*font_, weight_, angle_, codes_, pixelSize_, shaping_);
    return fonts_.glyphs.layout(*glyphs_, codes_.data(), codes_.size(), pixelSize_, shaping_);
}

template <class C, class S>
int32_t FreeTypeFontMetricsTemplate<C, S>::getAscent() {
    return up(extents_.ascent * units_);
}

template <class C, class S>
int32_t FreeTypeFontMetricsTemplate<C, S>::getLineSpacing() {
    return nearest(extents_.lineSpacing * units_);
}

template <class C, class S>
bool FreeTypeFontMetricsTemplate<C, S>::useTightLineSpacing() const {
    return tight_;
}

// The template's members are defined here and the header declares these two instantiations extern,
// so another character type needs a line of its own.
template class FreeTypeFontMetricsTemplate<char, std::string>;
template class FreeTypeFontMetricsTemplate<char16_t, std::u16string>;

}  // namespace qvrender
