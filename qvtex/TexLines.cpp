#include "qvtex/TexLines.hh"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

template <class C, class S>
void TexParserState<C, S>::chooseLineTables(int count) {
    heapLineTables.reset();
    lineTableCount = count;
    if (count <= kTexInlineLines) {
        lineWidths = inlineLineWidths;
        lineHeights = inlineLineHeights;
        lineBaselines = inlineLineBaselines;
    } else {
        const size_t n = static_cast<size_t>(count);
        heapLineTables.reset(new int32_t[3 * n]());
        lineWidths = heapLineTables.get();
        lineHeights = lineWidths + n;
        lineBaselines = lineHeights + n;
    }
}

template <class C, class S>
int32_t TexParserState<C, S>::lineWidthAt(int line) const {
    return (lineWidths != nullptr && line >= 0 && line < lineTableCount) ? lineWidths[line] : 0;
}

template <class C, class S>
int32_t TexParserState<C, S>::lineBaselineAt(int line) const {
    return (lineBaselines != nullptr && line >= 0 && line < lineTableCount) ? lineBaselines[line] : 0;
}

template <class C, class S>
void TexParserState<C, S>::measurePlainLines(Metrics* metrics, const C* const* strings, int count) {
    chooseLineTables(count);
    blockHeight = 0;
    lineBottom = metrics->getDescent();
    lineWidth = 0;
    lineSpacing = metrics->getLineSpacing();
    lineTop = wrapSub(0, metrics->getAscent());
    firstLineTop = lineTop;
    // The greatest width as measured, negative answers included.
    int32_t widest = std::numeric_limits<int32_t>::min();
    for (int i = 0; i < count; ++i) {
        // The line exactly as passed: no prepareText, markup measured as text.
        static const C kEmptyLine[1] = {};
        const C* line = strings[i] != nullptr ? strings[i] : kEmptyLine;
        const int32_t w = stringWidth(metrics, line, Traits::length(line));
        lineWidths[i] = w;
        lineHeights[i] = i == 0 ? wrapSub(lineBottom, lineTop) : lineSpacing;
        blockHeight = wrapAdd(blockHeight, lineHeights[i]);
        lineBaselines[i] = wrapSub(blockHeight, lineBottom);
        widest = std::max(widest, w);
    }
    blockWidth = lineWidth = widest;
    lineCapTop = wrapSub(0, capHeight(metrics));
}

template <class C, class S>
int32_t TexParserState<C, S>::measureMarkupLines(Metrics* metrics, const C* const* strings, int count) {
    chooseLineTables(count);
    const bool savedMeasuring = measuring;
    measuring = true;
    blockHeight = 0;
    lineTop = lineCapTop = kTexExtentStart;
    lineBottom = lineWidth = lineSpacing = 0;
    int32_t status = 0;
    int32_t maxWidth = 0;
    int32_t maxBottom = 0;
    int32_t minTop = kTexBlockMinStart;
    int32_t minCapTop = kTexBlockMinStart;
    bool first = true;

    for (int i = 0; i < count && current != nullptr; ++i) {
        applyFont(metrics);
        placeGroupAt(metrics, *current, 0, 0, current->pointSize);

        // An empty line still has the height of its font.
        lineTop = wrapSub(0, metrics->getAscent());
        lineCapTop = wrapSub(0, capHeight(metrics));
        lineBottom = metrics->getDescent();
        lineWidth = 0;
        lineSpacing = metrics->getLineSpacing();

        if (scanString(metrics, strings[i]) == -1) status = -1;

        if (first) {
            firstLineTop = lineTop;
            first = false;
        }
        lineWidths[i] = lineWidth;
        lineHeights[i] = i == 0 ? wrapSub(lineBottom, lineTop) : lineSpacing;
        blockHeight = wrapAdd(blockHeight, lineHeights[i]);
        lineBaselines[i] = wrapSub(blockHeight, lineBottom);
        maxWidth = std::max(maxWidth, lineWidth);
        maxBottom = std::max(maxBottom, lineBottom);
        minTop = std::min(minTop, lineTop);
        minCapTop = std::min(minCapTop, lineCapTop);
    }

    lineWidth = blockWidth = maxWidth;
    lineTop = minTop;
    lineCapTop = minCapTop;
    lineBottom = maxBottom;
    measuring = savedMeasuring;
    return status;
}

template <class C, class S>
void TexParserState<C, S>::startLine(Metrics* metrics, int line, TexTextHorzAlign horzAlign) {
    const int32_t w = lineWidthAt(line);
    const int32_t width = blockWidth;
    int64_t x;
    switch (horzAlign) {
        case TexHorzAlignCenter:
            x = (static_cast<int64_t>(width) + 1) / 2 - (static_cast<int64_t>(w) + 1) / 2;
            break;
        case TexHorzAlignRight:
            x = static_cast<int64_t>(width) - w;
            break;
        default:
            x = 0;
            break;
    }
    const int32_t x0 = clampToInt32(x);
    placeGroupAt(metrics, *current, x0, wrapSub(lineBaselineAt(line), lineBaselineAt(0)), current->pointSize);
    lineStartX = x0;
}

template <class C, class S>
void TexParserState<C, S>::breakLine(Metrics* metrics) {
    if (validating) return;
    // The size is taken as an unsigned 32-bit value, as a negative size wraps.
    const uint32_t t =
        static_cast<uint32_t>(static_cast<uint64_t>(truncToInt64(metrics->getPixelsPerPoint() * current->pointSize)));
    const int32_t advance = truncToInt32(t * kTexLineBreakAdvance);
    flushRun(metrics);
    current->penX = current->subscriptX = current->superscriptX = lineStartX;
    current->baseline = wrapAdd(current->baseline, advance);
    const uint32_t h = t / 2;
    current->superscriptBaseline = static_cast<int32_t>(static_cast<uint32_t>(current->baseline) - h);
    current->subscriptBaseline = static_cast<int32_t>(static_cast<uint32_t>(current->baseline) + h);
}

#define QVTEX_LINES_INSTANTIATE(C, S)                                                                                \
    template void TexParserState<C, S>::chooseLineTables(int);                                                       \
    template int32_t TexParserState<C, S>::lineWidthAt(int) const;                                                   \
    template int32_t TexParserState<C, S>::lineBaselineAt(int) const;                                                \
    template void TexParserState<C, S>::measurePlainLines(AbstractFontMetricsTemplate<C, S>*, const C* const*, int); \
    template int32_t TexParserState<C, S>::measureMarkupLines(AbstractFontMetricsTemplate<C, S>*, const C* const*,   \
                                                              int);                                                  \
    template void TexParserState<C, S>::startLine(AbstractFontMetricsTemplate<C, S>*, int, TexTextHorzAlign);        \
    template void TexParserState<C, S>::breakLine(AbstractFontMetricsTemplate<C, S>*);

QVTEX_LINES_INSTANTIATE(char, std::string)
QVTEX_LINES_INSTANTIATE(char16_t, std::u16string)

}  // namespace qvtex
