/*
 * Measures the lines of a block and places them when the text is built. A measuring pass, plain or
 * markup, selects table storage, records width, height and baseline per line, and leaves the block
 * size in `lines`. startLine later reads those tables to align a line, so it needs a measuring
 * pass over the same strings before it. breakLine deals with a break inside one line: it moves the
 * current group's pens and leaves the tables alone.
 */
#include "qvtex/TexLines.hh"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

// Dropping the heap tables leaves pointers from a previous large block dangling, so all three are
// set again in either branch. Inline entries are not cleared and hold old values until a measuring
// pass overwrites them.
template <class C, class S>
void TexParserState<C, S>::chooseLineTables(int count) {
    lines.heapTables.reset();
    lines.tableCount = count;
    if (count <= kTexInlineLines) {
        lines.widths = lines.inlineWidths;
        lines.heights = lines.inlineHeights;
        lines.baselines = lines.inlineBaselines;
    } else {
        const size_t n = static_cast<size_t>(count);
        // One zeroed allocation serves the three tables: for 30 lines it has 90 entries, with
        // heights starting at 30 and baselines at 60. heapTables owns it, and the three pointers
        // only refer into it.
        lines.heapTables.reset(new int32_t[3 * n]());
        lines.widths = lines.heapTables.get();
        lines.heights = lines.widths + n;
        lines.baselines = lines.heights + n;
    }
}

template <class C, class S>
int32_t TexParserState<C, S>::lineWidthAt(int line) const {
    return (lines.widths != nullptr && line >= 0 && line < lines.tableCount) ? lines.widths[line] : 0;
}

template <class C, class S>
int32_t TexParserState<C, S>::lineBaselineAt(int line) const {
    return (lines.baselines != nullptr && line >= 0 && line < lines.tableCount) ? lines.baselines[line] : 0;
}

// The first line counts with its full height and later lines with the line spacing. Ascent 12,
// descent 4 and spacing 18 give two lines heights 16 and 18, block height 34, and baselines 12 and
// 30 below the block top.
template <class C, class S>
void TexParserState<C, S>::measurePlainLines(Metrics* metrics, const C* const* strings, int count) {
    chooseLineTables(count);
    lines.blockHeight = 0;
    currentLine.bottom = metrics->getDescent();
    currentLine.width = 0;
    currentLine.spacing = metrics->getLineSpacing();
    currentLine.top = wrapSub(0, metrics->getAscent());
    lines.firstLineTop = currentLine.top;
    // The greatest width as measured, negative answers included.
    int32_t widest = std::numeric_limits<int32_t>::min();
    for (int i = 0; i < count; ++i) {
        // The line exactly as passed: no prepareText, markup measured as text.
        static const C kEmptyLine[1] = {};
        // A null string is measured as empty text and still takes up a line.
        const C* line = strings[i] != nullptr ? strings[i] : kEmptyLine;
        const int32_t w = stringWidth(metrics, line, Traits::length(line));
        lines.widths[i] = w;
        lines.heights[i] = i == 0 ? wrapSub(currentLine.bottom, currentLine.top) : currentLine.spacing;
        lines.blockHeight = wrapAdd(lines.blockHeight, lines.heights[i]);
        lines.baselines[i] = wrapSub(lines.blockHeight, currentLine.bottom);
        widest = std::max(widest, w);
    }
    lines.blockWidth = currentLine.width = widest;
    currentLine.capTop = wrapSub(0, capHeight(metrics));
}

// Returns -1 if scanning failed for some line, but goes on measuring the remaining ones. The
// caller's measuring flag is put back before returning.
template <class C, class S>
int32_t TexParserState<C, S>::measureMarkupLines(Metrics* metrics, const C* const* strings, int count) {
    chooseLineTables(count);
    const bool savedMeasuring = pass.measuring;
    pass.measuring = true;
    lines.blockHeight = 0;
    currentLine.top = currentLine.capTop = kTexExtentStart;
    currentLine.bottom = currentLine.width = currentLine.spacing = 0;
    int32_t status = 0;
    int32_t maxWidth = 0;
    int32_t maxBottom = 0;
    int32_t minTop = kTexBlockMinStart;
    int32_t minCapTop = kTexBlockMinStart;
    bool first = true;

    // The body dereferences the current group, so the loop also ends once no group is open.
    for (int i = 0; i < count && groupStack.current != nullptr; ++i) {
        applyFont(metrics);
        // Pens go back to the origin, so where the previous line ended does not affect this line's
        // measurements.
        placeGroupAt(metrics, *groupStack.current, 0, 0, groupStack.current->pointSize);

        // An empty line still has the height of its font.
        currentLine.top = wrapSub(0, metrics->getAscent());
        currentLine.capTop = wrapSub(0, capHeight(metrics));
        currentLine.bottom = metrics->getDescent();
        currentLine.width = 0;
        currentLine.spacing = metrics->getLineSpacing();

        if (scanString(metrics, strings[i]) == -1) status = -1;

        // Read after the scan, so it reflects the first line's content and not just its starting
        // font. The alignment offsets are based on it.
        if (first) {
            lines.firstLineTop = currentLine.top;
            first = false;
        }
        lines.widths[i] = currentLine.width;
        lines.heights[i] = i == 0 ? wrapSub(currentLine.bottom, currentLine.top) : currentLine.spacing;
        lines.blockHeight = wrapAdd(lines.blockHeight, lines.heights[i]);
        lines.baselines[i] = wrapSub(lines.blockHeight, currentLine.bottom);
        maxWidth = std::max(maxWidth, currentLine.width);
        maxBottom = std::max(maxBottom, currentLine.bottom);
        minTop = std::min(minTop, currentLine.top);
        minCapTop = std::min(minCapTop, currentLine.capTop);
    }

    // currentLine now switches from the last line's extents to those of the whole block;
    // alignmentPass reads capTop from here for cap alignment.
    currentLine.width = lines.blockWidth = maxWidth;
    currentLine.top = minTop;
    currentLine.capTop = minCapTop;
    currentLine.bottom = maxBottom;
    pass.measuring = savedMeasuring;
    return status;
}

// Positions are relative to the block's left edge and first baseline; createPackage puts the
// alignment offset into the origin instead.
template <class C, class S>
void TexParserState<C, S>::startLine(Metrics* metrics, int line, TexTextHorzAlign horzAlign) {
    const int32_t w = lineWidthAt(line);
    const int32_t width = lines.blockWidth;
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
    // The tables count from the block top, so baseline 0 is subtracted: 12 and 30 become 0 and 18.
    placeGroupAt(metrics, *groupStack.current, x0, wrapSub(lineBaselineAt(line), lineBaselineAt(0)),
                 groupStack.current->pointSize);
    currentLine.startX = x0;
}

// Size 12 at one pixel per point gives t = 12, an advance of 16 (16.8 truncated), and script
// baselines 6 above and below the new baseline.
template <class C, class S>
void TexParserState<C, S>::breakLine(Metrics* metrics) {
    if (pass.validating) return;
    // The size is taken as an unsigned 32-bit value, as a negative size wraps.
    const uint32_t t = static_cast<uint32_t>(
        static_cast<uint64_t>(truncToInt64(metrics->getPixelsPerPoint() * groupStack.current->pointSize)));
    const int32_t advance = truncToInt32(t * kTexLineBreakAdvance);
    // Pending characters belong to the old line, so they are flushed before the pen moves.
    flushRun(metrics);
    // Both script pens move too; otherwise a script right after the break would start at its old
    // x.
    groupStack.current->penX = groupStack.current->subscriptX = groupStack.current->superscriptX = currentLine.startX;
    groupStack.current->baseline = wrapAdd(groupStack.current->baseline, advance);
    const uint32_t h = t / 2;
    groupStack.current->superscriptBaseline =
        static_cast<int32_t>(static_cast<uint32_t>(groupStack.current->baseline) - h);
    groupStack.current->subscriptBaseline =
        static_cast<int32_t>(static_cast<uint32_t>(groupStack.current->baseline) + h);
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
