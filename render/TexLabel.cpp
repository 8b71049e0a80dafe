#include "render/TexLabel.hh"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H

#include "host/utf16.h"
#include "render/LabelFailure.hh"

namespace qvrender {
namespace {

// The markup engine's state, which the parser allocates: fixed tables of
// groups, lines and pending text (2.3 kB wide, 1.7 kB narrow on this build),
// with room for the allocator's headers; labels of many lines add line
// tables of three words a line.
constexpr size_t kEngineStateBytes = 4 << 10;
constexpr size_t kLineTableBytes = 3 * sizeof(int32_t);

// The unnamed last parameter picks the overload: the constructor passes C(), so a narrow label
// gets the local code page, where characters the page lacks become '?'.
std::string engineText(const std::string& utf8, FontSystem& fonts, char) {
    return fonts.decoder.fromUtf16(host::utf8ToUtf16(utf8));
}

std::u16string engineText(const std::string& utf8, FontSystem&, char16_t) { return host::utf8ToUtf16(utf8); }

}  // namespace

template <class C, class S>
TexLabel<C, S>::TexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> shared)
    : LabelBody(request, std::move(shared)),
      fonts_(fonts()),
      warner_([this](const std::string& line) {
          if (measuring_) warnings_.push_back(line);
      }),
      parser_(&strUtil_, &warner_, request.texFonts),
      metrics_(fonts_, request.dpi, request.tight) {
    // Runs are measured whole and shaped, as they are drawn, so the extent
    // is the width of what is painted.
    parser_.SetMeasureWholeWords(true);
    metrics_.setRunShaping(RunShaping::Shaped);
    metrics_.setMinusSigns(request.minusSigns);
    // Without TeX's fonts the narrow engine sets its symbols in the Symbol
    // font; they are drawn in the label's own font where it has them.
    if (!request.texFonts) metrics_.setSymbolFamily(request.font);
    dpi_ = request.dpi;
    baseFont_.setName(engineText(request.font, fonts_, C()));
    baseFont_.setSize(request.size);
    baseFont_.setWeight(request.weight);
    baseFont_.setAngle(request.slant);
    for (const std::string& line : request.lines) lines_.push_back(engineText(line, fonts_, C()));
    for (const S& line : lines_) pointers_.push_back(line.c_str());
}

template <class C, class S>
TexLabel<C, S>::~TexLabel() = default;

namespace {

// Engine lengths are kept this far inside 32 bits.
const double kEngineRoom = double(1 << 29);

// The markup's one command that sets a size of the caller's choosing.
const char kSizeCommand[] = "\\fontsize";

bool failed(const qvtex::TexRect& r) { return r.top == -1 && r.left == -1 && r.bottom == -1 && r.right == -1; }

double magnitude(const qvtex::TexRect& r) {
    return std::max(std::max(std::abs(double(r.top)), std::abs(double(r.left))),
                    std::max(std::abs(double(r.bottom)), std::abs(double(r.right))));
}

}  // namespace

template <class C, class S>
bool TexLabel<C, S>::packageRuns(Metrics& metrics, double unit, qvtex::TexRect& block) {
    // Laid out upright at the anchor (0, 0) on the first baseline, the block
    // measured by the same pass. The package keeps each run's whole 32-bit
    // offset, so one layout places every run, however far from the anchor.
    const qvtex::TexReal_point3 anchor{0.0, 0.0, 0.0};
    qvtex::TexPackageTemplate<C, S>* package = nullptr;
    const int status = parser_.CreateQVTexPackageAndExtent(
        pointers_.data(), static_cast<int>(pointers_.size()), request_.interpret, &metrics, &baseFont_, request_.halign,
        qvtex::TexVertAlignBaseline, &fallback_, 0.0, &anchor, &package, &block);
    if (status < 0 || failed(block)) {
        parser_.DestroyQVTexPackage(package);
        return false;
    }
    size_t nodes = 0;
    for (const qvtex::TexPackageTemplate<C, S>* node = package; node; node = node->next) ++nodes;
    runs_.reserve(nodes);
    for (const qvtex::TexPackageTemplate<C, S>* node = package; node; node = node->next)
        runs_.push_back(placeNode(*node, node->x * unit, node->y * unit, metrics));
    parser_.DestroyQVTexPackage(package);
    return true;
}

template <class C, class S>
bool TexLabel<C, S>::fitsAtFullPrecision() const {
    // Without size commands, every length the engine adds up is at most a few
    // ems of the label's size per character and line: advances, ascents,
    // line spacing, script shifts.
    const double em = request_.size * request_.dpi / 72.0;
    double units = 4.0;
    for (const std::string& line : request_.lines) {
        if (line.find(kSizeCommand) != std::string::npos) return false;
        units += double(line.size()) + 2.0;
    }
    return units * 4.0 * em * kUnitsPerPixel <= kEngineRoom;
}

template <class C, class S>
bool TexLabel<C, S>::measure(LayoutError& error) {
    const int count = static_cast<int>(pointers_.size());
    // The first pass warns about bad markup and sets the fallback flag (the
    // later ones then lay out plain text without warning again). A label
    // that might not fit the engine's 32 bits at kUnitsPerPixel is first
    // measured at whole pixels, to choose fewer units.
    int32_t units = kUnitsPerPixel;
    if (!fitsAtFullPrecision()) {
        qvtex::TexRect coarse;
        metrics_.setUnitsPerPixel(1);
        parser_.GetQVTexExtent(&metrics_, pointers_.data(), count, request_.interpret, &baseFont_, request_.halign,
                               qvtex::TexVertAlignBaseline, &fallback_, 0.0, &coarse);
        if (failed(coarse)) {
            measuring_ = false;
            error = layoutError(LayoutErrorKind::NoLayout, kMarkupNotLaidOut);
            return false;
        }
        while (units > 1 && (magnitude(coarse) + 2.0) * units > kEngineRoom) units /= 2;
    }
    // One metrics object for every pass, so that each font is looked up
    // once per label.
    Metrics& fine = metrics_;
    fine.setUnitsPerPixel(units);
    const double unit = 1.0 / units;
    qvtex::TexRect block;
    runs_.clear();
    if (!packageRuns(fine, unit, block)) {
        measuring_ = false;
        error = layoutError(LayoutErrorKind::NoLayout, kMarkupNotLaidOut);
        return false;
    }
    // The vertical alignment in engine units, as the engine aligns: T0 is
    // the block's top above the first baseline, H its height.
    const int32_t t0 = block.top, h = block.bottom - block.top;
    int32_t dy = 0;
    switch (request_.valign) {
        case qvtex::TexVertAlignTop:
            dy = -t0;
            break;
        case qvtex::TexVertAlignCap: {
            qvtex::TexRect cap;
            parser_.GetQVTexExtent(&fine, pointers_.data(), count, request_.interpret, &baseFont_, request_.halign,
                                   qvtex::TexVertAlignCap, &fallback_, 0.0, &cap);
            dy = cap.top - t0;
            break;
        }
        case qvtex::TexVertAlignMiddle:
            dy = -t0 - h / 2;
            break;
        case qvtex::TexVertAlignBottom:
            dy = -(t0 + h);
            break;
        default:
            break;
    }
    for (PlacedRun& run : runs_) run.y += dy * unit;
    InkBox ink;
    for (const PlacedRun& run : runs_) addRunInk(ink, run, fonts_.ink);
    geometry_.box = {block.left * unit, (dy + t0) * unit, block.right * unit, (dy + t0 + h) * unit};
    geometry_.baseline = dy * unit;
    geometry_.height = -t0 * unit;
    geometry_.depth = (t0 + h) * unit;
    if (!ink.empty) geometry_.ink = {ink.left, ink.top, ink.right, ink.bottom};
    fontHeights();
    turnGeometry(geometry_, Turn(request_.angle));
    geometry_.fallback = fallback_;
    bool anyText = false;
    for (const S& line : lines_) anyText = anyText || !line.empty();
    geometry_.empty = !anyText;
    measuring_ = false;
    return true;
}

template <class C, class S>
void TexLabel<C, S>::fontHeights() {
    metrics_.setFont(&baseFont_);
    if (!metrics_.currentFont()) return;
    const MappedFont& font = *metrics_.currentFont();
    const double pixels = metrics_.currentPixelSize();
    geometry_.capHeight = metrics_.currentExtents().capHeight;
    FT_Face face = fonts_.glyphs.face(font);
    if (!face || face->units_per_EM == 0) return;
    const double scale = pixels / face->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sxHeight > 0) {
        geometry_.xHeight = os2->sxHeight * scale;
        return;
    }
    // Fonts without the table's figure: the top of the x.
    const GlyphBox x = fonts_.ink.box(face, GlyphLayout::glyphIndex(face, font, 'x'));
    if (!x.empty) geometry_.xHeight = x.yMax * scale;
}

template <class C, class S>
void TexLabel<C, S>::draw(cairo_t* cr, double x, double y, const Rgba* colour) {
    paintRuns(cr, runs_, x, y, Turn(request_.angle), colour, fonts_.faces);
}

template <class C, class S>
size_t TexLabel<C, S>::bytes() const {
    size_t text = request_.font.capacity();
    for (const std::string& line : request_.lines) text += sizeof line + line.capacity();
    for (const S& line : lines_) text += sizeof line + (line.capacity() + 1) * sizeof(C);
    // The runs kept to draw, each with its glyphs.
    size_t runs = runs_.capacity() * sizeof(PlacedRun);
    for (const PlacedRun& run : runs_) runs += run.glyphs.glyphs.capacity() * sizeof(PlacedGlyph);
    return sizeof *this + kEngineStateBytes + kLineTableBytes * lines_.size() + text +
           pointers_.capacity() * sizeof(const C*) + runs;
}

template class TexLabel<char, std::string>;
template class TexLabel<char16_t, std::u16string>;

}  // namespace qvrender
