/*
 * Places a laid-out text block against its anchor and answers with its bounding rectangle, its
 * four corners or a drawing package. Each public operation first runs a measuring layout pass,
 * which leaves the block's size in lines_ and yields the offset dx, dy. The const helpers only
 * read lines_, so they must run after that pass. createPackage then runs the layout a second time
 * to produce nodes, relying on the line widths and baselines recorded by the first.
 */
#include "qvtex/TexGeometry.hh"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "qvtex/TexArithmetic.hh"

namespace qvtex {

// Inline: the three operations each begin with it.
template <class C, class S>
inline int32_t TexGeometry<C, S>::alignmentPass(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                                const Font* font, TexTextHorzAlign horzAlign,
                                                TexTextVertAlign vertAlign, bool* fallback, int32_t* dx, int32_t* dy) {
    // Layout falls back to plain text instead of failing, so a null metrics or font is what makes
    // this pass return -1.
    if (metrics == nullptr || font == nullptr) return -1;
    pass_.measuring = true;
    lines_.clearExtents();
    if (layout_.layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback) == -1) return -1;

    // Offsets are worked out in 64 bits and clamped, so extreme metrics give
    // an offset of the right sign instead of a wrapped one.
    const int64_t width = lines_.blockWidth();
    const int64_t height = lines_.blockHeight();
    const int64_t top = lines_.firstLineTop();
    const int64_t capTop = lines_.capTop();
    int64_t x;
    // An odd width rounds away from the anchor: width 101 gives x = -51, width 100 gives -50.
    // TexLines::startLine rounds each centred line the same way, so the two roundings cancel.
    switch (horzAlign) {
        case TexHorzAlignCenter:
            x = -((width + 1) / 2);
            break;
        case TexHorzAlignRight:
            x = -width;
            break;
        default:
            x = 0;
            break;
    }
    int64_t y;
    // y grows downwards and top is normally negative, being measured from the first baseline. With
    // top = -12 and height = 30, Top gives 12, Middle 12 - 15 = -3 and Bottom -18.
    switch (vertAlign) {
        case TexVertAlignTop:
            y = -top;
            break;
        case TexVertAlignCap:
            y = -capTop;
            break;
        case TexVertAlignMiddle:
            y = -top - height / 2;
            break;
        case TexVertAlignBottom:
            y = -(top + height);
            break;
        default:  // baseline, and values outside the table
            y = 0;
            break;
    }
    *dx = clampToInt32(x);
    *dy = clampToInt32(y);
    return 0;
}

template <class C, class S>
void TexGeometry<C, S>::boxCorners(int32_t dx, int32_t dy, double angle, double margin, double* xs, double* ys) const {
    // A rotated box without a margin still grows by 1 on each side; kTexExtentCornerPad counts on
    // that.
    const double m = (angle != 0.0 && margin == 0.0) ? 1.0 : margin;
    const double left = static_cast<double>(dx) - m;
    const double right = static_cast<double>(dx) + static_cast<double>(lines_.blockWidth()) + m;
    const double top = static_cast<double>(dy) + static_cast<double>(lines_.firstLineTop()) - m;
    const double bottom = static_cast<double>(dy) + static_cast<double>(lines_.firstLineTop()) +
                          static_cast<double>(lines_.blockHeight()) + m;
    // The order is bottom-left, bottom-right, top-right, top-left; extentOf pairs its pads with
    // the corners by this index.
    const double px[4] = {left, right, right, left};
    const double py[4] = {bottom, bottom, top, top};
    // Unrotated corners are returned unrounded, so a fractional margin survives. The test is
    // exact: 360 degrees takes the rotated path, with its extra margin and rounding.
    if (angle == 0.0) {
        for (int i = 0; i < 4; ++i) {
            xs[i] = px[i];
            ys[i] = py[i];
        }
        return;
    }
    const double r = angle * kTexPi / 180.0;
    const double s = static_cast<float>(std::sin(r));
    const double c = static_cast<float>(std::cos(r));
    // With y downwards this turns counter-clockwise on screen: at 90 degrees the point (10, 0)
    // goes to (0, -10).
    for (int i = 0; i < 4; ++i) {
        xs[i] = std::round(c * px[i] + s * py[i]);
        ys[i] = std::round(c * py[i] - s * px[i]);
    }
}

template <class C, class S>
void TexGeometry<C, S>::getExtent(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                  const Font* font, TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                  bool* fallback, double angle, TexRect* rect) {
    // NaN or an infinite angle is treated as unrotated, since sin and cos would turn every corner
    // into NaN.
    if (!std::isfinite(angle)) angle = 0.0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (alignmentPass(metrics, strings, count, interpret, font, horzAlign, vertAlign, fallback, &dx, &dy) == -1) {
        rect->top = rect->left = rect->bottom = rect->right = -1;
        return;
    }
    extentOf(dx, dy, angle, rect);
}

template <class C, class S>
void TexGeometry<C, S>::extentOf(int32_t dx, int32_t dy, double angle, TexRect* rect) const {
    if (angle == 0.0) {
        const int64_t top = static_cast<int64_t>(dy) + lines_.firstLineTop();
        rect->top = clampToInt32(top);
        rect->left = dx;
        rect->bottom = clampToInt32(top + lines_.blockHeight());
        rect->right = clampToInt32(static_cast<int64_t>(dx) + lines_.blockWidth());
        return;
    }
    double xs[4];
    double ys[4];
    // At 90 degrees with dx = dy = 0, width 20, top -10 and height 14, the corners become (5, 1),
    // (5, -21), (-11, -21) and (-11, 1). After the pads 3, 3, 2, 1 the result is left -13, top
    // -24, right 8, bottom 4.
    boxCorners(dx, dy, angle, 0.0, xs, ys);
    int64_t left = std::numeric_limits<int64_t>::max();
    int64_t right = std::numeric_limits<int64_t>::min();
    int64_t top = std::numeric_limits<int64_t>::max();
    int64_t bottom = std::numeric_limits<int64_t>::min();
    for (int i = 0; i < 4; ++i) {
        // The corners are cut to 32 bits but held in 64, so adding or subtracting the pad cannot
        // overflow.
        const int64_t x = truncToInt32(xs[i]);
        const int64_t y = truncToInt32(ys[i]);
        const int pad = kTexExtentCornerPad[i];
        left = std::min(left, x - pad);
        right = std::max(right, x + pad);
        top = std::min(top, y - pad);
        bottom = std::max(bottom, y + pad);
    }
    rect->top = clampToInt32(top);
    rect->left = clampToInt32(left);
    rect->bottom = clampToInt32(bottom);
    rect->right = clampToInt32(right);
}

template <class C, class S>
void TexGeometry<C, S>::getRotatedBox(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                      const Font* font, TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                      bool* fallback, double angle, double margin, double* xCorners, double* yCorners) {
    if (!std::isfinite(angle)) angle = 0.0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (alignmentPass(metrics, strings, count, interpret, font, horzAlign, vertAlign, fallback, &dx, &dy) == -1) {
        // A failure is reported as -1 in all eight coordinates, as there is no status to return.
        for (int i = 0; i < 4; ++i) xCorners[i] = yCorners[i] = -1.0;
        return;
    }
    boxCorners(dx, dy, angle, margin, xCorners, yCorners);
}

template <class C, class S>
int TexGeometry<C, S>::createPackage(const C* const* strings, int count, bool interpret, Metrics* metrics,
                                     const Font* font, TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                     bool* fallback, double angle, const TexReal_point3* anchor, Package** package,
                                     TexRect* extent) {
    runs_.discardPending();
    *package = nullptr;
    // Set before the first early return, so each failure leaves a null package and an extent of
    // -1.
    if (extent != nullptr) extent->top = extent->left = extent->bottom = extent->right = -1;
    if (anchor == nullptr) return -1;
    if (!std::isfinite(angle)) angle = 0.0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (alignmentPass(metrics, strings, count, interpret, font, horzAlign, vertAlign, fallback, &dx, &dy) == -1) {
        return -1;
    }
    // The block as the alignment pass measured it; the building pass does
    // not change it.
    if (extent != nullptr) extentOf(dx, dy, angle, extent);
    // Must come between the passes: it needs the measured offset, and the building pass appends
    // its nodes to the package.
    package_.start(angle, *anchor, dx, dy);
    pass_.measuring = false;
    // If measuring fell back to plain text, *fallback is now true and this pass builds plain text
    // too, matching the recorded widths.
    const int32_t status = layout_.layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback);
    *package = package_.take();
    return status;
}

// The member templates are defined in this file, so another character type needs its own line here
// to link.
template class TexGeometry<char, std::string>;
template class TexGeometry<char16_t, std::u16string>;

}  // namespace qvtex
