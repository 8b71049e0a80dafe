#pragma once
// The TeX-markup text engine: validates, measures and lays out label strings
// written in a subset of TeX (Greek letters and symbols, ^ and _ scripts,
// {groups}, \bf \it \rm \sl \fontname{..} \fontsize{..} \color{..}, \newline).
//
// In every operation `strings` is an array of `count` zero-terminated lines of
// one label. A null entry is taken as an empty line; a count below 1 is an
// empty label, measured as an empty block at the anchor. Markup that cannot be
// interpreted never makes an operation fail: the engine warns through the
// warner, sets *fallback and lays the label out as plain text. The geometric
// operations fail only without a metrics object or base font (or anchor); a
// null `fallback` is taken as a flag that starts false. A non-finite angle is
// taken as 0.

#include <string>

#include "qvgraphics_export.h"
#include "qvtex/TexTypes.h"

namespace qvtex {

template <class C, class S>
class TexParserState;

template <class C, class S>
class QVTexParserTemplate {
  public:
    // The parser keeps strUtil and warner (not owned; the caller keeps them
    // alive for the parser's life). useTexFonts true draws symbols from the TeX
    // fonts; false draws them in "Symbol" (narrow) or as Unicode characters in
    // the current font (wide).
    QVTexParserTemplate(TexStrUtilTemplate<C, S>* strUtil, WarnerTemplate<C>* warner, bool useTexFonts);
    // Frees the engine state; packages already handed out stay valid.
    virtual ~QVTexParserTemplate();
    QVTexParserTemplate(const QVTexParserTemplate&) = delete;
    QVTexParserTemplate& operator=(const QVTexParserTemplate&) = delete;

    // Checks the markup of all lines taken together without measuring anything
    // (no metrics needed). Returns 0 when well-formed, -1 otherwise; undefined
    // commands and bad arguments are also reported through the warner.
    int ValidateStrings(const C* const* strings, int count);

    // Axis-parallel extent of the label relative to the anchor (0, 0), in device
    // units; widened around the rotated box when angle is not 0. `interpret`
    // false, or *fallback true on entry, lays the lines out as plain text.
    // Writes -1 into all four fields on failure.
    void GetQVTexExtent(AbstractFontMetricsTemplate<C, S>* metrics, const C* const* strings, int count, bool interpret,
                        const FontInfoTemplate<C, S>* font, TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                        bool* fallback, double angle, TexRect* rect);

    // The four corners (bottom-left, bottom-right, top-right, top-left) of the
    // label's box, grown by margin and rotated by angle degrees counter-clockwise
    // about the anchor (0, 0). A zero margin becomes 1 when angle is not 0.
    // Writes -1.0 into all eight values on failure.
    void GetQVTexRotatedBoundingRectangle(AbstractFontMetricsTemplate<C, S>* metrics, const C* const* strings,
                                          int count, bool interpret, const FontInfoTemplate<C, S>* font,
                                          TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback,
                                          double angle, double margin, double* xCorners, double* yCorners);

    // Lays the label out at `anchor` (x and y read) rotated by angle degrees and
    // stores in *package a list of runs to draw in order (null when nothing is
    // drawn). The caller owns the list and frees it with DestroyQVTexPackage.
    // Returns -1 on failure (no package), otherwise 0 or 1 (1: the last plain
    // line produced a node).
    int CreateQVTexPackageForDrawing(const C* const* strings, int count, bool interpret,
                                     AbstractFontMetricsTemplate<C, S>* metrics, const FontInfoTemplate<C, S>* font,
                                     TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback,
                                     double angle, const TexReal_point3* anchor, TexPackageTemplate<C, S>** package);

    // CreateQVTexPackageForDrawing that also stores in *extent what
    // GetQVTexExtent answers for the same arguments, from the same measuring
    // pass: a caller that needs both lays the label out twice instead of
    // three times. extent may be null; -1 in all four fields on failure.
    int CreateQVTexPackageAndExtent(const C* const* strings, int count, bool interpret,
                                    AbstractFontMetricsTemplate<C, S>* metrics, const FontInfoTemplate<C, S>* font,
                                    TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback,
                                    double angle, const TexReal_point3* anchor, TexPackageTemplate<C, S>** package,
                                    TexRect* extent);

    // Frees every node of a package from this instantiation, their fonts and the
    // texts they own; never touches texts that point into the caller's strings.
    // Null does nothing.
    void DestroyQVTexPackage(TexPackageTemplate<C, S>* package);

    // \fontsize{N} sets hintMultiplier * N points (default multiplier 1).
    void SetHintMultiplier(int multiplier);
    // True measures each run whole in the markup measuring pass; false (the
    // default) measures character by character.
    void SetMeasureWholeWords(bool wholeWords);

    // Not meant for callers: replace the stored utility and warner.
    void setStrUtil(TexStrUtilTemplate<C, S>* strUtil);
    void setWarner(WarnerTemplate<C>* warner);

  private:
    TexParserState<C, S>* state;
};

extern template class QVGRAPHICS_EXPORT QVTexParserTemplate<char, std::string>;
extern template class QVGRAPHICS_EXPORT QVTexParserTemplate<char16_t, std::u16string>;

using QVTexParser = QVTexParserTemplate<char, std::string>;
using QVTexParserW = QVTexParserTemplate<char16_t, std::u16string>;

}  // namespace qvtex
