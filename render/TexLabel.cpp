#include "render/TexLabel.hh"

#include "host/utf16.h"
#include "render/CairoPackagePainter.hh"
#include "render/LabelFailure.hh"

namespace qvrender {
namespace {

std::string engineText(const std::string& utf8, FontSystem& fonts, char) {
    return fonts.decoder.fromUtf16(host::utf8ToUtf16(utf8));
}

std::u16string engineText(const std::string& utf8, FontSystem&, char16_t) { return host::utf8ToUtf16(utf8); }

}  // namespace

template <class C, class S>
TexLabel<C, S>::TexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> shared)
    : LabelBody(std::move(shared)),
      request_(request),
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

template <class C, class S>
bool TexLabel<C, S>::measure(LayoutError& error) {
    const int count = static_cast<int>(pointers_.size());
    // The first pass warns about bad markup and sets the fallback flag; the
    // later ones then lay out plain text without warning again.
    parser_.GetQVTexExtent(&metrics_, pointers_.data(), count, request_.interpret, &baseFont_, request_.halign,
                           request_.valign, &fallback_, request_.angle, &geometry_.extent);
    const qvtex::TexRect& r = geometry_.extent;
    if (r.top == -1 && r.left == -1 && r.bottom == -1 && r.right == -1) {
        measuring_ = false;
        error = layoutError(LayoutErrorKind::NoLayout, kMarkupNotLaidOut);
        return false;
    }
    parser_.GetQVTexRotatedBoundingRectangle(&metrics_, pointers_.data(), count, request_.interpret, &baseFont_,
                                             request_.halign, request_.valign, &fallback_, request_.angle, 0.0,
                                             geometry_.xCorners, geometry_.yCorners);
    geometry_.fallback = fallback_;
    bool anyText = false;
    for (const S& line : lines_) anyText = anyText || !line.empty();
    geometry_.empty = !anyText;
    measuring_ = false;
    return true;
}

template <class C, class S>
void TexLabel<C, S>::draw(cairo_t* cr, double x, double y, const Rgba* colour) {
    const qvtex::TexReal_point3 anchor{x, y, 0.0};
    qvtex::TexPackageTemplate<C, S>* package = nullptr;
    const int status = parser_.CreateQVTexPackageForDrawing(
        pointers_.data(), static_cast<int>(pointers_.size()), request_.interpret, &metrics_, &baseFont_,
        request_.halign, request_.valign, &fallback_, request_.angle, &anchor, &package);
    if (status < 0) return;
    paintPackage(cr, package, request_.angle, colour, metrics_, fonts_);
    parser_.DestroyQVTexPackage(package);
}

template class TexLabel<char, std::string>;
template class TexLabel<char16_t, std::u16string>;

}  // namespace qvrender
