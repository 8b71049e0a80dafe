/*
 * Runs one pass over a label's lines, measuring or building as pass_.measuring says, and repeats
 * it as plain text when the markup fails. A pass opens an outermost group in the base font, sends
 * the lines through the scanner or straight to measuring and appending, then checks that the
 * groups closed evenly. A building pass reads the line tables of an earlier measuring pass, so
 * measuring has to come first.
 */
#include "qvtex/TexLayout.hh"

#include <string>

namespace qvtex {

template <class C, class S>
int32_t TexLayout<C, S>::layoutStrings(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                       const Font* font, TexTextHorzAlign horzAlign, bool* fallback) {
    // With *fallback set the scanner is not used, so the retry below cannot fail in turn and the
    // recursion goes one level deep.
    const bool markup = interpret && !*fallback;
    const int32_t warningsBefore = scanner_.warningsGiven();
    lines_.resetLineStart();
    openOuterGroup(metrics, font);
    const int32_t status = layOutLines(metrics, strings, count, markup, horzAlign);
    runs_.endPass();

    const char* message = nullptr;
    // Whichever way closePass answers, no group stays open, so the retry starts from an empty
    // stack.
    if (closePass(metrics, status, warningsBefore, &message)) return status;
    if (message != nullptr && settings_.warner != nullptr) warnWithDetail(message, strings, count);

    // The failed pass's nodes are not handed out; the plain pass replaces them.
    package_.discard();
    *fallback = true;
    return layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback);
}

template <class C, class S>
inline void TexLayout<C, S>::openOuterGroup(Metrics* metrics, const Font* font) {
    // Opened as a braced group, so a stray "}" in the markup closes it. The line loops and
    // closePass notice that by a null current().
    scanner_.pushGroup(metrics, 1, TexGroupPlain);
    TexGroup<C>& outer = *groups_.current();
    outer.pointSize = font->getPointSize();
    outer.angle = font->getAngle();
    outer.weight = font->getWeight();
    // open() does not place a group without a parent, and the script baselines need the size set
    // above.
    TexGroupStack<C, S>::placeAt(metrics, outer, 0, 0, outer.pointSize);
    Traits::copyN(outer.fontName, font->getNameRef().c_str(), kTexFontNameChars);
    // A name of 80 characters or more is cut, and the terminator is written here in case the copy
    // left none.
    outer.fontName[kTexFontNameChars] = 0;
    runs_.beginPass();
    runs_.applyFont(metrics);
}

template <class C, class S>
int32_t TexLayout<C, S>::layOutLines(Metrics* metrics, const C* const* strings, int count, bool markup,
                                     TexTextHorzAlign horzAlign) {
    if (count < 1) {
        // Without lines nothing else would reset the block size, and the previous label's would
        // remain.
        if (pass_.measuring) lines_.clearBlock();
        return 0;
    }
    if (!pass_.measuring) return buildLines(metrics, strings, count, markup, horzAlign);
    if (markup) return measureMarkupLines(metrics, strings, count);
    measurePlainLines(metrics, strings, count);
    return 1;
}

template <class C, class S>
int32_t TexLayout<C, S>::measureMarkupLines(Metrics* metrics, const C* const* strings, int count) {
    lines_.beginMarkupBlock(count);
    int32_t status = 0;
    // Stops early once a stray "}" has closed the outermost group, as there is no group left to
    // place.
    for (int i = 0; i < count && groups_.current() != nullptr; ++i) {
        runs_.applyFont(metrics);
        TexGroup<C>& group = *groups_.current();
        // Each line is measured from its own origin. The current group may be one left open by an
        // earlier line, so it is this group that is reset.
        TexGroupStack<C, S>::placeAt(metrics, group, 0, 0, group.pointSize);
        lines_.startMarkupLine(metrics);
        // A failed scan does not end the loop, but the -1 sticks whatever later lines return.
        if (scanner_.scanString(metrics, strings[i]) == -1) status = -1;
        lines_.endMarkupLine(i);
    }
    lines_.endMarkupBlock();
    return status;
}

template <class C, class S>
void TexLayout<C, S>::measurePlainLines(Metrics* metrics, const C* const* strings, int count) {
    lines_.beginPlainBlock(metrics, count);
    for (int i = 0; i < count; ++i) {
        // The line exactly as passed: no prepareText, markup measured as text.
        static const C kEmptyLine[1] = {};
        const C* line = strings[i] != nullptr ? strings[i] : kEmptyLine;
        lines_.recordPlainLine(i, runs_.stringWidth(metrics, line, Traits::length(line)));
    }
    lines_.endPlainBlock(metrics);
}

template <class C, class S>
int32_t TexLayout<C, S>::buildLines(Metrics* metrics, const C* const* strings, int count, bool markup,
                                    TexTextHorzAlign horzAlign) {
    int32_t status = 1;
    for (int i = 0; i < count && groups_.current() != nullptr; ++i) {
        // Positions come from the line's index, so a null line adds no node yet keeps its vertical
        // space.
        lines_.startLine(metrics, *groups_.current(), i, horzAlign);
        const C* line = strings[i];
        if (markup) {
            status = scanner_.scanString(metrics, line);
            // The nodes built so far will be discarded, so the remaining lines are not scanned.
            if (status == -1) break;
            continue;
        }
        C* text = line != nullptr ? settings_.prepareText(const_cast<C*>(line)) : nullptr;
        if (text == nullptr) {
            // The status is that of the last line: "a" then null gives 0, null then "a" gives 1.
            status = 0;
            continue;
        }
        // The caller's own string is appended as it is; anything else prepareText returns is
        // copied first, so the node does not point into its result.
        if (text == line) {
            package_.append(*groups_.current(), text, false);
        } else {
            package_.append(*groups_.current(), TexPackageBuilder<C, S>::copyText(text), true);
        }
        status = 1;
    }
    return status;
}

template <class C, class S>
bool TexLayout<C, S>::closePass(Metrics* metrics, int32_t status, int32_t warningsBefore, const char** message) {
    if (groups_.current() == nullptr) {
        *message = kTexUnmatchedBraceMessage;
        return false;
    }
    scanner_.popGroup(metrics);
    // Groups are still open beneath the one just closed, so a "{" or a script never ended.
    if (groups_.current() != nullptr) {
        *message = kTexIncompleteMessage;
        scanner_.popAllGroups(metrics);
        return false;
    }
    if (status != -1) return true;
    // A script sign met "^", "_", "}" or a command, which the scanner does not
    // report, and a later line closed the waiting script so that the groups
    // balance: without this the label would fall back silently.
    if (scanner_.warningsGiven() == warningsBefore) *message = kTexIncompleteMessage;
    return false;
}

template <class C, class S>
void TexLayout<C, S>::warnWithDetail(const char* message, const C* const* strings, int count) {
    C detail[kTexDetailChars + 1];
    detail[0] = 0;
    C lineFeed[2];
    Traits::lineFeed(lineFeed);
    for (int i = 0; i < count; ++i) {
        // Room is worked out again after the line feed, which uses some of it. A null line still
        // gets its line feed: "a", null, "b" becomes "a", two line feeds, "b".
        int32_t room = kTexDetailChars - Traits::length(detail);
        if (room <= 0) break;
        if (i > 0) {
            Traits::appendN(detail, lineFeed, room);
            room = kTexDetailChars - Traits::length(detail);
        }
        if (strings[i] != nullptr) Traits::appendN(detail, strings[i], room);
    }
    detail[kTexDetailChars] = 0;
    settings_.warner->warnWithDetail(kTexDetailFormat, message, detail);
}

template class TexLayout<char, std::string>;
template class TexLayout<char16_t, std::u16string>;

}  // namespace qvtex
