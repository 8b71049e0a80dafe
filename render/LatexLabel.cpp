#include "render/LatexLabel.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "render/LabelFailure.hh"
#include "render/LabelTurn.hh"
#include "render/TexFontFiles.hh"

namespace qvrender {
namespace {

std::string glyphsTooLarge() {
    return "the formula has glyphs over " + std::to_string(int(DviPainter::kMaxOutlinePixelsPerEm)) +
           " pixels per em at this size; they are left out when drawn";
}

// What the painter keeps of each font a formula uses: its name, files,
// metric widths and re-encoding vector, under two kilobytes.
constexpr size_t kDviFontBytes = 2 << 10;

qvlatex::HAlign latexAlign(qvtex::TexTextHorzAlign a) {
    switch (a) {
        case qvtex::TexHorzAlignLeft:
            return qvlatex::HAlignLeft;
        case qvtex::TexHorzAlignRight:
            return qvlatex::HAlignRight;
        default:
            return qvlatex::HAlignCenter;
    }
}

// The document's roman font, whose capitals and lower case a formula's text
// is set in.
const char kRomanFont[] = "cmr10";

// Cap height and x-height of the roman font at pixelsPerEm: the tops of its
// H and x outlines, as TeX's own font parameters describe them.
void romanHeights(FontSystem& fonts, double pixelsPerEm, double& cap, double& x) {
    cap = x = 0.0;
    const TexOutline outline = fonts.texMap.outline(kRomanFont);
    if (outline.file.empty()) return;
    FT_Face face = fonts.faces.face(outline.file.string());
    if (!face || face->units_per_EM == 0) return;
    const GlyphBox h = fonts.ink.box(face, FT_Get_Name_Index(face, "H"));
    const GlyphBox lower = fonts.ink.box(face, FT_Get_Name_Index(face, "x"));
    const double s = pixelsPerEm / face->units_per_EM;
    if (!h.empty) cap = h.yMax * s;
    if (!lower.empty) x = lower.yMax * s;
}

// Frees a DVI handed out by parse on every way out.
struct DviHolder {
    // Declared after the parser it refers to, a holder is destroyed first, so the parser is still
    // alive when the DVI goes back to it.
    qvlatex::LaTeXParser& parser;
    qvlatex::DVI* dvi = nullptr;
    ~DviHolder() { parser.destroyDVI(dvi); }
};

}  // namespace

void typesetTogether(const std::vector<const LabelRequest*>& requests) {
    // Reserved, so that the lines' pointer arrays stay where labels point.
    std::vector<std::vector<const unsigned char*>> strings;
    strings.reserve(requests.size());
    std::vector<qvlatex::LaTeXLabel> labels;
    for (const LabelRequest* r : requests) {
        if (!r || r->engine != Engine::Latex) continue;
        std::vector<const unsigned char*>& lines = strings.emplace_back();
        for (const std::string& line : r->lines) lines.push_back(reinterpret_cast<const unsigned char*>(line.c_str()));
        labels.push_back({lines.data(), static_cast<int>(lines.size()), latexAlign(r->halign), &r->latex});
    }
    if (labels.empty()) return;
    std::vector<qvlatex::DVI*> outs(labels.size(), nullptr);
    qvlatex::LaTeXParser parser;
    // The first formula drawn would wait for TeX's font search to read its
    // databases: that is done while TeX runs.
    struct Beside {
        std::thread thread;
        ~Beside() {
            if (thread.joinable()) thread.join();
        }
    } fontSearch;
    try {
        fontSearch.thread = std::thread(&TexFontFiles::prepareSearch);
    } catch (const std::system_error&) {
        // The first formula drawn makes the searches.
    }
    try {
        parser.parseBatch(labels.data(), static_cast<int>(labels.size()), outs.data());
    } catch (const std::exception&) {
        // layOut meets the same failure and reports it.
    }
    // The cache holds its own copies.
    for (qvlatex::DVI* dvi : outs) parser.destroyDVI(dvi);
}

LatexLabel::LatexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> fonts)
    : LabelBody(request, std::move(fonts)), painter_(this->fonts()) {
    dpi_ = request.dpi;
}

LatexLabel::~LatexLabel() = default;

bool LatexLabel::typeset(LayoutError& error) {
    for (size_t line = 0; line < request_.lines.size(); ++line) {
        const std::string& text = request_.lines[line];
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            if (!qvlatex::isLaTeXByte(b)) {
                char where[96];
                std::snprintf(where, sizeof where, "byte 0x%02X at line %zu, position %zu", b, line + 1, i + 1);
                error = layoutError(LayoutErrorKind::RefusedText,
                                    std::string("LaTeX text must be printable ASCII; ") + where + " is not");
                return false;
            }
        }
    }
    std::vector<const unsigned char*> strings;
    for (const std::string& line : request_.lines)
        strings.push_back(reinterpret_cast<const unsigned char*>(line.c_str()));

    qvlatex::LaTeXParser parser;
    DviHolder holder{parser};
    try {
        if (parser.parse(strings.data(), static_cast<int>(strings.size()), &holder.dvi, latexAlign(request_.halign),
                         request_.latex) != 1 ||
            !holder.dvi) {
            error = texRunFailure(parser.lastFailure());
            return false;
        }
    } catch (const std::exception& e) {
        error = texEngineException(e);
        return false;
    }
    box_ = parser.getExtents(*holder.dvi);
    geometry_.typesetByTex = true;
    geometry_.dviBox = box_;
    painter_.collect(*holder.dvi);
    if (!painter_.referencePoint(box_, refH_, refV_)) {
        error = layoutError(LayoutErrorKind::NoLayout, kNoFormulaBox);
        return false;
    }
    for (const std::string& name : painter_.fontsWithoutOutlines())
        warnings_.push_back("TeX font \"" + name + "\" has no Type 1 outlines here; its characters are left out");
    for (const std::string& name : painter_.fontsWithoutMetrics())
        warnings_.push_back("TeX font \"" + name + "\" has no metric file here; using its outline widths");
    for (const std::string& name : painter_.fontsWithBadSizes())
        warnings_.push_back("TeX font \"" + name + "\" has a size TeX cannot make; its characters are left out");

    // Pixels per em of the requested size, bounded as the markup engines'
    // fonts are: nothing for sizes that are not positive, at most
    // kMaxPixelsPerEm.
    const double pixelsPerEm = request_.dpi / kTexPointsPerInch * request_.size;
    scale_ = pixelsPerEm > 0.0 ? std::min(pixelsPerEm, kMaxPixelsPerEm) / kDviUnitsPerPoint / kLatexDesignSize : 0.0;
    if (painter_.largestPixelsPerEm(scale_) > DviPainter::kMaxOutlinePixelsPerEm) warnings_.push_back(glyphsTooLarge());
    const double top = box_.top * scale_, bottom = box_.bottom * scale_, width = box_.right * scale_;
    romanHeights(painter_.fonts(), scale_ * kDviUnitsPerPoint * kLatexDesignSize, geometry_.capHeight,
                 geometry_.xHeight);
    switch (request_.halign) {
        case qvtex::TexHorzAlignCenter:
            dx_ = -width / 2;
            break;
        case qvtex::TexHorzAlignRight:
            dx_ = -width;
            break;
        default:
            dx_ = 0;
            break;
    }
    switch (request_.valign) {
        case qvtex::TexVertAlignTop:
            dy_ = -top;
            break;
        case qvtex::TexVertAlignCap:
            // The roman font's cap line, as a markup label's first line has
            // its font's.
            dy_ = geometry_.capHeight;
            break;
        case qvtex::TexVertAlignMiddle:
            dy_ = -(top + bottom) / 2;
            break;
        case qvtex::TexVertAlignBottom:
            dy_ = -bottom;
            break;
        default:
            dy_ = 0;
            break;
    }
    geometry_.box = {dx_, dy_ + top, dx_ + width, dy_ + bottom};
    geometry_.baseline = dy_;
    geometry_.height = -top;
    geometry_.depth = bottom;
    const InkBox ink = painter_.ink(refH_, refV_, scale_);
    if (!ink.empty) geometry_.ink = {dx_ + ink.left, dy_ + ink.top, dx_ + ink.right, dy_ + ink.bottom};
    turnGeometry(geometry_, Turn(request_.angle));
    geometry_.empty = painter_.glyphs().empty() && painter_.rules().empty();
    return true;
}

void LatexLabel::draw(cairo_t* cr, double x, double y, const Rgba* colour) {
    cairo_save(cr);
    if (colour) cairo_set_source_rgba(cr, colour->red, colour->green, colour->blue, colour->alpha);
    turnAbout(cr, x, y, Turn(request_.angle));
    cairo_translate(cr, dx_, dy_);
    DviPainter::PaintOptions options;
    options.glyphImageBudget = fonts().glyphImageBudget;
    options.snapRules = request_.snapRules;
    painter_.paint(cr, refH_, refV_, scale_, options);
    cairo_restore(cr);
}

size_t LatexLabel::bytes() const {
    size_t text = request_.font.capacity();
    for (const std::string& line : request_.lines) text += sizeof line + line.capacity();
    text += request_.latex.preamble.capacity() + request_.latex.packages.capacity() * sizeof(std::string);
    for (const std::string& package : request_.latex.packages) text += package.capacity();
    std::set<int> fonts;
    for (const DviPainter::Glyph& g : painter_.glyphs()) fonts.insert(g.font);
    return sizeof *this + text + painter_.glyphs().capacity() * sizeof(DviPainter::Glyph) +
           painter_.rules().capacity() * sizeof(DviPainter::Rule) + fonts.size() * kDviFontBytes;
}

}  // namespace qvrender
