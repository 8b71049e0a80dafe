/*
 * Reads label text as TeX-like markup and drives one measuring or drawing pass over its lines.
 * scanString splits a line into tokens and acts on them at once, while a stack of groups carries
 * font, colour and pen position from parent to child. layoutStrings opens the outermost group,
 * runs the lines and then checks that exactly this group is left. If the markup fails, it reports
 * the problem, discards the nodes and runs itself again with the text taken literally. Groups left
 * open at the end of a line carry over to the next, so the stack is shared by the whole label.
 */
#include "qvtex/TexScanner.hh"

#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

const char* const kTexUninterpretableMessage = "Unable to interpret TeX string";
const char* const kTexUninterpretableFormat = "Unable to interpret TeX string \"%s\"";
// The first argument is one of the two messages below, the second the label's lines joined by line
// feeds.
const char* const kTexDetailFormat = "%s in TeX text string: \n'%s'";
const char* const kTexUnmatchedBraceMessage = "unmatched '}'";
const char* const kTexIncompleteMessage = "incomplete command";

namespace {

// FontInfoTemplate::getName returns a copy; reading the field through this
// member pointer lets a pass start without allocating for long names.
template <class C, class S>
struct FontNameAccess : FontInfoTemplate<C, S> {
    // Naming the field through the derived struct still yields a pointer to a member of the base,
    // so it can be applied to a plain font object. The result refers into that object and must not
    // outlive it.
    static const S& of(const FontInfoTemplate<C, S>& font) { return font.*(&FontNameAccess::name); }
};

// Takes the ordinary character at p into cur and advances p. A lead byte pairs
// with the following byte, unless the terminator follows it.
inline void takeOrdinaryChar(char (&cur)[4], char*& p, bool pairsBytes) {
    cur[0] = p[0];
    // Clears what a longer previous character may have left behind.
    cur[1] = cur[2] = cur[3] = 0;
    // Without the test for zero, a lead byte at the very end would carry p past the terminator and
    // the scan would run on beyond the string.
    if (pairsBytes && p[1] != 0 && TexCharTraits<char>::isLeadUnit(p[0])) {
        cur[1] = p[1];
        p += 2;
    } else {
        p += 1;
    }
}
// Every unit is a token of its own here, so the pairing flag is ignored.
inline void takeOrdinaryChar(char16_t (&cur)[1], char16_t*& p, bool) {
    cur[0] = p[0];
    p += 1;
}

}  // namespace

// The Unicode setting requires useTexFontsArg to be false, so it and the TeX font setting are
// never both on.
template <class C, class S>
TexParserState<C, S>::TexParserState(StrUtil* strUtilArg, Warn* warnerArg, bool useTexFontsArg)
    : settings{warnerArg, strUtilArg, Traits::kUnicodeSymbolsWithoutTexFonts && !useTexFontsArg, useTexFontsArg} {
    // stringWidth assigns into this string for each measurement; capacity reserved up front spares
    // allocations during a pass.
    run.widthText.reserve(kTexPendingChars + 1);
}

template <class C, class S>
TexParserState<C, S>::~TexParserState() {
    abandonPass();
}

// Unwinds without popGroup, which would flush pending text and therefore need a metrics object. It
// also destroys the nodes still held in building, so whoever keeps that list has to clear
// building.head first.
template <class C, class S>
void TexParserState<C, S>::abandonPass() {
    while (groupStack.current != nullptr) {
        Group* group = groupStack.current;
        groupStack.current = group->parent;
        // The depth still counts this group. With N inline records, group N + 1 is the first one
        // from the heap, which matches the test in pushGroup before its increment.
        if (groupStack.depth > kTexInlineGroups) delete group;
        --groupStack.depth;
    }
    groupStack.depth = 0;
    run.pendingCount = 0;
    run.glyphDepth = 0;
    pass.validating = false;
    run.fontInfo = nullptr;
    destroyPackage(building.head);
    building.head = building.tail = nullptr;
}

// The result may be the same pointer, another one or null; callers handle all three.
template <class C, class S>
C* TexParserState<C, S>::prepareText(C* text) {
    return settings.strUtil != nullptr ? settings.strUtil->prepareText(text) : text;
}

// The built-in search stops at the terminator, so looking for zero finds nothing.
template <class C, class S>
C* TexParserState<C, S>::findChar(C* text, C ch) {
    if (settings.strUtil != nullptr) return settings.strUtil->findChar(text, static_cast<int32_t>(ch));
    for (; *text != 0; ++text) {
        if (*text == ch) return text;
    }
    return nullptr;
}

template <class C, class S>
bool TexParserState<C, S>::isSpace(C ch) {
    if (settings.strUtil != nullptr) return settings.strUtil->isSpace(Traits::spaceArgument(ch)) != 0;
    // The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return.
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

// Takes a length because scan.currentChar need not be terminated: the wide version has room for
// one unit only.
template <class C, class S>
int32_t TexParserState<C, S>::stringWidth(Metrics* metrics, const C* text, int32_t length) {
    run.widthText.assign(text, static_cast<size_t>(length));
    return metrics->getStringWidth(run.widthText);
}

// With braced 0 the group ends after a single token, with 1 it lasts until its closing brace.
// Records are reused, so old values have to be overwritten. While validating, position and font
// stay unset, and the functions that would need them return early.
template <class C, class S>
void TexParserState<C, S>::pushGroup(Metrics* metrics, int32_t braced, TexGroupKind kind) {
    // Comes first: the pending text belongs to the parent, and the parent's script columns must
    // include its width before the new group is placed. In "a_b" the subscript would otherwise
    // start under the "a".
    flushRun(metrics);
    Group* group = groupStack.depth < kTexInlineGroups ? &groupStack.groups[groupStack.depth] : new Group();
    Group* parent = groupStack.current;
    group->parent = parent;
    ++groupStack.depth;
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
    if (parent != nullptr && !pass.validating) {
        placeOpenedGroup(metrics, *group, *parent);
        Traits::copy(group->fontName, parent->fontName);
        group->pointSize = parent->pointSize;
        group->weight = parent->weight;
        group->angle = parent->angle;
        group->scriptLevel = parent->scriptLevel;
    }
    groupStack.current = group;
}

// Closing with no group open counts as a warning even if there is no warner to receive it.
template <class C, class S>
void TexParserState<C, S>::popGroup(Metrics* metrics) {
    if (groupStack.current == nullptr) {
        ++scan.warningsGiven;
        if (settings.warner != nullptr) settings.warner->warnMessage(kTexUninterpretableMessage);
        scan.fontChanged = 1;
        return;
    }
    // The closing group must still be current here, so that its last text gets its own font and
    // moves its own pen.
    flushRun(metrics);
    Group* group = groupStack.current;
    groupStack.current = group->parent;
    // Reads the closed group, so it has to come before the delete.
    if (!pass.validating && groupStack.current != nullptr) returnClosedGroup(*group, *groupStack.current);
    if (groupStack.depth > kTexInlineGroups) delete group;
    --groupStack.depth;
    // The metrics object may still hold the inner font; the next character selects the parent's
    // again.
    scan.fontChanged = 1;
}

// Closing group by group also empties the pending buffer and frees heap records, so a failed pass
// leaves nothing behind for the next one.
template <class C, class S>
void TexParserState<C, S>::popAllGroups(Metrics* metrics) {
    while (groupStack.current != nullptr) popGroup(metrics);
}

// Returns 0 at the end of the line and -1 when the markup cannot be used. An unknown command is
// reported here, while brace and script errors are left to layoutStrings, which judges them by the
// groups that remain.
template <class C, class S>
int32_t TexParserState<C, S>::scanString(Metrics* metrics, const C* line) {
    // A null line is an empty one: it contributes nothing, and the caller's
    // string utility never sees the null.
    if (line == nullptr) return 0;
    C* p = prepareText(const_cast<C*>(line));
    if (p == nullptr) return 0;
    // The argument parsers remember their searches for this line only.
    OpenBraceSearch search;
    // The search object lives on this stack frame, so the destructor clears the shared pointer on
    // every way out, exceptions included.
    struct LineSearchScope {
        OpenBraceSearch*& slot;
        ~LineSearchScope() { slot = nullptr; }
    } scope{arguments.lineSearch};
    arguments.lineSearch = &search;
    const bool pairsBytes = Traits::scanPairsBytes();

    for (;;) {
        // The cases below use the current group without testing it, so the loop must not go on
        // once the outermost one is closed.
        if (groupStack.current == nullptr) return -1;
        TexTokenType token;
        const C c = *p;
        if (c == 0) {
            token = TexTokEnd;
        } else if (c == 10) {
            token = TexTokLineBreak;
            ++p;
        } else if (c == '\\') {
            C* next = lookupCommand(p + 1);
            if (next == nullptr) {
                token = TexTokUnknown;
            } else {
                p = next;
                // Depends on the order of the command kinds: those up to TexCmdBackslash count as
                // ordinary characters, and addChar takes them from scan.currentChar.
                if (command.kind <= TexCmdBackslash) {
                    token = TexTokChar;
                } else if (command.kind == TexCmdSymbol) {
                    token = TexTokSymbol;
                } else {
                    token = TexTokCommand;
                }
            }
        } else if (c == '^') {
            token = TexTokSuperscript;
            ++p;
        } else if (c == '_') {
            token = TexTokSubscript;
            ++p;
        } else if (c == '{') {
            token = TexTokOpenGroup;
            ++p;
        } else if (c == '}') {
            token = TexTokCloseGroup;
            ++p;
        } else {
            token = TexTokChar;
            takeOrdinaryChar(scan.currentChar, p, pairsBytes);
        }

        // A script waiting for its single token accepts none of these; the
        // layout pass reports the group left open.
        if ((token == TexTokSuperscript || token == TexTokSubscript || token == TexTokCloseGroup ||
             token == TexTokCommand) &&
            !groupStack.current->braced) {
            return -1;
        }

        switch (token) {
            case TexTokChar:
                addChar(metrics);
                // In "x_ab" the "a" closes the waiting subscript, so "b" is back on the normal
                // baseline.
                if (!groupStack.current->braced) popGroup(metrics);
                break;
            case TexTokSubscript:
            case TexTokSuperscript:
                pushGroup(metrics, 0, token == TexTokSubscript ? TexGroupSubscript : TexGroupSuperscript);
                scriptStep();
                break;
            case TexTokLineBreak:
                breakLine(metrics);
                break;
            case TexTokCommand:
                // Text collected so far must be finished in the old style before the command
                // changes it.
                flushRun(metrics);
                switch (command.kind) {
                    case TexCmdRoman:
                        // Roman resets weight and angle together, while bold and italic each touch
                        // one of them, so the two can be combined.
                        groupStack.current->weight = TexFontWeightNormal;
                        groupStack.current->angle = TexFontAngleNormal;
                        scan.fontChanged = 1;
                        break;
                    case TexCmdBold:
                        groupStack.current->weight = TexFontWeightBold;
                        scan.fontChanged = 1;
                        break;
                    case TexCmdItalic:
                        groupStack.current->angle = TexFontAngleItalic;
                        scan.fontChanged = 1;
                        break;
                    case TexCmdSlanted:
                        groupStack.current->angle = TexFontAngleOblique;
                        scan.fontChanged = 1;
                        break;
                    case TexCmdFontName:
                        setGroupFontName(arguments.fontName, kTexFontNameChars + 1);
                        break;
                    case TexCmdFontSize:
                        if (!pass.validating) {
                            const double size =
                                static_cast<double>(wrapMul(settings.hintMultiplier, arguments.fontSize));
                            // An unchanged size skips the font selection.
                            if (size != groupStack.current->pointSize) {
                                groupStack.current->pointSize = size;
                                scan.fontChanged = 1;
                            }
                        }
                        break;
                    case TexCmdNewline:
                        breakLine(metrics);
                        break;
                    case TexCmdColor:
                        // Colour does not affect extents, and measuring builds no nodes to carry
                        // it.
                        if (!pass.measuring) {
                            groupStack.current->red = arguments.red;
                            groupStack.current->green = arguments.green;
                            groupStack.current->blue = arguments.blue;
                            groupStack.current->hasColor = true;
                        }
                        break;
                    default:
                        break;
                }
                break;
            case TexTokOpenGroup:
                if (!groupStack.current->braced) {
                    // The brace opens the script's argument: the script now ends at "}".
                    groupStack.current->braced = 1;
                } else {
                    pushGroup(metrics, 1, TexGroupPlain);
                }
                break;
            case TexTokCloseGroup:
                popGroup(metrics);
                if (groupStack.current == nullptr) return -1;  // closed the outermost group
                break;
            case TexTokSymbol:
                // No check for a waiting script is needed here, because emitSymbol closes it
                // itself.
                emitSymbol(metrics);
                break;
            case TexTokEnd:
                // Ends the run but closes no group. After "x^" the script keeps waiting, and the
                // first token of the next line can become its argument.
                flushRun(metrics);
                return 0;
            case TexTokUnknown:
                // Counted with or without a warner, so that layoutStrings can tell that this
                // failure has already been reported.
                ++scan.warningsGiven;
                if (settings.warner != nullptr) settings.warner->warnWithText(kTexUninterpretableFormat, line);
                return -1;
        }
    }
}

// Plain text is used when interpret is off or *fallback is already true. A failed pass sets
// *fallback, so a caller that passes the same flag to a later pass gets plain text there at once.
template <class C, class S>
int32_t TexParserState<C, S>::layoutStrings(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                            const Font* font, TexTextHorzAlign horzAlign, bool* fallback) {
    const bool markup = interpret && !*fallback;
    const int32_t warningsBefore = scan.warningsGiven;
    // The old list is dropped without being destroyed, so the caller must have taken over the
    // nodes of an earlier pass.
    building.head = nullptr;
    building.tail = nullptr;
    currentLine.startX = 0;

    // There is no parent to inherit from, so size, angle, weight, position and name are filled in
    // by hand below.
    pushGroup(metrics, 1, TexGroupPlain);
    Group* outer = groupStack.current;
    outer->pointSize = font->getPointSize();
    outer->angle = font->getAngle();
    outer->weight = font->getWeight();
    // Needs the point size set above, from which the script baselines are derived. The block
    // starts at x 0 on baseline 0.
    placeGroupAt(metrics, *outer, 0, 0, outer->pointSize);
    Traits::copyN(outer->fontName, FontNameAccess<C, S>::of(*font).c_str(), kTexFontNameChars);
    outer->fontName[kTexFontNameChars] = 0;

    scan.fontChanged = 1;
    run.passFontInfo.reset();
    // applyFont returns early while this pointer is null, so it must be set before the call; the
    // raised flag then makes sure the font is selected at the start of the pass.
    run.fontInfo = &run.passFontInfo;
    applyFont(metrics);

    int32_t status;
    if (count < 1) {
        status = 0;
        if (pass.measuring) {
            // An empty label is an empty block at the anchor, whatever was
            // measured before.
            lines.blockWidth = lines.blockHeight = lines.firstLineTop = 0;
            currentLine.width = currentLine.capTop = 0;
        }
    } else if (pass.measuring) {
        if (markup) {
            status = measureMarkupLines(metrics, strings, count);
        } else {
            measurePlainLines(metrics, strings, count);
            status = 1;
        }
    } else {
        status = 1;
        for (int i = 0; i < count && groupStack.current != nullptr; ++i) {
            startLine(metrics, i, horzAlign);
            const C* line = strings[i];
            if (markup) {
                status = scanString(metrics, line);
                if (status == -1) break;
            } else {
                C* text = line != nullptr ? prepareText(const_cast<C*>(line)) : nullptr;
                if (text == nullptr) {
                    status = 0;
                } else {
                    // If the utility returned the caller's own string, the node gets that pointer
                    // without a copy, so the string must live as long as the node. Text found
                    // elsewhere is copied.
                    if (text == line) {
                        appendNode(text, false);
                    } else {
                        appendNode(copyText(text), true);
                    }
                    status = 1;
                }
            }
        }
    }

    // From here on applyFont does nothing, so closing the groups below cannot select another font.
    run.fontInfo = nullptr;

    const char* message = nullptr;
    if (groupStack.current == nullptr) {
        message = kTexUnmatchedBraceMessage;
    } else {
        // Should remove the outermost group. If one is left, an inner group was still open: after
        // "{a" the pop takes the brace's group and the outer one remains.
        popGroup(metrics);
        if (groupStack.current != nullptr) {
            message = kTexIncompleteMessage;
            popAllGroups(metrics);
        } else if (status != -1) {
            // The finished nodes stay in building for the caller to collect.
            return status;
        } else if (scan.warningsGiven == warningsBefore) {
            // A script sign met "^", "_", "}" or a command, which the scanner does
            // not report, and a later line closed the waiting script so that the
            // groups balance: without this the label would fall back silently.
            message = kTexIncompleteMessage;
        }
    }

    if (message != nullptr && settings.warner != nullptr) {
        C detail[kTexDetailChars + 1];
        detail[0] = 0;
        C lineFeed[2];
        Traits::lineFeed(lineFeed);
        for (int i = 0; i < count; ++i) {
            // What is left is computed again before each append, so a long label is cut at
            // kTexDetailChars units. Lines "ab" and "cd" give "ab", a line feed and "cd"; a null
            // line adds only its separator.
            int32_t room = kTexDetailChars - Traits::length(detail);
            if (room <= 0) break;
            if (i > 0) {
                Traits::appendN(detail, lineFeed, room);
                room = kTexDetailChars - Traits::length(detail);
            }
            if (strings[i] != nullptr) Traits::appendN(detail, strings[i], room);
        }
        detail[kTexDetailChars] = 0;
        settings.warner->warnWithDetail(kTexDetailFormat, message, detail);
    }

    // The failed pass's nodes are not handed out; the plain pass replaces them.
    destroyPackage(building.head);
    building.head = building.tail = nullptr;
    *fallback = true;
    // Goes no deeper than this second pass, since with *fallback set no markup is scanned that
    // could return -1.
    return layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback);
}

// Makes the members defined here available to other translation units, once for each pair of
// character and string type listed below.
#define QVTEX_SCANNER_INSTANTIATE(C, S)                                                                            \
    template TexParserState<C, S>::TexParserState(TexStrUtilTemplate<C, S>*, WarnerTemplate<C>*, bool);            \
    template TexParserState<C, S>::~TexParserState();                                                              \
    template void TexParserState<C, S>::abandonPass();                                                             \
    template C* TexParserState<C, S>::prepareText(C*);                                                             \
    template C* TexParserState<C, S>::findChar(C*, C);                                                             \
    template bool TexParserState<C, S>::isSpace(C);                                                                \
    template int32_t TexParserState<C, S>::stringWidth(AbstractFontMetricsTemplate<C, S>*, const C*, int32_t);     \
    template void TexParserState<C, S>::pushGroup(AbstractFontMetricsTemplate<C, S>*, int32_t, TexGroupKind);      \
    template void TexParserState<C, S>::popGroup(AbstractFontMetricsTemplate<C, S>*);                              \
    template void TexParserState<C, S>::popAllGroups(AbstractFontMetricsTemplate<C, S>*);                          \
    template int32_t TexParserState<C, S>::scanString(AbstractFontMetricsTemplate<C, S>*, const C*);               \
    template int32_t TexParserState<C, S>::layoutStrings(AbstractFontMetricsTemplate<C, S>*, const C* const*, int, \
                                                         bool, const FontInfoTemplate<C, S>*, TexTextHorzAlign,    \
                                                         bool*);

QVTEX_SCANNER_INSTANTIATE(char, std::string)
QVTEX_SCANNER_INSTANTIATE(char16_t, std::u16string)

}  // namespace qvtex
