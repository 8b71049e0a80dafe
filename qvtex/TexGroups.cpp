/*
 * Manages how nested groups pass positions to one another and are freed. A group opens at the pen
 * its kind uses in the parent, and on closing returns its final pen to that parent, while
 * baselines stay with their own group.
 */
#include "qvtex/TexGroups.hh"

#include <algorithm>
#include <string>

#include "qvtex/TexArithmetic.hh"
#include "qvtex/TexCharTraits.hh"

namespace qvtex {

template <class C, class S>
TexGroupStack<C, S>::~TexGroupStack() {
    clear();
}

template <class C, class S>
void TexGroupStack<C, S>::clear() {
    while (current_ != nullptr) {
        Group* group = current_;
        current_ = group->parent;
        // depth_ still counts this group, so a value above the inline limit means it came from
        // new. Decrementing first would leak the sixth group.
        if (depth_ > kTexInlineGroups) delete group;
        --depth_;
    }
    depth_ = 0;
}

template <class C, class S>
void TexGroupStack<C, S>::placeAt(Metrics* metrics, Group& group, int32_t x, int32_t baseline, double pointSize) {
    group.penX = group.subscriptX = group.superscriptX = x;
    group.baseline = baseline;
    // At 1.25 pixels per point and size 12, h is 15 / 2 = 7; baseline 100 gives scripts at 107 and
    // 93.
    const int32_t h = truncToInt32(metrics->getPixelsPerPoint() * pointSize) / 2;
    group.subscriptBaseline = wrapAdd(baseline, h);
    group.superscriptBaseline = wrapSub(baseline, h);
}

// Uses the parent's size because open() copies the font into the group only afterwards.
template <class C, class S>
void TexGroupStack<C, S>::placeOpened(Metrics* metrics, Group& group, const Group& parent) {
    switch (group.kind) {
        case TexGroupSubscript:
            placeAt(metrics, group, parent.subscriptX, parent.subscriptBaseline, parent.pointSize);
            break;
        case TexGroupSuperscript:
            placeAt(metrics, group, parent.superscriptX, parent.superscriptBaseline, parent.pointSize);
            break;
        default:
            placeAt(metrics, group, parent.penX, parent.baseline, parent.pointSize);
            break;
    }
}

template <class C, class S>
void TexGroupStack<C, S>::returnClosed(const Group& group, Group& parent) {
    switch (group.kind) {
        case TexGroupSubscript:
            parent.subscriptX = group.penX;
            break;
        case TexGroupSuperscript:
            parent.superscriptX = group.penX;
            break;
        default:
            parent.subscriptX = group.penX;
            parent.superscriptX = group.penX;
            break;
    }
    // Stacked scripts advance the pen to the longer one: a subscript ending at 58 and a
    // superscript at 56 leave penX at 58.
    parent.penX = std::max(parent.penX, group.penX);
}

template class TexGroupStack<char, std::string>;
template class TexGroupStack<char16_t, std::u16string>;

}  // namespace qvtex
