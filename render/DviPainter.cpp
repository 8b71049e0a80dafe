#include "render/DviPainter.hh"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <tuple>

#include "qvlatex/BoundsDVICallbacks.h"
#include "render/CairoPackagePainter.hh"

namespace qvrender {
namespace {

// A formula has a few hundred glyphs at most; this only stops a damaged DVI
// from growing the lists without end.
const size_t kMaxEvents = 1000000;

// Adding as unsigned lets a sum wrap instead of being undefined as signed overflow: 2147483647
// plus 1 gives -2147483648.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A transformation is axis-parallel when it maps x and y onto the device's
// axes, turned by a multiple of 90 degrees and scaled.
bool axisParallel(const cairo_matrix_t& m) { return (m.xy == 0.0 && m.yx == 0.0) || (m.xx == 0.0 && m.yy == 0.0); }

bool rasterTarget(cairo_t* cr) {
    switch (cairo_surface_get_type(cairo_get_group_target(cr))) {
        case CAIRO_SURFACE_TYPE_PDF:
        case CAIRO_SURFACE_TYPE_PS:
        case CAIRO_SURFACE_TYPE_SVG:
        case CAIRO_SURFACE_TYPE_RECORDING:
        case CAIRO_SURFACE_TYPE_SCRIPT:
            return false;
        default:
            return true;
    }
}

}  // namespace

void snapRuleToPixels(double& x0, double& x1) {
    const double size = std::max(1.0, std::round(x1 - x0));
    // The far edge rounded, but far enough out to leave a one-pixel rule
    // inside the first touched pixel.
    const double end = std::max(std::round(x1), std::floor(x0) + 1.0);
    x1 = end;
    x0 = end - size;
}

DviPainter::DviPainter(FontSystem& fonts) : fonts_(fonts) {}

void DviPainter::collect(const qvlatex::DVI& dvi) {
    qvlatex::DVIParser(*this).process(dvi);
    // Both pointers refer to position variables handed over by the interpreter, which must not be
    // touched once it has returned.
    h_ = nullptr;
    v_ = nullptr;
}

bool DviPainter::recording() const {
    // Only the first page is the formula; events outside a page are drawn as
    // if on it.
    return pages_ <= 1 && glyphs_.size() + rules_.size() < kMaxEvents;
}

void DviPainter::beginPage(int& h, int& v) {
    h_ = &h;
    v_ = &v;
    ++pages_;
}

void DviPainter::makeFont(const char* name, int k, int s, int d) {
    if (fontTable_.size() >= kMaxFonts && fontTable_.find(k) == fontTable_.end()) return;
    Font font;
    font.name = name ? name : "";
    font.scale = s;
    // A size TeX cannot make is a damaged DVI: its files are not even
    // looked up.
    font.badSize = !TfmFile::validSize(s) || !TfmFile::validSize(d);
    font.files = font.badSize ? std::make_shared<const DviFontFiles>()
                              : fonts_.dviFonts.find(font.name, fonts_.texFonts, fonts_.texMap, fonts_.glyphs);
    fontTable_[k] = std::move(font);
}

void DviPainter::setFont(int k) { current_ = k; }

int32_t DviPainter::width(const Font& font, uint32_t c) const {
    const DviFontFiles& files = *font.files;
    if (font.badSize) return 0;
    if (files.hasMetrics) return files.tfm.scaledWidth(c, font.scale);
    if (!files.hasOutlines) return 0;
    // No metric file: the outline font's own advance, which TeX's metrics
    // were made from.
    double advance = 0.0;
    if (!files.reencoded.empty()) {
        FT_Face face = fonts_.glyphs.face(files.outlines);
        const unsigned index = glyphIndex(font, c);
        if (!face || index == 0 || face->units_per_EM == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
            return 0;
        advance = double(face->glyph->advance.x) * font.scale / face->units_per_EM;
    } else {
        advance = fonts_.glyphs
                      .layout(files.outlines, qvtex::TexFontWeightNormal, qvtex::TexFontAngleNormal, {c},
                              static_cast<double>(font.scale))
                      .advance;
    }
    // An outline's advance may be many ems; h holds 32 bits.
    if (!std::isfinite(advance)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp(advance, double(INT32_MIN), double(INT32_MAX))));
}

unsigned DviPainter::glyphIndex(const Font& font, uint32_t c) const {
    const DviFontFiles& files = *font.files;
    if (!files.reencoded.empty()) return c < files.reencoded.size() ? files.reencoded[c] : 0;
    FT_Face face = fonts_.glyphs.face(files.outlines);
    return face ? GlyphLayout::glyphIndex(face, files.outlines, c) : 0;
}

unsigned DviPainter::glyphIndex(const Glyph& g) const {
    auto it = fontTable_.find(g.font);
    return it == fontTable_.end() || !it->second.files->hasOutlines ? 0 : glyphIndex(it->second, g.code);
}

void DviPainter::addChar(int h, int v, uint32_t c) {
    auto it = fontTable_.find(current_);
    // The width is worked out and h moved even when recording() refuses the glyph, so the
    // interpreter's position does not depend on what is stored.
    const int32_t w = it == fontTable_.end() ? 0 : width(it->second, c);
    if (recording()) glyphs_.push_back({current_, c, h, v, w});
    if (h_) *h_ = wrapAdd(*h_, w);
}

void DviPainter::drawChar(int h, int v, unsigned char c) { addChar(h, v, c); }

void DviPainter::drawWideChar(int h, int v, unsigned int c) { addChar(h, v, c); }

void DviPainter::drawRule(int h, int v, int a, int b) {
    // a is the height and b the width, matching the field order of Rule. h is not moved here.
    if (recording()) rules_.push_back({h, v, a, b});
}

void DviPainter::doSpecial(const unsigned char* bytes, int length) {
    if (!qvlatex::isBoundsSpecial(bytes, length) || !h_ || !v_) return;
    // A later bounds special overwrites an earlier one, whatever page it is on.
    boundsSeen_ = true;
    boundsH_ = *h_;
    boundsV_ = *v_;
}

bool DviPainter::referencePoint(const qvlatex::TexRect& box, int32_t& h, int32_t& v) const {
    if (!boundsSeen_) return false;
    // One depth above where the special stood; a depth near INT32_MIN (a
    // bounds special of -32768pt) would take it out of 32 bits.
    const int64_t up = int64_t(boundsV_) - box.bottom;
    if (up < INT32_MIN || up > INT32_MAX) return false;
    h = boundsH_;
    v = static_cast<int32_t>(up);
    return true;
}

namespace {

// Rules go to Cairo in fills of this many, so that a DVI of many rules never
// builds one large path.
const size_t kRulesPerFill = 1024;

struct Box {
    double x1, y1, x2, y2;
    bool meets(const Box& o) const { return x1 < o.x2 && o.x1 < x2 && y1 < o.y2 && o.y1 < y2; }
};

// Device pixels per user unit along the longer axis of cr's matrix.
double deviceScale(cairo_t* cr) {
    double ax = 1, ay = 0, bx = 0, by = 1;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    return std::max(std::hypot(ax, ay), std::hypot(bx, by));
}

}  // namespace

DviPainter::PaintReport DviPainter::paint(cairo_t* cr, int32_t refH, int32_t refV, double scale,
                                          const PaintOptions& options) const {
    PaintReport report;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || !(scale > 0.0) || !std::isfinite(scale)) return report;
    Box clip{};
    cairo_clip_extents(cr, &clip.x1, &clip.y1, &clip.x2, &clip.y2);
    if (!(clip.x1 < clip.x2 && clip.y1 < clip.y2)) return report;
    setTextOptions(cr);
    cairo_new_path(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const bool snap = options.snapRules && axisParallel(m) && rasterTarget(cr);

    // Rules, cut to the clip's box: what lies beyond it is not drawn anyway,
    // and what is handed over stays within Cairo's coordinate range.
    size_t pending = 0;
    for (const Rule& r : rules_) {
        if (r.height <= 0 || r.width <= 0) continue;  // TeX draws nothing for these
        const double x = (double(r.h) - refH) * scale, y = (double(r.v) - refV) * scale;
        const Box rule{x, y - double(r.height) * scale, x + double(r.width) * scale, y};
        if (!rule.meets(clip)) continue;
        double x0 = std::max(rule.x1, clip.x1), y0 = std::max(rule.y1, clip.y1);
        double x1 = std::min(rule.x2, clip.x2), y1 = std::min(rule.y2, clip.y2);
        if (snap) {
            cairo_user_to_device(cr, &x0, &y0);
            cairo_user_to_device(cr, &x1, &y1);
            double left = std::min(x0, x1), right = std::max(x0, x1);
            double top = std::min(y0, y1), bottom = std::max(y0, y1);
            snapRuleToPixels(left, right);
            snapRuleToPixels(top, bottom);
            cairo_device_to_user(cr, &left, &top);
            cairo_device_to_user(cr, &right, &bottom);
            x0 = left, y0 = top, x1 = right, y1 = bottom;
        }
        cairo_rectangle(cr, std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
        if (++pending == kRulesPerFill) {
            cairo_fill(cr);
            pending = 0;
        }
    }
    if (pending) cairo_fill(cr);

    const double toDevice = deviceScale(cr);
    // Images already counted: Cairo keeps one per glyph and size.
    std::set<std::tuple<int, unsigned, double>> counted;
    for (const Glyph& g : glyphs_) {
        auto it = fontTable_.find(g.font);
        if (it == fontTable_.end() || it->second.badSize || !it->second.files->hasOutlines) continue;
        const Font& font = it->second;
        const double size = font.scale * scale;  // user units per em
        if (!(size > 0.0) || !std::isfinite(size)) continue;
        FT_Face face = fonts_.glyphs.face(font.files->outlines);
        cairo_font_face_t* drawn = fonts_.faces.cairoFace(face);
        if (!drawn || face->units_per_EM == 0) continue;
        const double x = (double(g.h) - refH) * scale, y = (double(g.v) - refV) * scale;
        // Within the font's bounding box (or a generous one when the font
        // gives none): a glyph wholly outside the clip is skipped.
        const FT_BBox& b = face->bbox;
        const double unit = size / face->units_per_EM;
        const Box ink = b.xMin < b.xMax && b.yMin < b.yMax
                            ? Box{x + b.xMin * unit, y - b.yMax * unit, x + b.xMax * unit, y - b.yMin * unit}
                            : Box{x - 4 * size, y - 4 * size, x + 4 * size, y + 4 * size};
        if (!ink.meets(clip)) continue;
        const double pixelsPerEm = size * toDevice;
        if (pixelsPerEm > kMaxOutlinePixelsPerEm) {
            ++report.tooLarge;
            continue;
        }
        const unsigned index = glyphIndex(font, g.code);
        cairo_glyph_t glyph{index, x, y};
        cairo_set_font_face(cr, drawn);
        cairo_set_font_size(cr, size);
        bool asImage = pixelsPerEm <= std::min(kMaxGlyphImagePixelsPerEm, fonts_.faces.largestImagedGlyph());
        // A glyph's image is at most its ink box in device pixels, four bytes
        // each when Cairo keeps colour. The font's box bounds every glyph
        // cheaply; only when that does not fit is the glyph's own box asked
        // for, and each glyph and size counted once.
        auto imageBytes = [toDevice](double width, double height) {
            return (width * toDevice + 2) * (height * toDevice + 2) * 4;
        };
        const double bound = imageBytes(ink.x2 - ink.x1, ink.y2 - ink.y1);
        if (asImage && report.imageBytes + bound <= double(options.glyphImageBudget)) {
            report.imageBytes += static_cast<int64_t>(bound);
        } else if (asImage && counted.count({g.font, index, pixelsPerEm}) == 0) {
            cairo_text_extents_t e;
            cairo_glyph_extents(cr, &glyph, 1, &e);
            const double bytes = imageBytes(e.width, e.height);
            if (report.imageBytes + bytes > double(options.glyphImageBudget)) {
                asImage = false;
            } else {
                report.imageBytes += static_cast<int64_t>(bytes);
                counted.insert({g.font, index, pixelsPerEm});
            }
        }
        if (asImage) {
            cairo_show_glyphs(cr, &glyph, 1);
            ++report.asImages;
        } else {
            cairo_glyph_path(cr, &glyph, 1);
            cairo_fill(cr);
            ++report.asOutlines;
        }
    }
    return report;
}

double DviPainter::largestPixelsPerEm(double scale) const {
    double largest = 0.0;
    for (const auto& entry : fontTable_) {
        const Font& font = entry.second;
        if (!font.badSize && font.files->hasOutlines) largest = std::max(largest, font.scale * scale);
    }
    return largest;
}

InkBox DviPainter::ink(int32_t refH, int32_t refV, double scale) const {
    InkBox box;
    for (const Rule& r : rules_) {
        if (r.height <= 0 || r.width <= 0) continue;
        const double x = (double(r.h) - refH) * scale, y = (double(r.v) - refV) * scale;
        box.add(x, y - r.height * scale, x + r.width * scale, y);
    }
    for (const Glyph& g : glyphs_) {
        auto it = fontTable_.find(g.font);
        if (it == fontTable_.end() || it->second.badSize || !it->second.files->hasOutlines) continue;
        const Font& font = it->second;
        const double size = font.scale * scale;
        if (!(size > 0.0) || !std::isfinite(size)) continue;
        FT_Face face = fonts_.glyphs.face(font.files->outlines);
        if (!face || !fonts_.faces.cairoFace(face)) continue;  // paint draws nothing for it either
        box.addGlyph(fonts_.ink.box(face, glyphIndex(font, g.code)), face->units_per_EM, size,
                     (double(g.h) - refH) * scale, (double(g.v) - refV) * scale);
    }
    return box;
}

std::vector<std::string> DviPainter::fontsWithoutOutlines() const {
    std::vector<std::string> names;
    for (const auto& entry : fontTable_)
        if (!entry.second.badSize && !entry.second.files->hasOutlines) names.push_back(entry.second.name);
    return names;
}

std::vector<std::string> DviPainter::fontsWithoutMetrics() const {
    std::vector<std::string> names;
    for (const auto& entry : fontTable_)
        if (!entry.second.badSize && !entry.second.files->hasMetrics) names.push_back(entry.second.name);
    return names;
}

std::vector<std::string> DviPainter::fontsWithBadSizes() const {
    std::vector<std::string> names;
    for (const auto& entry : fontTable_)
        if (entry.second.badSize) names.push_back(entry.second.name);
    return names;
}

}  // namespace qvrender
