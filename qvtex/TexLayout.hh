#pragma once
// The layout pass over all lines of a label: the outermost group in the base
// font, the measuring pass (markup or plain) or the building pass, the check
// that the groups balanced, and the warning and plain-text fallback when they
// did not.

#include <cstdint>

#include "qvtex/TexGroups.hh"
#include "qvtex/TexLines.hh"
#include "qvtex/TexPackage.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexRuns.hh"
#include "qvtex/TexScanner.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

template <class C, class S>
class TexLayout {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Font = FontInfoTemplate<C, S>;
    using Traits = TexCharTraits<C>;

    TexLayout(const TexSettings<C, S>& settings, const TexPassMode& pass, TexGroupStack<C, S>& groups,
              TexRuns<C, S>& runs, TexLines<C, S>& lines, TexPackageBuilder<C, S>& package, TexScanner<C, S>& scanner)
        : settings_(settings),
          pass_(pass),
          groups_(groups),
          runs_(runs),
          lines_(lines),
          package_(package),
          scanner_(scanner) {}
    TexLayout(const TexLayout&) = delete;
    TexLayout& operator=(const TexLayout&) = delete;

    // One measuring or building pass over all lines, with warning and plain
    // fallback; never returns -1. A building pass leaves its nodes in the
    // package builder.
    int32_t layoutStrings(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                          TexTextHorzAlign horzAlign, bool* fallback);

  private:
    // The outermost group, in the base font at the anchor, and its font
    // handed to setFont.
    void openOuterGroup(Metrics* metrics, const Font* font);
    // The lines of a pass: the status of the last line (0, 1, or -1 when a
    // scan failed).
    int32_t layOutLines(Metrics* metrics, const C* const* strings, int count, bool markup, TexTextHorzAlign horzAlign);
    int32_t measureMarkupLines(Metrics* metrics, const C* const* strings, int count);
    void measurePlainLines(Metrics* metrics, const C* const* strings, int count);
    int32_t buildLines(Metrics* metrics, const C* const* strings, int count, bool markup, TexTextHorzAlign horzAlign);
    // Closes the outermost group. True when the pass stands: the groups
    // balanced and no scan failed. Otherwise *message is what to report, null
    // when the scanner reported the failure already.
    bool closePass(Metrics* metrics, int32_t status, int32_t warningsBefore, const char** message);
    // The joined lines, cut to their first characters, with the message.
    void warnWithDetail(const char* message, const C* const* strings, int count);

    const TexSettings<C, S>& settings_;
    const TexPassMode& pass_;
    TexGroupStack<C, S>& groups_;
    TexRuns<C, S>& runs_;
    TexLines<C, S>& lines_;
    TexPackageBuilder<C, S>& package_;
    TexScanner<C, S>& scanner_;
};

}  // namespace qvtex
