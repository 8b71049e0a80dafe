#pragma once
// Alignment of the text block at the anchor and the three geometric
// operations built on it: the extent rectangle, the rotated box corners and
// the drawing package.

#include <cstdint>

#include "qvtex/TexArithmetic.hh"
#include "qvtex/TexLayout.hh"
#include "qvtex/TexLines.hh"
#include "qvtex/TexPackage.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexRuns.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

// A rotated extent reaches this far beyond each corner of the box (already
// grown by a margin of 1): bottom-left, bottom-right, top-right, top-left.
constexpr int kTexExtentCornerPad[4] = {3, 3, 2, 1};

template <class C, class S>
class TexGeometry {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Font = FontInfoTemplate<C, S>;
    using Package = TexPackageTemplate<C, S>;

    TexGeometry(TexPassMode& pass, TexLines<C, S>& lines, TexRuns<C, S>& runs, TexPackageBuilder<C, S>& package,
                TexLayout<C, S>& layout)
        : pass_(pass), lines_(lines), runs_(runs), package_(package), layout_(layout) {}
    TexGeometry(const TexGeometry&) = delete;
    TexGeometry& operator=(const TexGeometry&) = delete;

    void getExtent(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                   TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle, TexRect* rect);
    void getRotatedBox(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                       TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle,
                       double margin, double* xCorners, double* yCorners);
    int createPackage(const C* const* strings, int count, bool interpret, Metrics* metrics, const Font* font,
                      TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle,
                      const TexReal_point3* anchor, Package** package, TexRect* extent = nullptr);

  private:
    // Measuring pass and block offset of the first baseline from the anchor.
    int32_t alignmentPass(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                          TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, int32_t* dx,
                          int32_t* dy);
    void boxCorners(int32_t dx, int32_t dy, double angle, double margin, double* xs, double* ys) const;
    // getExtent's answer for the block the last alignment pass measured.
    void extentOf(int32_t dx, int32_t dy, double angle, TexRect* rect) const;

    TexPassMode& pass_;
    TexLines<C, S>& lines_;
    TexRuns<C, S>& runs_;
    TexPackageBuilder<C, S>& package_;
    TexLayout<C, S>& layout_;
};

}  // namespace qvtex
