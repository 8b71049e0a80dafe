/*
 * Turns scanned characters into text runs: a run is either measured, which grows the extents of
 * the current line, or becomes a node placed at the pen of the current group. Characters gather in
 * one pending buffer until flushRun empties it, and a new font reaches the metrics object only
 * when applyFont finds the change flag set. Because of that delay, a run has to be flushed before
 * the group or font behind it changes. Script groups take their position from the parent when they
 * open and hand their end position back when they close.
 */
#include "qvtex/TexRuns.hh"

#include <algorithm>
#include <cmath>
#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

namespace {

// The fixed font names of symbol drawing as text of the engine's type. The
// wide engine widens them once per process into buffers of 12 units;
// function-local statics make that first use safe on any thread.
constexpr int kWideFontNameUnits = 12;

// Declared without a body, so a character type other than the two specialized below fails to
// compile.
template <class C>
struct SymbolFonts;

template <>
struct SymbolFonts<char> {
    static const char* symbol() { return kSymbolFontName; }
    static const char* serif() { return kSerifFontName; }
    // Font numbers count from 1 and the table from 0: font 3 reads index 2.
    static const char* tex(int set, int fontNumber) { return texFontNames[set][fontNumber - 1]; }
};

template <>
struct SymbolFonts<char16_t> {
    struct Name {
        explicit Name(const char* narrow) { widenBytes(units, kWideFontNameUnits, narrow); }
        char16_t units[kWideFontNameUnits];
    };
    struct TexNames {
        TexNames() {
            for (int set = 0; set < 2; ++set) {
                for (int font = 0; font < 3; ++font)
                    widenBytes(units[set][font], kWideFontNameUnits, texFontNames[set][font]);
            }
        }
        char16_t units[2][3][kWideFontNameUnits];
    };
    static const char16_t* symbol() {
        static const Name name(kSymbolFontName);
        return name.units;
    }
    static const char16_t* serif() {
        static const Name name(kSerifFontName);
        return name.units;
    }
    static const char16_t* tex(int set, int fontNumber) {
        static const TexNames names;
        return names.units[set][fontNumber - 1];
    }
};

}  // namespace

// Does nothing while run.fontInfo is null, as it is outside a layout pass; the flag then stays
// set. Several changes made since the last character cost a single setFont call, because only the
// group's final attributes are copied.
template <class C, class S>
void TexParserState<C, S>::applyFont(Metrics* metrics) {
    if (!scan.fontChanged || run.fontInfo == nullptr) return;
    scan.fontChanged = 0;
    run.passFontInfo.setSize(groupStack.current->pointSize);
    run.passFontInfo.assignName(groupStack.current->fontName);
    run.passFontInfo.setWeight(groupStack.current->weight);
    run.passFontInfo.setAngle(groupStack.current->angle);
    metrics->setFont(run.fontInfo);
}

// Selecting the font before storing the character is correct only because code that changes a font
// flushes the older run first. While measuring, a character is measured at once unless
// measureWholeWords is set; then it joins the buffer and one width is requested for the whole run.
// Validation stores nothing.
template <class C, class S>
void TexParserState<C, S>::addChar(Metrics* metrics) {
    if (pass.validating) return;
    applyFont(metrics);
    const int32_t length = Traits::currentCharLength(scan.currentChar);
    if (pass.measuring && !settings.measureWholeWords) {
        measureRun(metrics, scan.currentChar, length);
        return;
    }
    if (run.pendingCount > kTexRunFlushAbove) flushRun(metrics);
    for (int32_t i = 0; i < length; ++i) run.pending[run.pendingCount++] = scan.currentChar[i];
}

template <class C, class S>
void TexParserState<C, S>::flushRun(Metrics* metrics) {
    if (run.pendingCount == 0 || pass.validating) return;
    // copyText gets no length, so the run must end in a zero.
    run.pending[run.pendingCount] = 0;
    if (pass.measuring) {
        measureRun(metrics, run.pending, run.pendingCount);
    } else {
        // The node is appended while penX still marks the start of the run; the pen moves past the
        // text afterwards. The next run overwrites the buffer, hence the copy.
        appendNode(copyText(run.pending), true);
        const int32_t w = stringWidth(metrics, run.pending, run.pendingCount);
        groupStack.current->penX = wrapAdd(groupStack.current->penX, w);
        groupStack.current->subscriptX = std::max(groupStack.current->subscriptX, groupStack.current->penX);
        groupStack.current->superscriptX = std::max(groupStack.current->superscriptX, groupStack.current->penX);
    }
    run.pendingCount = 0;
}

// Extents are relative to the block origin, with y growing downwards. With ascent 12, descent 4
// and baseline 0, top becomes -12 and bottom 4. A subscript run on baseline 6 with ascent 10 and
// descent 3 then moves bottom to 9 but leaves top alone, since 6 - 10 is only -4.
template <class C, class S>
void TexParserState<C, S>::measureRun(Metrics* metrics, const C* text, int32_t length) {
    const int32_t w = stringWidth(metrics, text, length);
    const int32_t a = metrics->getAscent();
    int32_t d;
    int32_t c;
    int32_t l;
    if (run.glyphDepth > 0) {
        // Rounds up so that a fraction of a pixel still gets a full row. Depth 512 at ascent 16
        // gives 512 / 2048 * 16 = 4, and 4 / 0.7998 is just above 5, so the result is 6.
        d = truncToInt32(std::ceil(run.glyphDepth * kTexDepthUnit * a / kTexAscentShare));
        c = a;
        l = wrapAdd(d, a);
    } else {
        d = metrics->getDescent();
        c = capHeight(metrics);
        l = metrics->getLineSpacing();
    }
    const int32_t p = groupStack.current->penX;
    const int32_t b = groupStack.current->baseline;
    currentLine.width = std::max(currentLine.width, wrapAdd(p, w));
    currentLine.top = std::min(currentLine.top, wrapSub(b, a));
    currentLine.capTop = std::min(currentLine.capTop, wrapSub(b, c));
    currentLine.bottom = std::max(currentLine.bottom, wrapAdd(b, d));
    if (metrics->useTightLineSpacing()) {
        currentLine.spacing = std::max(currentLine.spacing, wrapAdd(metrics->getLineSpacing(), wrapAbs(b)));
    } else {
        // Reads top and bottom, so both must already include this run.
        currentLine.spacing = std::max({currentLine.spacing, wrapSub(currentLine.bottom, currentLine.top), l});
    }
    groupStack.current->penX = wrapAdd(p, w);
    groupStack.current->subscriptX = std::max(groupStack.current->subscriptX, groupStack.current->penX);
    groupStack.current->superscriptX = std::max(groupStack.current->superscriptX, groupStack.current->penX);
}

// Takes the distance between the two metrics in either order: 13 and 3 give 10, and so do 3 and
// 13.
template <class C, class S>
int32_t TexParserState<C, S>::capHeight(Metrics* metrics) {
    const int32_t cap = metrics->getCapMetric();
    return wrapAbs(wrapSub(cap, metrics->getDescent()));
}

// An equal name leaves the change flag alone and so avoids a needless font selection. Longer names
// are cut to kTexFontNameChars units, with the zero written after them in the last slot.
// Validation returns first because pushGroup does not fill in the names of nested groups then.
template <class C, class S>
void TexParserState<C, S>::setGroupFontName(const C* name, int32_t limit) {
    if (pass.validating) return;
    if (Traits::compare(name, groupStack.current->fontName) == 0) return;
    Traits::copyN(groupStack.current->fontName, name, std::min<int32_t>(limit, kTexFontNameChars + 1));
    groupStack.current->fontName[kTexFontNameChars] = 0;
    scan.fontChanged = 1;
}

// Must follow pushGroup, since it changes the group that is now current. From 10 points, nested
// scripts get 8, 6.4 and 5.12; a fourth level stays at 5.12, though the level is still counted.
template <class C, class S>
void TexParserState<C, S>::scriptStep() {
    const int32_t level = groupStack.current->scriptLevel;
    groupStack.current->scriptLevel = wrapAdd(level, 1);
    if (level >= kTexShrinkingScriptLevels) return;
    if (pass.validating) return;
    const double size = (groupStack.current->pointSize * 4.0) / 5.0;
    if (size != groupStack.current->pointSize) {
        groupStack.current->pointSize = size;
        scan.fontChanged = 1;
    }
}

// The script baselines lie half the pixel size below and above the baseline. At 1.25 pixels per
// point and 10 points, 12.5 is cut to 12 and halved, so they are 6 pixels away.
template <class C, class S>
void TexParserState<C, S>::placeGroupAt(Metrics* metrics, Group& group, int32_t x, int32_t baseline, double pointSize) {
    group.penX = group.subscriptX = group.superscriptX = x;
    group.baseline = baseline;
    const int32_t h = truncToInt32(metrics->getPixelsPerPoint() * pointSize) / 2;
    group.subscriptBaseline = wrapAdd(baseline, h);
    group.superscriptBaseline = wrapSub(baseline, h);
}

// Uses the parent's point size, because scriptStep shrinks the new group only after it has been
// placed.
template <class C, class S>
void TexParserState<C, S>::placeOpenedGroup(Metrics* metrics, Group& group, const Group& parent) {
    switch (group.kind) {
        case TexGroupSubscript:
            placeGroupAt(metrics, group, parent.subscriptX, parent.subscriptBaseline, parent.pointSize);
            break;
        case TexGroupSuperscript:
            placeGroupAt(metrics, group, parent.superscriptX, parent.superscriptBaseline, parent.pointSize);
            break;
        default:
            placeGroupAt(metrics, group, parent.penX, parent.baseline, parent.pointSize);
            break;
    }
}

// A script moves only its own column, so a subscript and a superscript can share one base. If the
// base ends at 10 and the subscript at 16, a superscript still starts at 10; ending at 14, it
// leaves the pen at 16. A plain group moves both columns to its end.
template <class C, class S>
void TexParserState<C, S>::returnClosedGroup(const Group& group, Group& parent) {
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
    parent.penX = std::max(parent.penX, group.penX);
}

// The two modes that switch fonts wrap the symbol in a temporary group, so popping it brings back
// the surrounding font.
template <class C, class S>
void TexParserState<C, S>::emitSymbol(Metrics* metrics) {
    if (settings.useUnicodeSymbols) {
        // The symbol joins the current run in the current font.
        Traits::setCurrentChar(scan.currentChar, command.unicode);
        addChar(metrics);
    } else if (settings.useTexFonts && command.texWord > 0) {
        const TexGlyphChoice glyph = chooseTexGlyph(command.texWord);
        Traits::setCurrentChar(scan.currentChar, glyph.position);
        pushGroup(metrics, 0, TexGroupPlain);
        setGroupFontName(SymbolFonts<C>::tex(glyph.set, glyph.fontNumber), kTexFontNameChars);
        run.glyphDepth = glyph.depth;
        addChar(metrics);
        // Must run before glyphDepth is cleared, or a buffered glyph would be measured with the
        // ordinary font metrics when popGroup flushes it.
        flushRun(metrics);
        run.glyphDepth = 0;
        popGroup(metrics);
    } else {
        // No TeX glyph: the wide engine draws the symbol as its Unicode character
        // in the serif font, the narrow engine as its code in the Symbol font.
        if (Traits::kUnicodeSymbolsWithoutTexFonts) Traits::setCurrentChar(scan.currentChar, command.unicode);
        pushGroup(metrics, 0, TexGroupPlain);
        setGroupFontName(Traits::kUnicodeSymbolsWithoutTexFonts ? SymbolFonts<C>::serif() : SymbolFonts<C>::symbol(),
                         kTexFontNameChars);
        addChar(metrics);
        popGroup(metrics);
    }
    // The symbol was the single token of a script.
    if (groupStack.current != nullptr && !groupStack.current->braced) popGroup(metrics);
}

// The member templates are defined in this source file, so other translation units can link to
// them only through these explicit instantiations.
#define QVTEX_RUNS_INSTANTIATE(C, S)                                                                            \
    template void TexParserState<C, S>::applyFont(AbstractFontMetricsTemplate<C, S>*);                          \
    template void TexParserState<C, S>::addChar(AbstractFontMetricsTemplate<C, S>*);                            \
    template void TexParserState<C, S>::flushRun(AbstractFontMetricsTemplate<C, S>*);                           \
    template void TexParserState<C, S>::measureRun(AbstractFontMetricsTemplate<C, S>*, const C*, int32_t);      \
    template int32_t TexParserState<C, S>::capHeight(AbstractFontMetricsTemplate<C, S>*);                       \
    template void TexParserState<C, S>::setGroupFontName(const C*, int32_t);                                    \
    template void TexParserState<C, S>::scriptStep();                                                           \
    template void TexParserState<C, S>::placeGroupAt(AbstractFontMetricsTemplate<C, S>*, TexGroup<C>&, int32_t, \
                                                     int32_t, double);                                          \
    template void TexParserState<C, S>::placeOpenedGroup(AbstractFontMetricsTemplate<C, S>*, TexGroup<C>&,      \
                                                         const TexGroup<C>&);                                   \
    template void TexParserState<C, S>::returnClosedGroup(const TexGroup<C>&, TexGroup<C>&);                    \
    template void TexParserState<C, S>::emitSymbol(AbstractFontMetricsTemplate<C, S>*);

QVTEX_RUNS_INSTANTIATE(char, std::string)
QVTEX_RUNS_INSTANTIATE(char16_t, std::u16string)

}  // namespace qvtex
