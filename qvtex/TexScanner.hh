#pragma once
// The markup scanner, the group stack and the layout pass: tokens, and the
// texts of the warnings they give.

#include <cstdint>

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

}  // namespace qvtex
