/*
 * Reads one line of TeX markup token by token and turns it into group changes, font changes and
 * characters for the runs. scanString alternates two steps: readToken classifies the text at the
 * pointer and leaves its result in currentChar_ and command_, then applyToken acts on that result
 * before the next read overwrites it. A script sign opens an unbraced group, which ends after one
 * character or symbol unless an opening brace makes it braced. Pending text is flushed before the
 * group, font, colour or baseline changes, so it keeps the state it was read under.
 */
#include "qvtex/TexScanner.hh"

#include <string>

#include "qvtex/TexArithmetic.hh"

namespace qvtex {

const char* const kTexUninterpretableMessage = "Unable to interpret TeX string";
const char* const kTexUninterpretableFormat = "Unable to interpret TeX string \"%s\"";
const char* const kTexDetailFormat = "%s in TeX text string: \n'%s'";
const char* const kTexUnmatchedBraceMessage = "unmatched '}'";
const char* const kTexIncompleteMessage = "incomplete command";

namespace {

// Takes the ordinary character at p into cur and advances p. A lead byte pairs
// with the following byte, unless the terminator follows it.
inline void takeOrdinaryChar(char (&cur)[4], char*& p, bool pairsBytes) {
    cur[0] = p[0];
    // The buffer is reused for each character, so bytes left by a longer one must go.
    cur[1] = cur[2] = cur[3] = 0;
    // Pairing a lead byte with the terminator would move p past the end of the text, and the scan
    // would read on beyond it.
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

// The fixed font names of symbol drawing as text of the engine's type. The
// wide engine widens them once per process into buffers of 12 units;
// function-local statics make that first use safe on any thread.
constexpr int kWideFontNameUnits = 12;

template <class C>
struct SymbolFonts;

template <>
struct SymbolFonts<char> {
    static const char* symbol() { return kSymbolFontName; }
    static const char* serif() { return kSerifFontName; }
    // Font numbers count from 1, the table from 0.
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
            // The first request widens all six names, two sets of three; the buffers are static,
            // so the pointers handed out stay valid.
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

template <class C, class S>
void TexScanner<C, S>::pushGroup(Metrics* metrics, int32_t braced, TexGroupKind kind) {
    // The pending text belongs to the enclosing group, so it has to be flushed while that group's
    // font and pen are still current.
    runs_.flushRun(metrics);
    groups_.open(metrics, braced, kind);
}

template <class C, class S>
void TexScanner<C, S>::popGroup(Metrics* metrics) {
    // With no group open there is nothing to close. The warning is counted even when there is no
    // warner to receive it.
    if (groups_.current() == nullptr) {
        ++warningsGiven_;
        if (settings_.warner != nullptr) settings_.warner->warnMessage(kTexUninterpretableMessage);
        runs_.markFontChanged();
        return;
    }
    // Flushed before the close, as the run takes its font, colour and position from the group that
    // is ending.
    runs_.flushRun(metrics);
    groups_.close();
    // The enclosing group may use another font; the next character selects it again.
    runs_.markFontChanged();
}

// Goes through popGroup rather than clearing the stack, so text still pending in the innermost
// group is flushed with that group's settings.
template <class C, class S>
void TexScanner<C, S>::popAllGroups(Metrics* metrics) {
    while (groups_.current() != nullptr) popGroup(metrics);
}

// Returns 0 when the text ends and -1 when something stops the scan early. Groups still open are
// left to the caller in both cases.
template <class C, class S>
int32_t TexScanner<C, S>::scanString(Metrics* metrics, const C* line) {
    // A null line is an empty one: it contributes nothing, and the caller's
    // string utility never sees the null.
    if (line == nullptr) return 0;
    // The prepared text may be a different buffer, so scanning uses p, while warnings quote the
    // caller's line.
    C* p = settings_.prepareText(const_cast<C*>(line));
    if (p == nullptr) return 0;
    const typename TexArguments<C, S>::LineScope argumentScope(arguments_);
    const bool pairsBytes = Traits::scanPairsBytes();
    for (;;) {
        // applyToken dereferences the current group, so this check has to come before each token,
        // including the first.
        if (groups_.current() == nullptr) return -1;
        const TexTokenType token = readToken(p, pairsBytes);
        const int32_t step = applyToken(metrics, token, line);
        if (step != kNextToken) return step;
    }
}

template <class C, class S>
TexTokenType TexScanner<C, S>::readToken(C*& p, bool pairsBytes) {
    // p moves past the token, except at the terminator and at an unknown command, both of which
    // end the scan.
    const C c = *p;
    if (c == 0) return TexTokEnd;
    if (c == 10) {
        ++p;
        return TexTokLineBreak;
    }
    if (c == '\\') {
        C* next = lookupCommand(p + 1);
        if (next == nullptr) return TexTokUnknown;
        p = next;
        // Relies on the order of the command kinds: those up to TexCmdBackslash are escapes, whose
        // character lookupCommand has already put in currentChar_, so they are added as ordinary
        // text.
        if (command_.kind <= TexCmdBackslash) return TexTokChar;
        return command_.kind == TexCmdSymbol ? TexTokSymbol : TexTokCommand;
    }
    if (c == '^') {
        ++p;
        return TexTokSuperscript;
    }
    if (c == '_') {
        ++p;
        return TexTokSubscript;
    }
    if (c == '{') {
        ++p;
        return TexTokOpenGroup;
    }
    if (c == '}') {
        ++p;
        return TexTokCloseGroup;
    }
    // In some encodings a trail byte has the value of a markup character, as 0x5C does in
    // Shift-JIS. Taking it together with its lead byte keeps it from being read as a backslash.
    takeOrdinaryChar(currentChar_, p, pairsBytes);
    return TexTokChar;
}

template <class C, class S>
C* TexScanner<C, S>::lookupCommand(C* text) {
    // text points just behind the backslash. The result points behind the command and its
    // argument; a null result makes readToken report an unknown command.
    const TexCommandEntry* row = findCommandRow(text);
    if (row == nullptr) return nullptr;
    command_.kind = static_cast<TexCommandKind>(row->kind);
    // An escape is added as its character, a symbol without TeX fonts is drawn
    // as its Symbol-font code.
    Traits::setCurrentChar(currentChar_, row->symbolCode);
    command_.unicode = row->unicode;
    command_.texWord = texWord(*row);
    // The row's name is narrow in both engines, but its length in characters is also the number of
    // units to skip in wide text.
    C* after = text + TexCharTraits<char>::length(row->name);
    switch (row->kind) {
        case TexCmdFontName:
            return arguments_.parseFontName(after, command_.argument);
        case TexCmdFontSize:
            return arguments_.parseFontSize(after, command_.argument);
        case TexCmdColor:
            return arguments_.parseColor(after, command_.argument);
        default:
            return after;
    }
}

template <class C, class S>
int32_t TexScanner<C, S>::applyToken(Metrics* metrics, TexTokenType token, const C* line) {
    TexGroup<C>& group = *groups_.current();
    switch (token) {
        case TexTokChar:
            runs_.addChar(metrics, currentChar_);
            // The character was the script's single token. In "x^2y" the sign opens an unbraced
            // group, "2" is added and closes it, and "y" is back in the enclosing group.
            if (!group.braced) popGroup(metrics);
            return kNextToken;
        case TexTokSubscript:
        case TexTokSuperscript:
            // A script waiting for its single token accepts no script sign; the
            // layout pass reports the group left open.
            if (!group.braced) return -1;
            pushGroup(metrics, 0, token == TexTokSubscript ? TexGroupSubscript : TexGroupSuperscript);
            // Comes after the push, so only the script's own group gets deeper and smaller.
            runs_.scriptStep();
            return kNextToken;
        case TexTokLineBreak:
            // A line break does not count as the token a script waits for, so an unbraced script
            // stays open across it.
            breakLine(metrics);
            return kNextToken;
        case TexTokCommand:
            if (!group.braced) return -1;  // nor a command
            applyCommand(metrics);
            return kNextToken;
        case TexTokOpenGroup:
            if (!group.braced) {
                // The brace opens the script's argument: the script now ends at "}".
                group.braced = 1;
            } else {
                pushGroup(metrics, 1, TexGroupPlain);
            }
            return kNextToken;
        case TexTokCloseGroup:
            if (!group.braced) return -1;  // nor a "}"
            popGroup(metrics);
            return groups_.current() == nullptr ? -1 : kNextToken;  // -1: closed the outermost group
        case TexTokSymbol:
            emitSymbol(metrics);
            return kNextToken;
        case TexTokEnd:
            // Only the pending run is finished here; no group is closed at the end of a line.
            runs_.flushRun(metrics);
            return 0;
        case TexTokUnknown:
            ++warningsGiven_;
            if (settings_.warner != nullptr) settings_.warner->warnWithText(kTexUninterpretableFormat, line);
            return -1;
    }
    return -1;
}

template <class C, class S>
void TexScanner<C, S>::applyCommand(Metrics* metrics) {
    // Characters collected before the command must keep the old font and colour, so they go out
    // before the group changes.
    runs_.flushRun(metrics);
    TexGroup<C>& group = *groups_.current();
    const TexParsedArgument<C>& argument = command_.argument;
    switch (command_.kind) {
        case TexCmdRoman:
            group.weight = TexFontWeightNormal;
            group.angle = TexFontAngleNormal;
            runs_.markFontChanged();
            break;
        case TexCmdBold:
            group.weight = TexFontWeightBold;
            runs_.markFontChanged();
            break;
        case TexCmdItalic:
            group.angle = TexFontAngleItalic;
            runs_.markFontChanged();
            break;
        case TexCmdSlanted:
            group.angle = TexFontAngleOblique;
            runs_.markFontChanged();
            break;
        case TexCmdFontName:
            runs_.setGroupFontName(argument.fontName, kTexFontNameChars + 1);
            break;
        case TexCmdFontSize:
            if (!pass_.validating) {
                // With a multiplier of 8, a font size of 12 is stored as 96. An unchanged size
                // does not mark the font, which saves a setFont.
                const double size = static_cast<double>(wrapMul(settings_.hintMultiplier, argument.fontSize));
                if (size != group.pointSize) {
                    group.pointSize = size;
                    runs_.markFontChanged();
                }
            }
            break;
        case TexCmdNewline:
            breakLine(metrics);
            break;
        case TexCmdColor:
            // Colour reaches the output only through the nodes of a building pass, so measuring
            // ignores it. It is not part of the font record either, so no font change is marked.
            if (!pass_.measuring) {
                group.red = argument.red;
                group.green = argument.green;
                group.blue = argument.blue;
                group.hasColor = true;
            }
            break;
        default:
            break;
    }
}

template <class C, class S>
void TexScanner<C, S>::emitSymbol(Metrics* metrics) {
    if (settings_.useUnicodeSymbols) {
        // The symbol joins the current run in the current font.
        Traits::setCurrentChar(currentChar_, command_.unicode);
        runs_.addChar(metrics, currentChar_);
    } else if (settings_.useTexFonts && command_.texWord > 0) {
        const TexGlyphChoice glyph = chooseTexGlyph(command_.texWord);
        Traits::setCurrentChar(currentChar_, glyph.position);
        // A group of its own confines the symbol's font, so the text that follows returns to the
        // surrounding one.
        pushGroup(metrics, 0, TexGroupPlain);
        runs_.setGroupFontName(SymbolFonts<C>::tex(glyph.set, glyph.fontNumber), kTexFontNameChars);
        // Set after pushGroup has flushed the preceding text, which must be measured without a
        // glyph depth.
        runs_.setGlyphDepth(glyph.depth);
        runs_.addChar(metrics, currentChar_);
        // When whole words are measured, addChar only collects the glyph, so it must be flushed
        // before the depth returns to 0; otherwise it would be measured with the font's ordinary
        // descent.
        runs_.flushRun(metrics);
        runs_.setGlyphDepth(0);
        popGroup(metrics);
    } else {
        // No TeX glyph: the wide engine draws the symbol as its Unicode character
        // in the serif font, the narrow engine as its code in the Symbol font.
        if (Traits::kUnicodeSymbolsWithoutTexFonts) Traits::setCurrentChar(currentChar_, command_.unicode);
        pushGroup(metrics, 0, TexGroupPlain);
        runs_.setGroupFontName(
            Traits::kUnicodeSymbolsWithoutTexFonts ? SymbolFonts<C>::serif() : SymbolFonts<C>::symbol(),
            kTexFontNameChars);
        runs_.addChar(metrics, currentChar_);
        // Flushes the symbol while its own font is still current, so no separate flush is needed
        // here.
        popGroup(metrics);
    }
    // The symbol was the single token of a script.
    if (groups_.current() != nullptr && !groups_.current()->braced) popGroup(metrics);
}

template <class C, class S>
void TexScanner<C, S>::breakLine(Metrics* metrics) {
    if (pass_.validating) return;
    const TexLineStep step = TexLines<C, S>::lineStep(metrics, *groups_.current());
    // Must come before the pen moves, or the text in front of the break would land on the next
    // baseline.
    runs_.flushRun(metrics);
    lines_.breakLine(step, *groups_.current());
}

template class TexScanner<char, std::string>;
template class TexScanner<char16_t, std::u16string>;

}  // namespace qvtex
