#pragma once
// Text runs: collecting characters, lazy font selection, measuring and
// building runs, and script sizes.

#include <cstdint>

#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexGroups.hh"
#include "qvtex/TexLines.hh"
#include "qvtex/TexPackage.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

constexpr int kTexPendingChars = 128;  // pending run, without terminator

// A character arriving while the pending buffer holds more than this many
// units flushes it first, so that even a four-byte character always fits the
// 128-unit buffer: single-byte text gives runs of 125.
constexpr int kTexRunFlushAbove = 124;

// TeX-glyph depth in device units: ceil(depth * kTexDepthUnit * ascent /
// kTexAscentShare), where depths are in 1/2048 em and the ascent of the TeX
// fonts is 1638/2048 em.
constexpr double kTexDepthUnit = 0.00048828125;
constexpr double kTexAscentShare = 0.7998046875;

// Scripts shrink by 4/5 on each of the first three levels only.
constexpr int kTexShrinkingScriptLevels = 3;

// The record handed to setFont during a pass. It lives in the state and keeps
// its name's storage, so selecting a font allocates nothing.
template <class C, class S>
class TexPassFontInfo : public FontInfoTemplate<C, S> {
  public:
    TexPassFontInfo() { this->name.reserve(kTexFontNameChars + 1); }
    void assignName(const C* name) { this->name.assign(name); }
    void reset() {
        this->name.clear();
        this->pointSize = 0.0;
        this->weight = TexFontWeightNormal;
        this->angle = TexFontAngleNormal;
    }
};

// Runs of the current group: measured into the line's extents in a measuring
// pass, appended as nodes in a building pass. The pass's font record and the
// text handed to getStringWidth keep their storage, so typical passes
// allocate nothing.
template <class C, class S>
class TexRuns {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Traits = TexCharTraits<C>;
    using Char = C[Traits::kCurrentCharUnits];

    TexRuns(const TexSettings<C, S>& settings, const TexPassMode& pass, TexGroupStack<C, S>& groups,
            TexLines<C, S>& lines, TexPackageBuilder<C, S>& package);
    TexRuns(const TexRuns&) = delete;
    TexRuns& operator=(const TexRuns&) = delete;

    // A layout pass hands setFont the state's font record; between passes
    // there is none, and applyFont does nothing.
    void beginPass();
    void endPass() { fontInfo_ = nullptr; }
    // Forgets the pending run and the symbol under way, after a caller's
    // object threw out of a pass.
    void abandon();
    void discardPending() { pendingCount_ = 0; }

    // The current group's font may differ from the one last handed to setFont.
    void markFontChanged() { fontChanged_ = 1; }
    int32_t fontChanged() const { return fontChanged_; }
    // Hands the current group's font to setFont if it may have changed.
    void applyFont(Metrics* metrics) {
        if (fontChanged_ && fontInfo_ != nullptr) selectFont(metrics);
    }

    // Adds one character (one unit, or a lead and a trail byte) to the run:
    // measured at once in a character-by-character measuring pass, collected
    // otherwise. Nothing while validating. Defined here, as the scanner calls
    // it for every character.
    void addChar(Metrics* metrics, const Char& ch) {
        if (pass_.validating) return;
        applyFont(metrics);
        const int32_t length = Traits::currentCharLength(ch);
        if (pass_.measuring && !settings_.measureWholeWords) {
            measureRun(metrics, ch, length);
            return;
        }
        if (pendingCount_ > kTexRunFlushAbove) flushRun(metrics);
        for (int32_t i = 0; i < length; ++i) pending_[pendingCount_++] = ch[i];
    }
    // Measures or appends the pending run and advances the group's pens.
    void flushRun(Metrics* metrics);
    // The depth of the TeX glyph being measured, 0 outside symbols.
    void setGlyphDepth(int32_t depth) { glyphDepth_ = depth; }

    // Sets the current group's font name to at most limit characters of name.
    void setGroupFontName(const C* name, int32_t limit);
    // A script opens: one level deeper, smaller on the first three levels.
    void scriptStep();

    int32_t stringWidth(Metrics* metrics, const C* text, int32_t length);

  private:
    void selectFont(Metrics* metrics);
    void measureRun(Metrics* metrics, const C* text, int32_t length);
    void advancePen(int32_t width);

    const TexSettings<C, S>& settings_;
    const TexPassMode& pass_;
    TexGroupStack<C, S>& groups_;
    TexLines<C, S>& lines_;
    TexPackageBuilder<C, S>& package_;

    int32_t fontChanged_ = 0;
    C pending_[kTexPendingChars + 1] = {};
    int32_t pendingCount_ = 0;
    int32_t glyphDepth_ = 0;
    FontInfoTemplate<C, S>* fontInfo_ = nullptr;  // only during a pass
    TexPassFontInfo<C, S> passFontInfo_;
    S widthText_;
};

}  // namespace qvtex
