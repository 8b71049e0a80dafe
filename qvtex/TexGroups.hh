#pragma once
// Group records and the stack of open groups: the first five records live in
// the stack, deeper ones are allocated while open. Where a group starts and
// what it hands back to its parent when it closes.

#include <cstdint>

#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

enum TexGroupKind : int32_t {
    TexGroupSubscript = 0,
    TexGroupSuperscript = 1,
    TexGroupPlain = 2,  // brace groups, the outermost group, the group around a symbol
};

constexpr int kTexFontNameChars = 80;  // font names, without terminator
constexpr int kTexInlineGroups = 5;    // group records held inside the stack

// One open group. The stack owns the record and its link; the stages that
// lay out text write its positions, font and colour.
template <class C>
struct TexGroup {
    int32_t braced = 0;  // 1: ends at "}"; 0: a script waiting for its one token
    int32_t scriptLevel = 0;
    int32_t subscriptX = 0;
    int32_t superscriptX = 0;
    int32_t penX = 0;
    int32_t subscriptBaseline = 0;
    int32_t superscriptBaseline = 0;
    int32_t baseline = 0;
    C fontName[kTexFontNameChars + 1] = {};
    double pointSize = 0.0;
    TexFontAngleType angle = TexFontAngleNormal;
    TexFontWeightType weight = TexFontWeightNormal;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    bool hasColor = false;
    TexGroupKind kind = TexGroupPlain;
    TexGroup* parent = nullptr;
};

template <class C, class S>
class TexGroupStack {
  public:
    using Group = TexGroup<C>;
    using Metrics = AbstractFontMetricsTemplate<C, S>;

    explicit TexGroupStack(const TexPassMode& pass) : pass_(pass) {}
    ~TexGroupStack();
    TexGroupStack(const TexGroupStack&) = delete;
    TexGroupStack& operator=(const TexGroupStack&) = delete;

    // Opens a group inside the current one and makes it current. It takes the
    // parent's colour (the outermost group none); outside validation also the
    // parent's font and script level, and starts where its kind starts in the
    // parent. Allocates only from the sixth level on; metrics is unused while
    // validating or for the outermost group.
    void open(Metrics* metrics, int32_t braced, TexGroupKind kind);
    // Closes the current group, which must exist; outside validation its pen
    // goes back to the parent.
    void close();
    // Frees every open group without handing anything back.
    void clear();

    Group* current() const { return current_; }  // null when none is open
    int32_t depth() const { return depth_; }
    // The records held inside the stack, for the first five levels.
    const Group* inlineRecord(int level) const { return &records_[level]; }

    // Puts the group's pen and both script pens at x on baseline, and its
    // script baselines half of trunc(pixels per point * pointSize) below and
    // above it.
    static void placeAt(Metrics* metrics, Group& group, int32_t x, int32_t baseline, double pointSize);

  private:
    static void placeOpened(Metrics* metrics, Group& group, const Group& parent);
    static void returnClosed(const Group& group, Group& parent);

    const TexPassMode& pass_;
    Group records_[kTexInlineGroups];
    int32_t depth_ = 0;
    Group* current_ = nullptr;
};

// Defined here: every group a label opens goes through them.
template <class C, class S>
inline void TexGroupStack<C, S>::open(Metrics* metrics, int32_t braced, TexGroupKind kind) {
    Group* group = depth_ < kTexInlineGroups ? &records_[depth_] : new Group();
    Group* parent = current_;
    group->parent = parent;
    ++depth_;
    group->braced = braced;
    group->kind = kind;
    group->scriptLevel = 0;
    if (parent != nullptr) {
        group->red = parent->red;
        group->green = parent->green;
        group->blue = parent->blue;
        group->hasColor = parent->hasColor;
    } else {
        // The outermost group has no colour; clear the record's old values too,
        // so nodes without colour carry zeros rather than a previous call's.
        group->red = group->green = group->blue = 0.0;
        group->hasColor = false;
    }
    if (parent != nullptr && !pass_.validating) {
        placeOpened(metrics, *group, *parent);
        TexCharTraits<C>::copy(group->fontName, parent->fontName);
        group->pointSize = parent->pointSize;
        group->weight = parent->weight;
        group->angle = parent->angle;
        group->scriptLevel = parent->scriptLevel;
    }
    current_ = group;
}

template <class C, class S>
inline void TexGroupStack<C, S>::close() {
    Group* group = current_;
    current_ = group->parent;
    if (!pass_.validating && current_ != nullptr) returnClosed(*group, *current_);
    if (depth_ > kTexInlineGroups) delete group;
    --depth_;
}

}  // namespace qvtex
