/*
 * Keeps the measured widths and baselines of a label's lines and the size of the whole block, and
 * uses them to place each line when building. A plain or markup block is begun, filled line by
 * line and ended in the measuring pass; startLine later reads the tables back.
 */
#include "qvtex/TexLines.hh"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "qvtex/TexArithmetic.hh"

namespace qvtex {

template <class C, class S>
void TexLines<C, S>::chooseTables(int count) {
    heapTables_.reset();
    tableCount_ = count;
    if (count <= kTexInlineLines) {
        widths_ = inlineWidths_;
        heights_ = inlineHeights_;
        baselines_ = inlineBaselines_;
    } else {
        const size_t n = static_cast<size_t>(count);
        // One zeroed allocation is split in three: for 100 lines, widths start at 0, heights at
        // 100 and baselines at 200. The product is taken in size_t so that a large count does not
        // overflow int.
        heapTables_.reset(new int32_t[3 * n]());
        widths_ = heapTables_.get();
        heights_ = widths_ + n;
        baselines_ = heights_ + n;
    }
}

template <class C, class S>
int32_t TexLines<C, S>::widthAt(int line) const {
    // A line outside the measured tables counts as 0 instead of reading past them.
    return (widths_ != nullptr && line >= 0 && line < tableCount_) ? widths_[line] : 0;
}

template <class C, class S>
int32_t TexLines<C, S>::baselineAt(int line) const {
    return (baselines_ != nullptr && line >= 0 && line < tableCount_) ? baselines_[line] : 0;
}

template <class C, class S>
void TexLines<C, S>::clearExtents() {
    line_.top = line_.capTop = line_.bottom = line_.width = line_.spacing = 0;
}

template <class C, class S>
void TexLines<C, S>::clearBlock() {
    blockWidth_ = blockHeight_ = firstLineTop_ = 0;
    line_.width = line_.capTop = 0;
}

template <class C, class S>
void TexLines<C, S>::beginPlainBlock(Metrics* metrics, int count) {
    chooseTables(count);
    blockHeight_ = 0;
    line_.bottom = metrics->getDescent();
    line_.width = 0;
    line_.spacing = metrics->getLineSpacing();
    line_.top = wrapSub(0, metrics->getAscent());
    firstLineTop_ = line_.top;
    // The greatest width as measured, negative answers included.
    widest_ = std::numeric_limits<int32_t>::min();
}

template <class C, class S>
void TexLines<C, S>::endPlainBlock(Metrics* metrics) {
    // Needs at least one recorded line, or the width would still be the smallest int32_t;
    // layOutLines handles an empty label before getting here.
    blockWidth_ = line_.width = widest_;
    line_.capTop = wrapSub(0, texCapHeight(metrics));
}

template <class C, class S>
void TexLines<C, S>::beginMarkupBlock(int count) {
    chooseTables(count);
    blockHeight_ = 0;
    line_.top = line_.capTop = kTexExtentStart;
    line_.bottom = line_.width = line_.spacing = 0;
    markup_ = MarkupBlock();
}

template <class C, class S>
void TexLines<C, S>::endMarkupBlock() {
    // Replaces the last line's values with the extremes over all lines.
    line_.width = blockWidth_ = markup_.maxWidth;
    line_.top = markup_.minTop;
    line_.capTop = markup_.minCapTop;
    line_.bottom = markup_.maxBottom;
}

template <class C, class S>
void TexLines<C, S>::startLine(Metrics* metrics, Group& group, int line, TexTextHorzAlign horzAlign) {
    const int32_t w = widthAt(line);
    const int32_t width = blockWidth_;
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
    // Baselines are taken relative to the first line's, so that line sits at 0 and the anchor
    // offset stays separate.
    TexGroupStack<C, S>::placeAt(metrics, group, x0, wrapSub(baselineAt(line), baselineAt(0)), group.pointSize);
    // breakLine returns to this x, which keeps a line broken inside the markup at the same left
    // edge.
    line_.startX = x0;
}

template <class C, class S>
TexLineStep TexLines<C, S>::lineStep(Metrics* metrics, const Group& group) {
    // The size is taken as an unsigned 32-bit value, as a negative size wraps.
    const uint32_t t =
        static_cast<uint32_t>(static_cast<uint64_t>(truncToInt64(metrics->getPixelsPerPoint() * group.pointSize)));
    return TexLineStep{truncToInt32(t * kTexLineBreakAdvance), t / 2};
}

template <class C, class S>
void TexLines<C, S>::breakLine(const TexLineStep& step, Group& group) const {
    group.penX = group.subscriptX = group.superscriptX = line_.startX;
    group.baseline = wrapAdd(group.baseline, step.advance);
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined. Baseline
    // 100 with a half size of 7 gives 93 here and 107 below.
    group.superscriptBaseline = static_cast<int32_t>(static_cast<uint32_t>(group.baseline) - step.halfSize);
    group.subscriptBaseline = static_cast<int32_t>(static_cast<uint32_t>(group.baseline) + step.halfSize);
}

template class TexLines<char, std::string>;
template class TexLines<char16_t, std::u16string>;

}  // namespace qvtex
