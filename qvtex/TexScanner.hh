#pragma once
// The markup scanner: tokens, the command lookup, what each token does to the
// groups, runs and lines, and the texts of the warnings the scanner and the
// layout pass give.

#include <cstdint>

#include "qvtex/TexArguments.hh"
#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexCommandTable.hh"
#include "qvtex/TexGroups.hh"
#include "qvtex/TexLines.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexRuns.hh"

namespace qvtex {

enum TexTokenType : int32_t {
    TexTokChar = 0,         // ordinary character or escaped markup character
    TexTokSubscript = 1,    // "_"
    TexTokLineBreak = 2,    // line feed
    TexTokSuperscript = 3,  // "^"
    TexTokCommand = 4,      // font, size, colour or line command
    TexTokOpenGroup = 5,    // "{"
    TexTokCloseGroup = 6,   // "}"
    TexTokSymbol = 7,       // a symbol of the command table
    TexTokEnd = 8,          // terminating zero
    TexTokUnknown = 9,      // undefined command or unparsable argument
};

// Warner texts.
extern const char* const kTexUninterpretableMessage;  // "Unable to interpret TeX string"
extern const char* const kTexUninterpretableFormat;   // ... with the line: "... \"%s\""
extern const char* const kTexDetailFormat;            // "%s in TeX text string: \n'%s'"
extern const char* const kTexUnmatchedBraceMessage;   // "unmatched '}'"
extern const char* const kTexIncompleteMessage;       // "incomplete command"

// The joined lines handed to warnWithDetail are cut after this many characters.
constexpr int kTexDetailChars = 200;

template <class C, class S>
class TexScanner {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Traits = TexCharTraits<C>;

    TexScanner(const TexSettings<C, S>& settings, const TexPassMode& pass, TexGroupStack<C, S>& groups,
               TexRuns<C, S>& runs, TexLines<C, S>& lines, TexArguments<C, S>& arguments)
        : settings_(settings), pass_(pass), groups_(groups), runs_(runs), lines_(lines), arguments_(arguments) {}
    TexScanner(const TexScanner&) = delete;
    TexScanner& operator=(const TexScanner&) = delete;

    // Opens a group inside the current one, after flushing the pending run so
    // that the text collected so far keeps its font and position.
    void pushGroup(Metrics* metrics, int32_t braced, TexGroupKind kind);
    // Closes the current group; warns when none is open.
    void popGroup(Metrics* metrics);
    // Closes every open group.
    void popAllGroups(Metrics* metrics);

    // Scans one line of markup: 0 at its end (or when it contributes nothing),
    // -1 when the scan failed. A null line is an empty line.
    int32_t scanString(Metrics* metrics, const C* line);

    // Warnings the scanner and the group stack have given so far; a layout
    // pass compares it to decide whether a failed scan was already reported.
    int32_t warningsGiven() const { return warningsGiven_; }

  private:
    // The last command lookup and its parsed argument.
    struct Command {
        TexCommandKind kind = TexCmdCaret;
        int32_t unicode = 0;
        int32_t texWord = 0;
        TexParsedArgument<C> argument;
    };
    // What scanning a token leaves: the line ended or failed (the results of
    // scanString), or the next token follows.
    static constexpr int32_t kNextToken = 1;

    // The token at p; p moves past it, except for the end and an unknown
    // command. Ordinary characters and escapes land in the current character.
    TexTokenType readToken(C*& p, bool pairsBytes);
    // Looks up the command after a backslash and parses its argument: the
    // position after both, or null.
    C* lookupCommand(C* text);
    int32_t applyToken(Metrics* metrics, TexTokenType token, const C* line);
    void applyCommand(Metrics* metrics);
    // Draws a symbol in the symbol-drawing mode of the parser.
    void emitSymbol(Metrics* metrics);
    void breakLine(Metrics* metrics);

    const TexSettings<C, S>& settings_;
    const TexPassMode& pass_;
    TexGroupStack<C, S>& groups_;
    TexRuns<C, S>& runs_;
    TexLines<C, S>& lines_;
    TexArguments<C, S>& arguments_;

    C currentChar_[Traits::kCurrentCharUnits] = {};  // the character to add next
    Command command_;
    int32_t warningsGiven_ = 0;
};

}  // namespace qvtex
