#pragma once
// Multi-line layout: the line tables and block results of a measuring pass,
// the extents of the line being measured, each line's aligned start in the
// building pass, and the step of a line break inside a line.

#include <cstdint>
#include <memory>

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
int32_t texCapHeight(AbstractFontMetricsTemplate<C, S>* metrics);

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
    void includeRun(Metrics* metrics, int32_t penX, int32_t baseline, int32_t w, int32_t ascent, int32_t cap,
                    int32_t descent, int32_t spacing);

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

}  // namespace qvtex
