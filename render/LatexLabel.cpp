#include "render/LatexLabel.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "render/Angles.hh"
#include "render/LabelFailure.hh"

namespace qvrender {
namespace {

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

// Frees a DVI handed out by parse on every way out.
struct DviHolder {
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
        labels.push_back({lines.data(), static_cast<int>(lines.size()), latexAlign(r->halign)});
    }
    if (labels.empty()) return;
    std::vector<qvlatex::DVI*> outs(labels.size(), nullptr);
    qvlatex::LaTeXParser parser;
    try {
        parser.parseBatch(labels.data(), static_cast<int>(labels.size()), outs.data());
    } catch (const std::exception&) {
        // layOut meets the same failure and reports it.
    }
    // The cache holds its own copies.
    for (qvlatex::DVI* dvi : outs) parser.destroyDVI(dvi);
}

LatexLabel::LatexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> fonts)
    : LabelBody(std::move(fonts)), request_(request), painter_(this->fonts()) {
    dpi_ = request.dpi;
}

LatexLabel::~LatexLabel() = default;

bool LatexLabel::typeset(LayoutError& error) {
    for (size_t line = 0; line < request_.lines.size(); ++line) {
        const std::string& text = request_.lines[line];
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            if (b > 126) {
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
        if (parser.parse(strings.data(), static_cast<int>(strings.size()), &holder.dvi, latexAlign(request_.halign)) !=
                1 ||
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

    // Pixels per em of the requested size, bounded as the markup engines'
    // fonts are: nothing for sizes that are not positive, at most
    // kMaxPixelsPerEm.
    const double pixelsPerEm = request_.dpi / kTexPointsPerInch * request_.size;
    scale_ = pixelsPerEm > 0.0 ? std::min(pixelsPerEm, kMaxPixelsPerEm) / kDviUnitsPerPoint / kLatexDesignSize : 0.0;
    const double top = box_.top * scale_, bottom = box_.bottom * scale_, width = box_.right * scale_;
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
        case qvtex::TexVertAlignCap:
            dy_ = -top;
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
    // Same corner order and turn as the label engine's rotated box.
    const double r = degreesToRadians(request_.angle), s = std::sin(r), c = std::cos(r);
    const double px[4] = {dx_, dx_ + width, dx_ + width, dx_};
    const double py[4] = {dy_ + bottom, dy_ + bottom, dy_ + top, dy_ + top};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        geometry_.xCorners[i] = c * px[i] + s * py[i];
        geometry_.yCorners[i] = c * py[i] - s * px[i];
        minX = i ? std::min(minX, geometry_.xCorners[i]) : geometry_.xCorners[i];
        maxX = i ? std::max(maxX, geometry_.xCorners[i]) : geometry_.xCorners[i];
        minY = i ? std::min(minY, geometry_.yCorners[i]) : geometry_.yCorners[i];
        maxY = i ? std::max(maxY, geometry_.yCorners[i]) : geometry_.yCorners[i];
    }
    geometry_.extent = {static_cast<int32_t>(std::floor(minY)), static_cast<int32_t>(std::floor(minX)),
                        static_cast<int32_t>(std::ceil(maxY)), static_cast<int32_t>(std::ceil(maxX))};
    geometry_.empty = painter_.glyphs().empty() && painter_.rules().empty();
    return true;
}

void LatexLabel::draw(cairo_t* cr, double x, double y, const Rgba* colour) {
    cairo_save(cr);
    if (colour) cairo_set_source_rgba(cr, colour->red, colour->green, colour->blue, colour->alpha);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -degreesToRadians(request_.angle));
    cairo_translate(cr, dx_, dy_);
    painter_.paint(cr, refH_, refV_, scale_);
    cairo_restore(cr);
}

}  // namespace qvrender
