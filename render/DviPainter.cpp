#include "render/DviPainter.hh"

#include <algorithm>
#include <cmath>

#include "qvlatex/BoundsDVICallbacks.h"
#include "render/CairoPackagePainter.hh"

namespace qvrender {
namespace {

// A formula has a few hundred glyphs at most; this only stops a damaged DVI
// from growing the lists without end.
const size_t kMaxEvents = 1000000;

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

void DviPainter::makeFont(const char* name, int k, int s, int) {
    if (fontTable_.size() >= kMaxFonts && fontTable_.find(k) == fontTable_.end()) return;
    Font font;
    font.name = name ? name : "";
    font.scale = s;
    const auto tfm = fonts_.texFonts.metrics(font.name);
    font.hasMetrics = !tfm.empty() && font.tfm.load(tfm);
    const TexOutline outline = fonts_.texMap.outline(font.name);
    font.outlines.file = outline.file.string();
    font.outlines.codes = GlyphCodes::FontEncoding;
    font.outlines.drawnAs = font.name;
    FT_Face face = font.outlines.file.empty() ? nullptr : fonts_.glyphs.face(font.outlines);
    font.hasOutlines = face != nullptr;
    if (face && outline.names) {
        // Named once per font here, so that drawing a glyph is a table look-up.
        font.reencoded.assign(outline.names->size(), 0);
        for (size_t code = 0; code < outline.names->size(); ++code) {
            const std::string& glyphName = (*outline.names)[code];
            if (!glyphName.empty()) font.reencoded[code] = FT_Get_Name_Index(face, glyphName.c_str());
        }
    }
    fontTable_[k] = std::move(font);
}

void DviPainter::setFont(int k) { current_ = k; }

int32_t DviPainter::width(const Font& font, uint32_t c) const {
    if (font.hasMetrics) return font.tfm.scaledWidth(c, font.scale);
    if (!font.hasOutlines) return 0;
    // No metric file: the outline font's own advance, which TeX's metrics
    // were made from.
    if (!font.reencoded.empty()) {
        FT_Face face = fonts_.glyphs.face(font.outlines);
        const unsigned index = glyphIndex(font, c);
        if (!face || index == 0 || face->units_per_EM == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
            return 0;
        return static_cast<int32_t>(std::lround(double(face->glyph->advance.x) * font.scale / face->units_per_EM));
    }
    GlyphRun run = fonts_.glyphs.layout(font.outlines, qvtex::TexFontWeightNormal, qvtex::TexFontAngleNormal, {c},
                                        static_cast<double>(font.scale));
    return static_cast<int32_t>(std::lround(run.advance));
}

unsigned DviPainter::glyphIndex(const Font& font, uint32_t c) const {
    if (!font.reencoded.empty()) return c < font.reencoded.size() ? font.reencoded[c] : 0;
    FT_Face face = fonts_.glyphs.face(font.outlines);
    return face ? GlyphLayout::glyphIndex(face, font.outlines, c) : 0;
}

unsigned DviPainter::glyphIndex(const Glyph& g) const {
    auto it = fontTable_.find(g.font);
    return it == fontTable_.end() || !it->second.hasOutlines ? 0 : glyphIndex(it->second, g.code);
}

void DviPainter::addChar(int h, int v, uint32_t c) {
    auto it = fontTable_.find(current_);
    const int32_t w = it == fontTable_.end() ? 0 : width(it->second, c);
    if (recording()) glyphs_.push_back({current_, c, h, v, w});
    if (h_) *h_ = wrapAdd(*h_, w);
}

void DviPainter::drawChar(int h, int v, unsigned char c) { addChar(h, v, c); }

void DviPainter::drawWideChar(int h, int v, unsigned int c) { addChar(h, v, c); }

void DviPainter::drawRule(int h, int v, int a, int b) {
    if (recording()) rules_.push_back({h, v, a, b});
}

void DviPainter::doSpecial(const unsigned char* bytes, int length) {
    if (!qvlatex::isBoundsSpecial(bytes, length) || !h_ || !v_) return;
    boundsSeen_ = true;
    boundsH_ = *h_;
    boundsV_ = *v_;
}

bool DviPainter::referencePoint(const qvlatex::TexRect& box, int32_t& h, int32_t& v) const {
    if (!boundsSeen_) return false;
    h = boundsH_;
    v = wrapAdd(boundsV_, -box.bottom);
    return true;
}

void DviPainter::paint(cairo_t* cr, int32_t refH, int32_t refV, double scale, bool snapRules) const {
    setTextOptions(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const bool snap = snapRules && axisParallel(m) && rasterTarget(cr);
    for (const Rule& r : rules_) {
        if (r.height <= 0 || r.width <= 0) continue;  // TeX draws nothing for these
        double x0 = (double(r.h) - refH) * scale, y1 = (double(r.v) - refV) * scale;
        double x1 = x0 + r.width * scale, y0 = y1 - r.height * scale;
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
    }
    cairo_fill(cr);
    for (const Glyph& g : glyphs_) {
        auto it = fontTable_.find(g.font);
        if (it == fontTable_.end() || !it->second.hasOutlines) continue;
        const Font& font = it->second;
        const double size = font.scale * scale;
        if (!(size > 0.0)) continue;  // a damaged DVI's font size draws nothing
        FT_Face face = fonts_.glyphs.face(font.outlines);
        cairo_font_face_t* drawn = fonts_.faces.cairoFace(face);
        if (!drawn) continue;
        const unsigned index = glyphIndex(font, g.code);
        cairo_glyph_t glyph{index, (double(g.h) - refH) * scale, (double(g.v) - refV) * scale};
        cairo_set_font_face(cr, drawn);
        cairo_set_font_size(cr, std::min(size, kMaxPixelsPerEm));
        cairo_show_glyphs(cr, &glyph, 1);
    }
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
        if (it == fontTable_.end() || !it->second.hasOutlines) continue;
        const Font& font = it->second;
        const double size = font.scale * scale;
        if (!(size > 0.0)) continue;
        FT_Face face = fonts_.glyphs.face(font.outlines);
        if (!face || !fonts_.faces.cairoFace(face)) continue;  // paint draws nothing for it either
        box.addGlyph(fonts_.ink.box(face, glyphIndex(font, g.code)), face->units_per_EM,
                     std::min(size, kMaxPixelsPerEm), (double(g.h) - refH) * scale, (double(g.v) - refV) * scale);
    }
    return box;
}

std::vector<std::string> DviPainter::fontsWithoutOutlines() const {
    std::vector<std::string> names;
    for (const auto& entry : fontTable_)
        if (!entry.second.hasOutlines) names.push_back(entry.second.name);
    return names;
}

std::vector<std::string> DviPainter::fontsWithoutMetrics() const {
    std::vector<std::string> names;
    for (const auto& entry : fontTable_)
        if (!entry.second.hasMetrics) names.push_back(entry.second.name);
    return names;
}

}  // namespace qvrender
