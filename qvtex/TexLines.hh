#pragma once
// Multi-line layout: the line tables and block results of a measuring pass,
// the extents of the line being measured, each line's aligned start in the
// building pass, and the step of a line break inside a line.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "qvtex/TexArithmetic.hh"
#include "qvtex/TexGroups.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

// A line break inside a line moves the baseline down by 1.4 times the font
// size in device units.
constexpr double kTexLineBreakAdvance = 1.4;

// Starting values of the markup measuring pass: the line extents start
// "nothing above", the running block minima start far below any real value.
constexpr int32_t kTexExtentStart = 2147483647;
constexpr int32_t kTexBlockMinStart = 1000000000;

constexpr int kTexInlineLines = 25;  // line-table entries held inside the state

// |cap metric - descent| of the selected font, asking for the cap metric first.
template <class C, class S>
int32_t texCapHeight(AbstractFontMetricsTemplate<C, S>* metrics) {
    const int32_t cap = metrics->getCapMetric();
    return wrapAbs(wrapSub(cap, metrics->getDescent()));
}

// How far a line break inside a line moves a group, from the group's size:
// taken before the pending run is flushed, as the metrics are asked in that
// order.
struct TexLineStep {
    int32_t advance;    // down to the next baseline
    uint32_t halfSize;  // script baselines below and above it
};

template <class C, class S>
class TexLines {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Group = TexGroup<C>;

    TexLines() = default;
    TexLines(const TexLines&) = delete;
    TexLines& operator=(const TexLines&) = delete;

    // Line tables for count lines: the tables inside the state for up to 25,
    // otherwise three allocated ones.
    void chooseTables(int count);
    // Line-table entry, 0 outside the tables of the last measuring pass.
    int32_t widthAt(int line) const;
    int32_t baselineAt(int line) const;
    bool tablesAllocated() const { return heapTables_ != nullptr; }

    // Block results of the last measuring pass.
    int32_t blockWidth() const { return blockWidth_; }
    int32_t blockHeight() const { return blockHeight_; }
    int32_t firstLineTop() const { return firstLineTop_; }
    // The cap offset of the first line after a measuring pass.
    int32_t capTop() const { return line_.capTop; }

    // Before a measuring pass: every extent 0.
    void clearExtents();
    // An empty label is an empty block at the anchor, whatever was measured
    // before.
    void clearBlock();
    // A measured run of width w with its pen at penX on baseline, its ascent,
    // cap height, descent and line spacing; asks the metrics whether lines are
    // spaced tightly.
    // Defined here: it runs for every character measured.
    void includeRun(Metrics* metrics, int32_t penX, int32_t baseline, int32_t w, int32_t ascent, int32_t cap,
                    int32_t descent, int32_t spacing) {
        line_.width = std::max(line_.width, wrapAdd(penX, w));
        line_.top = std::min(line_.top, wrapSub(baseline, ascent));
        line_.capTop = std::min(line_.capTop, wrapSub(baseline, cap));
        line_.bottom = std::max(line_.bottom, wrapAdd(baseline, descent));
        if (metrics->useTightLineSpacing()) {
            line_.spacing = std::max(line_.spacing, wrapAdd(metrics->getLineSpacing(), wrapAbs(baseline)));
        } else {
            line_.spacing = std::max({line_.spacing, wrapSub(line_.bottom, line_.top), spacing});
        }
    }

    // The plain measuring pass: every line in the base font, measured whole.
    void beginPlainBlock(Metrics* metrics, int count);
    void recordPlainLine(int line, int32_t width);
    void endPlainBlock(Metrics* metrics);

    // The markup measuring pass, line by line.
    void beginMarkupBlock(int count);
    void startMarkupLine(Metrics* metrics);  // an empty line still has the height of its font
    void endMarkupLine(int line);
    void endMarkupBlock();

    // Building pass: the pen x a line break inside a line returns to.
    void resetLineStart() { line_.startX = 0; }
    // Places group at the aligned start of line, on that line's baseline
    // relative to the first.
    void startLine(Metrics* metrics, Group& group, int line, TexTextHorzAlign horzAlign);
    static TexLineStep lineStep(Metrics* metrics, const Group& group);
    // Moves group to the next baseline, back to the line's start.
    void breakLine(const TexLineStep& step, Group& group) const;

  private:
    // Extents of the line being measured. After a measuring pass capTop holds
    // the cap offset and width the block width.
    struct Extents {
        int32_t top = 0;
        int32_t capTop = 0;
        int32_t bottom = 0;
        int32_t width = 0;
        int32_t spacing = 0;
        int32_t startX = 0;
    };
    // Running results of the markup measuring pass.
    struct MarkupBlock {
        int32_t maxWidth = 0;
        int32_t maxBottom = 0;
        int32_t minTop = kTexBlockMinStart;
        int32_t minCapTop = kTexBlockMinStart;
        bool first = true;
    };

    void recordLine(int line, int32_t width);

    int32_t inlineWidths_[kTexInlineLines] = {};
    int32_t inlineHeights_[kTexInlineLines] = {};
    int32_t inlineBaselines_[kTexInlineLines] = {};
    int32_t* widths_ = nullptr;
    int32_t* heights_ = nullptr;
    int32_t* baselines_ = nullptr;
    std::unique_ptr<int32_t[]> heapTables_;
    int tableCount_ = 0;
    int32_t blockWidth_ = 0;
    int32_t blockHeight_ = 0;
    int32_t firstLineTop_ = 0;
    Extents line_;
    MarkupBlock markup_;
    int32_t widest_ = 0;  // of the plain measuring pass
};

// Defined here: they run for every line.
template <class C, class S>
inline void TexLines<C, S>::recordLine(int line, int32_t width) {
    widths_[line] = width;
    heights_[line] = line == 0 ? wrapSub(line_.bottom, line_.top) : line_.spacing;
    blockHeight_ = wrapAdd(blockHeight_, heights_[line]);
    baselines_[line] = wrapSub(blockHeight_, line_.bottom);
}

template <class C, class S>
inline void TexLines<C, S>::recordPlainLine(int line, int32_t width) {
    recordLine(line, width);
    widest_ = std::max(widest_, width);
}

template <class C, class S>
inline void TexLines<C, S>::startMarkupLine(Metrics* metrics) {
    line_.top = wrapSub(0, metrics->getAscent());
    line_.capTop = wrapSub(0, texCapHeight(metrics));
    line_.bottom = metrics->getDescent();
    line_.width = 0;
    line_.spacing = metrics->getLineSpacing();
}

template <class C, class S>
inline void TexLines<C, S>::endMarkupLine(int line) {
    if (markup_.first) {
        firstLineTop_ = line_.top;
        markup_.first = false;
    }
    recordLine(line, line_.width);
    markup_.maxWidth = std::max(markup_.maxWidth, line_.width);
    markup_.maxBottom = std::max(markup_.maxBottom, line_.bottom);
    markup_.minTop = std::min(markup_.minTop, line_.top);
    markup_.minCapTop = std::min(markup_.minCapTop, line_.capTop);
}

}  // namespace qvtex
