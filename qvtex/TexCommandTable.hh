#pragma once
// The command and symbol table: every name that may follow a backslash, the
// glyph of each symbol in the three encodings (Symbol font, Unicode, TeX
// Computer Modern fonts), the fixed font names that go with it, the prefix
// lookup and the choice of a TeX-font glyph.

#include <cstdint>

namespace qvtex {

enum TexCommandKind : int32_t {
    TexCmdCaret = 0,
    TexCmdUnderscore = 1,
    TexCmdOpenBrace = 2,
    TexCmdCloseBrace = 3,
    TexCmdBackslash = 4,
    TexCmdRoman = 5,
    TexCmdBold = 6,
    TexCmdItalic = 7,
    TexCmdSlanted = 8,
    TexCmdFontName = 9,
    TexCmdFontSize = 10,
    TexCmdSymbol = 11,
    TexCmdNewline = 12,
    TexCmdColor = 13,
};

struct TexCommandEntry {
    int32_t kind;        // a TexCommandKind
    const char* name;    // as written after the backslash; case-sensitive
    int32_t symbolCode;  // Symbol-font code; the character itself for escapes
    int32_t unicode;     // symbols only
    // texGlyph (low half: position, font number in the high byte) and depth
    // (1/2048 em below the baseline) are read as one 32-bit word: see texWord.
    uint16_t texGlyph;
    uint16_t depth;
};

// 118 rows and the end row (kind 11, empty name, symbol code 255). Order
// matters: the first row whose name is a prefix of the text wins, so longer
// names precede their prefixes.
constexpr int kTexCommandRows = 118;
constexpr int32_t kTexCommandEndCode = 255;
extern const TexCommandEntry texCommandTable[kTexCommandRows + 1];

// The row's texGlyph and depth as one word, texGlyph in the low half.
inline int32_t texWord(const TexCommandEntry& row) {
    return static_cast<int32_t>((static_cast<uint32_t>(row.depth) << 16) | row.texGlyph);
}

// Font names that go with the table.
extern const char* const kSymbolFontName;     // "Symbol"
extern const char* const kSerifFontName;      // Unicode fallback of the wide engine
extern const char* const texFontNames[2][3];  // [set A, set B][font number - 1]
constexpr int kTexFontSetA = 0;
constexpr int kTexFontSetB = 1;

// How a TeX-font symbol is drawn: the font set and the position in it, the
// font's name and the glyph's depth.
struct TexGlyphChoice {
    int set;
    int position;
    int fontNumber;  // 1 cmmi10, 2 cmsy10, 3 cmr10
    const char* fontName;
    int32_t depth;  // the word's high 16 bits, signed
};

// Decodes a positive TeX word. Set B holds positions 0..32 at p + 33 and
// position 127 at 66; everything else comes from set A unchanged.
TexGlyphChoice chooseTexGlyph(int32_t word);
// The inverse for a renderer: the font position that a run character code
// of set draws.
uint32_t texFontPosition(int set, uint32_t code);

// The first row whose name is a prefix of text (the text right after a
// backslash), or null. The wide engine compares against the names converted
// through the local code page.
const TexCommandEntry* findCommandRow(const char* text);
const TexCommandEntry* findCommandRow(const char16_t* text);

}  // namespace qvtex
