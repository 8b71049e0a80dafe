/*
 * Collects characters into runs and either measures them into the line's extents or appends them
 * as nodes, depending on the pass. Font changes only set a flag; selectFont passes the current
 * group's font to the metrics when the next character arrives. Both paths end in advancePen, so a
 * run is placed or measured at the old pen before the pen moves.
 */
#include "qvtex/TexRuns.hh"

#include <algorithm>
#include <cmath>
#include <string>

#include "qvtex/TexArithmetic.hh"

namespace qvtex {

template <class C, class S>
TexRuns<C, S>::TexRuns(const TexSettings<C, S>& settings, const TexPassMode& pass, TexGroupStack<C, S>& groups,
                       TexLines<C, S>& lines, TexPackageBuilder<C, S>& package)
    : settings_(settings), pass_(pass), groups_(groups), lines_(lines), package_(package) {
    widthText_.reserve(kTexPendingChars + 1);
}

template <class C, class S>
void TexRuns<C, S>::beginPass() {
    // Forces a setFont before the first character of the pass, whatever font the metrics held
    // before.
    fontChanged_ = 1;
    passFontInfo_.reset();
    fontInfo_ = &passFontInfo_;
}

template <class C, class S>
void TexRuns<C, S>::abandon() {
    pendingCount_ = 0;
    // A symbol resets its depth only after its flush, which an exception skips; a leftover depth
    // would distort later text.
    glyphDepth_ = 0;
    fontInfo_ = nullptr;
}

template <class C, class S>
void TexRuns<C, S>::selectFont(Metrics* metrics) {
    fontChanged_ = 0;
    const TexGroup<C>& group = *groups_.current();
    passFontInfo_.setSize(group.pointSize);
    passFontInfo_.assignName(group.fontName);
    passFontInfo_.setWeight(group.weight);
    passFontInfo_.setAngle(group.angle);
    metrics->setFont(fontInfo_);
}

template <class C, class S>
void TexRuns<C, S>::flushRun(Metrics* metrics) {
    if (pendingCount_ == 0 || pass_.validating) return;
    // There is room for the terminator: addChar flushes above 124 units and adds at most 4, so the
    // count never exceeds 128, the last index.
    pending_[pendingCount_] = 0;
    if (pass_.measuring) {
        measureRun(metrics, pending_, pendingCount_);
    } else {
        package_.append(*groups_.current(), TexPackageBuilder<C, S>::copyText(pending_), true);
        advancePen(stringWidth(metrics, pending_, pendingCount_));
    }
    pendingCount_ = 0;
}

template <class C, class S>
void TexRuns<C, S>::advancePen(int32_t width) {
    TexGroup<C>& group = *groups_.current();
    group.penX = wrapAdd(group.penX, width);
    // The script pens keep the furthest point reached: a pen moving from 30 to 42 lifts a script
    // pen at 40 to 42 but leaves one at 50.
    group.subscriptX = std::max(group.subscriptX, group.penX);
    group.superscriptX = std::max(group.superscriptX, group.penX);
}

template <class C, class S>
void TexRuns<C, S>::measureRun(Metrics* metrics, const C* text, int32_t length) {
    const int32_t w = stringWidth(metrics, text, length);
    const int32_t a = metrics->getAscent();
    int32_t d;
    int32_t c;
    int32_t l;
    if (glyphDepth_ > 0) {
        // For depth 512 and ascent 16 this is ceil(0.25 * 16 / 0.7998) = ceil(5.001) = 6, and the
        // spacing below becomes 6 + 16 = 22.
        d = truncToInt32(std::ceil(glyphDepth_ * kTexDepthUnit * a / kTexAscentShare));
        c = a;
        l = wrapAdd(d, a);
    } else {
        d = metrics->getDescent();
        c = texCapHeight(metrics);
        l = metrics->getLineSpacing();
    }
    const TexGroup<C>& group = *groups_.current();
    lines_.includeRun(metrics, group.penX, group.baseline, w, a, c, d, l);
    advancePen(w);
}

template <class C, class S>
int32_t TexRuns<C, S>::stringWidth(Metrics* metrics, const C* text, int32_t length) {
    // clear and append: the text never lies inside the buffer, so the
    // aliasing checks of assign are not needed on this per-character path.
    widthText_.clear();
    widthText_.append(text, static_cast<size_t>(length));
    return metrics->getStringWidth(widthText_);
}

template <class C, class S>
void TexRuns<C, S>::setGroupFontName(const C* name, int32_t limit) {
    if (pass_.validating) return;
    TexGroup<C>& group = *groups_.current();
    if (Traits::compare(name, group.fontName) == 0) return;
    Traits::copyN(group.fontName, name, std::min<int32_t>(limit, kTexFontNameChars + 1));
    // Ends a name that was cut at the limit.
    group.fontName[kTexFontNameChars] = 0;
    fontChanged_ = 1;
}

template <class C, class S>
void TexRuns<C, S>::scriptStep() {
    TexGroup<C>& group = *groups_.current();
    const int32_t level = group.scriptLevel;
    group.scriptLevel = wrapAdd(level, 1);
    // Tests the level before the increment, so levels 0, 1 and 2 shrink: 10 gives 8, 6.4 and 5.12,
    // and a fourth script stays at 5.12. The level is counted even while validating.
    if (level >= kTexShrinkingScriptLevels) return;
    if (pass_.validating) return;
    const double size = (group.pointSize * 4.0) / 5.0;
    if (size != group.pointSize) {
        group.pointSize = size;
        fontChanged_ = 1;
    }
}

template class TexRuns<char, std::string>;
template class TexRuns<char16_t, std::u16string>;

}  // namespace qvtex
