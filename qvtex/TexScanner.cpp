#include "qvtex/TexScanner.hh"

#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

const char* const kTexUninterpretableMessage = "Unable to interpret TeX string";
const char* const kTexUninterpretableFormat = "Unable to interpret TeX string \"%s\"";
const char* const kTexDetailFormat = "%s in TeX text string: \n'%s'";
const char* const kTexUnmatchedBraceMessage = "unmatched '}'";
const char* const kTexIncompleteMessage = "incomplete command";

namespace {

// FontInfoTemplate::getName returns a copy; reading the field through this
// member pointer lets a pass start without allocating for long names.
template <class C, class S>
struct FontNameAccess : FontInfoTemplate<C, S> {
    static const S& of(const FontInfoTemplate<C, S>& font) { return font.*(&FontNameAccess::name); }
};

// Takes the ordinary character at p into cur and advances p. A lead byte pairs
// with the following byte, unless the terminator follows it.
inline void takeOrdinaryChar(char (&cur)[4], char*& p, bool pairsBytes) {
    cur[0] = p[0];
    cur[1] = cur[2] = cur[3] = 0;
    if (pairsBytes && p[1] != 0 && TexCharTraits<char>::isLeadUnit(p[0])) {
        cur[1] = p[1];
        p += 2;
    } else {
        p += 1;
    }
}
inline void takeOrdinaryChar(char16_t (&cur)[1], char16_t*& p, bool) {
    cur[0] = p[0];
    p += 1;
}

}  // namespace

template <class C, class S>
TexParserState<C, S>::TexParserState(StrUtil* strUtilArg, Warn* warnerArg, bool useTexFontsArg)
    : warner(warnerArg),
      strUtil(strUtilArg),
      useUnicodeSymbols(Traits::kUnicodeSymbolsWithoutTexFonts && !useTexFontsArg),
      useTexFonts(useTexFontsArg) {
    widthText.reserve(kTexPendingChars + 1);
}

template <class C, class S>
TexParserState<C, S>::~TexParserState() {
    abandonPass();
}

template <class C, class S>
void TexParserState<C, S>::abandonPass() {
    while (current != nullptr) {
        Group* group = current;
        current = group->parent;
        if (groupDepth > kTexInlineGroups) delete group;
        --groupDepth;
    }
    groupDepth = 0;
    pendingCount = 0;
    glyphDepth = 0;
    validating = false;
    fontInfo = nullptr;
    destroyPackage(packageHead);
    packageHead = packageTail = nullptr;
}

template <class C, class S>
C* TexParserState<C, S>::prepareText(C* text) {
    return strUtil != nullptr ? strUtil->prepareText(text) : text;
}

template <class C, class S>
C* TexParserState<C, S>::findChar(C* text, C ch) {
    if (strUtil != nullptr) return strUtil->findChar(text, static_cast<int32_t>(ch));
    for (; *text != 0; ++text) {
        if (*text == ch) return text;
    }
    return nullptr;
}

template <class C, class S>
bool TexParserState<C, S>::isSpace(C ch) {
    if (strUtil != nullptr) return strUtil->isSpace(Traits::spaceArgument(ch)) != 0;
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

template <class C, class S>
int32_t TexParserState<C, S>::stringWidth(Metrics* metrics, const C* text, int32_t length) {
    widthText.assign(text, static_cast<size_t>(length));
    return metrics->getStringWidth(widthText);
}

template <class C, class S>
void TexParserState<C, S>::pushGroup(Metrics* metrics, int32_t braced, TexGroupKind kind) {
    flushRun(metrics);
    Group* group = groupDepth < kTexInlineGroups ? &groups[groupDepth] : new Group();
    Group* parent = current;
    group->parent = parent;
    ++groupDepth;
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
    if (parent != nullptr && !validating) {
        placeOpenedGroup(metrics, *group, *parent);
        Traits::copy(group->fontName, parent->fontName);
        group->pointSize = parent->pointSize;
        group->weight = parent->weight;
        group->angle = parent->angle;
        group->scriptLevel = parent->scriptLevel;
    }
    current = group;
}

template <class C, class S>
void TexParserState<C, S>::popGroup(Metrics* metrics) {
    if (current == nullptr) {
        ++warningsGiven;
        if (warner != nullptr) warner->warnMessage(kTexUninterpretableMessage);
        fontChanged = 1;
        return;
    }
    flushRun(metrics);
    Group* group = current;
    current = group->parent;
    if (!validating && current != nullptr) returnClosedGroup(*group, *current);
    if (groupDepth > kTexInlineGroups) delete group;
    --groupDepth;
    fontChanged = 1;
}

template <class C, class S>
void TexParserState<C, S>::popAllGroups(Metrics* metrics) {
    while (current != nullptr) popGroup(metrics);
}

template <class C, class S>
int32_t TexParserState<C, S>::scanString(Metrics* metrics, const C* line) {
    // A null line is an empty one: it contributes nothing, and the caller's
    // string utility never sees the null.
    if (line == nullptr) return 0;
    C* p = prepareText(const_cast<C*>(line));
    if (p == nullptr) return 0;
    const bool pairsBytes = Traits::scanPairsBytes();

    for (;;) {
        if (current == nullptr) return -1;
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
                if (commandKind <= TexCmdBackslash) {
                    token = TexTokChar;
                } else if (commandKind == TexCmdSymbol) {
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
            takeOrdinaryChar(currentChar, p, pairsBytes);
        }

        // A script waiting for its single token accepts none of these; the
        // layout pass reports the group left open.
        if ((token == TexTokSuperscript || token == TexTokSubscript || token == TexTokCloseGroup ||
             token == TexTokCommand) &&
            !current->braced) {
            return -1;
        }

        switch (token) {
            case TexTokChar:
                addChar(metrics);
                if (!current->braced) popGroup(metrics);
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
                flushRun(metrics);
                switch (commandKind) {
                    case TexCmdRoman:
                        current->weight = TexFontWeightNormal;
                        current->angle = TexFontAngleNormal;
                        fontChanged = 1;
                        break;
                    case TexCmdBold:
                        current->weight = TexFontWeightBold;
                        fontChanged = 1;
                        break;
                    case TexCmdItalic:
                        current->angle = TexFontAngleItalic;
                        fontChanged = 1;
                        break;
                    case TexCmdSlanted:
                        current->angle = TexFontAngleOblique;
                        fontChanged = 1;
                        break;
                    case TexCmdFontName:
                        setGroupFontName(parsedFontName, kTexFontNameChars + 1);
                        break;
                    case TexCmdFontSize:
                        if (!validating) {
                            const double size = static_cast<double>(wrapMul(hintMultiplier, parsedFontSize));
                            if (size != current->pointSize) {
                                current->pointSize = size;
                                fontChanged = 1;
                            }
                        }
                        break;
                    case TexCmdNewline:
                        breakLine(metrics);
                        break;
                    case TexCmdColor:
                        if (!measuring) {
                            current->red = parsedRed;
                            current->green = parsedGreen;
                            current->blue = parsedBlue;
                            current->hasColor = true;
                        }
                        break;
                    default:
                        break;
                }
                break;
            case TexTokOpenGroup:
                if (!current->braced) {
                    // The brace opens the script's argument: the script now ends at "}".
                    current->braced = 1;
                } else {
                    pushGroup(metrics, 1, TexGroupPlain);
                }
                break;
            case TexTokCloseGroup:
                popGroup(metrics);
                if (current == nullptr) return -1;  // closed the outermost group
                break;
            case TexTokSymbol:
                emitSymbol(metrics);
                break;
            case TexTokEnd:
                flushRun(metrics);
                return 0;
            case TexTokUnknown:
                ++warningsGiven;
                if (warner != nullptr) warner->warnWithText(kTexUninterpretableFormat, line);
                return -1;
        }
    }
}

template <class C, class S>
int32_t TexParserState<C, S>::layoutStrings(Metrics* metrics, const C* const* strings, int count, bool interpret,
                                            const Font* font, TexTextHorzAlign horzAlign, bool* fallback) {
    const bool markup = interpret && !*fallback;
    const int32_t warningsBefore = warningsGiven;
    packageHead = nullptr;
    packageTail = nullptr;
    lineStartX = 0;

    pushGroup(metrics, 1, TexGroupPlain);
    Group* outer = current;
    outer->pointSize = font->getPointSize();
    outer->angle = font->getAngle();
    outer->weight = font->getWeight();
    placeGroupAt(metrics, *outer, 0, 0, outer->pointSize);
    Traits::copyN(outer->fontName, FontNameAccess<C, S>::of(*font).c_str(), kTexFontNameChars);
    outer->fontName[kTexFontNameChars] = 0;

    fontChanged = 1;
    passFontInfo.reset();
    fontInfo = &passFontInfo;
    applyFont(metrics);

    int32_t status;
    if (count < 1) {
        status = 0;
        if (measuring) {
            // An empty label is an empty block at the anchor, whatever was
            // measured before.
            blockWidth = blockHeight = firstLineTop = 0;
            lineWidth = lineCapTop = 0;
        }
    } else if (measuring) {
        if (markup) {
            status = measureMarkupLines(metrics, strings, count);
        } else {
            measurePlainLines(metrics, strings, count);
            status = 1;
        }
    } else {
        status = 1;
        for (int i = 0; i < count && current != nullptr; ++i) {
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

    fontInfo = nullptr;

    const char* message = nullptr;
    if (current == nullptr) {
        message = kTexUnmatchedBraceMessage;
    } else {
        popGroup(metrics);
        if (current != nullptr) {
            message = kTexIncompleteMessage;
            popAllGroups(metrics);
        } else if (status != -1) {
            return status;
        } else if (warningsGiven == warningsBefore) {
            // A script sign met "^", "_", "}" or a command, which the scanner does
            // not report, and a later line closed the waiting script so that the
            // groups balance: without this the label would fall back silently.
            message = kTexIncompleteMessage;
        }
    }

    if (message != nullptr && warner != nullptr) {
        C detail[kTexDetailChars + 1];
        detail[0] = 0;
        C lineFeed[2];
        Traits::lineFeed(lineFeed);
        for (int i = 0; i < count; ++i) {
            int32_t room = kTexDetailChars - Traits::length(detail);
            if (room <= 0) break;
            if (i > 0) {
                Traits::appendN(detail, lineFeed, room);
                room = kTexDetailChars - Traits::length(detail);
            }
            if (strings[i] != nullptr) Traits::appendN(detail, strings[i], room);
        }
        detail[kTexDetailChars] = 0;
        warner->warnWithDetail(kTexDetailFormat, message, detail);
    }

    // The failed pass's nodes are not handed out; the plain pass replaces them.
    destroyPackage(packageHead);
    packageHead = packageTail = nullptr;
    *fallback = true;
    return layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback);
}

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
