/*
 * Holds the table of names that may follow a backslash, finds the row a text begins with, and
 * translates a row's packed TeX word into a font name and a character code. Text goes to
 * findCommandRow, which returns a pointer into the static table; texWord packs that row's glyph
 * and depth, and chooseTexGlyph unpacks them. texFontPosition undoes the code shift for whoever
 * draws the run. The narrow lookup walks the table directly, while the wide one walks a converted
 * copy of the names behind a mutex, the only state here that changes. Both lookups take the first
 * matching row, so the table's order is part of the behaviour.
 */
#include "qvtex/TexCommandTable.hh"

#include <string>

#include "qvtex/TexCharTraits.hh"

namespace qvtex {

// A const pointer at namespace scope is private to its source file by default; the extern
// declarations in the included header are what make these names linkable from elsewhere.
const char* const kSymbolFontName = "Symbol";
const char* const kSerifFontName = "serif";
// The names of one set must share their text up to and including the first underscore, because
// splitTexFontRunName measures that prefix on the first name only. What follows the prefix must
// match between the sets, since texSymbolGlyph reports the set A name even for a glyph drawn from
// set B.
const char* const texFontNames[2][3] = {
    {"qva_cmmi10", "qva_cmsy10", "qva_cmr10"},
    {"qvb_cmmi10", "qvb_cmsy10", "qvb_cmr10"},
};

// Columns: kind, name, Symbol-font code, Unicode, TeX glyph (font << 8 |
// position), depth in 1/2048 em.
const TexCommandEntry texCommandTable[kTexCommandRows + 1] = {
    {TexCmdCaret, "^", 94, 0, 0, 0},
    {TexCmdUnderscore, "_", 95, 0, 0, 0},
    {TexCmdOpenBrace, "{", 123, 0, 0, 0},
    {TexCmdCloseBrace, "}", 125, 0, 0, 0},
    {TexCmdBackslash, "\\", 92, 0, 0, 0},
    {TexCmdRoman, "rm", 0, 0, 0, 0},
    {TexCmdBold, "bf", 0, 0, 0, 0},
    {TexCmdItalic, "it", 0, 0, 0, 0},
    {TexCmdSlanted, "sl", 0, 0, 0, 0},
    {TexCmdFontName, "fontname", 0, 0, 0, 0},
    {TexCmdFontSize, "fontsize", 0, 0, 0, 0},
    {TexCmdNewline, "newline", 0, 0, 0, 0},
    {TexCmdColor, "color", 0, 0, 0, 0},
    {TexCmdSymbol, "alpha", 97, 0x03B1, 0x010B, 0},
    {TexCmdSymbol, "beta", 98, 0x03B2, 0x010C, 0},
    {TexCmdSymbol, "gamma", 103, 0x03B3, 0x010D, 0},
    {TexCmdSymbol, "delta", 100, 0x03B4, 0x010E, 0},
    {TexCmdSymbol, "epsilon", 101, 0x03B5, 0x010F, 0},
    {TexCmdSymbol, "zeta", 122, 0x03B6, 0x0110, 0},
    {TexCmdSymbol, "eta", 104, 0x03B7, 0x0111, 0},
    {TexCmdSymbol, "theta", 113, 0x03B8, 0x0112, 0},
    {TexCmdSymbol, "vartheta", 74, 0x03D1, 0x0123, 0},
    {TexCmdSymbol, "iota", 105, 0x03B9, 0x0113, 0},
    {TexCmdSymbol, "kappa", 107, 0x03BA, 0x0114, 0},
    {TexCmdSymbol, "lambda", 108, 0x03BB, 0x0115, 0},
    {TexCmdSymbol, "mu", 109, 0x03BC, 0x0116, 0},
    {TexCmdSymbol, "nu", 110, 0x03BD, 0x0117, 0},
    {TexCmdSymbol, "xi", 120, 0x03BE, 0x0118, 0},
    {TexCmdSymbol, "pi", 112, 0x03C0, 0x0119, 0},
    {TexCmdSymbol, "rho", 114, 0x03C1, 0x011A, 0},
    {TexCmdSymbol, "sigma", 115, 0x03C3, 0x011B, 0},
    {TexCmdSymbol, "varsigma", 86, 0x03C2, 0x0126, 0},
    {TexCmdSymbol, "tau", 116, 0x03C4, 0x011C, 0},
    {TexCmdSymbol, "upsilon", 117, 0x03C5, 0x011D, 0},
    {TexCmdSymbol, "phi", 102, 0x03C6, 0x011E, 0},
    {TexCmdSymbol, "chi", 99, 0x03C7, 0x011F, 0},
    {TexCmdSymbol, "psi", 121, 0x03C8, 0x0120, 0},
    {TexCmdSymbol, "omega", 119, 0x03C9, 0x0121, 0},
    {TexCmdSymbol, "Gamma", 71, 0x0393, 0x0300, 0},
    {TexCmdSymbol, "Delta", 68, 0x0394, 0x0301, 0},
    {TexCmdSymbol, "Theta", 81, 0x0398, 0x0302, 0},
    {TexCmdSymbol, "Lambda", 76, 0x039B, 0x0303, 0},
    {TexCmdSymbol, "Xi", 88, 0x039E, 0x0304, 0},
    {TexCmdSymbol, "Pi", 80, 0x03A0, 0x0305, 0},
    {TexCmdSymbol, "Sigma", 83, 0x03A3, 0x0306, 0},
    {TexCmdSymbol, "Upsilon", 161, 0x03A5, 0x0307, 0},
    {TexCmdSymbol, "Phi", 70, 0x03A6, 0x0308, 0},
    {TexCmdSymbol, "Psi", 89, 0x03A8, 0x0309, 0},
    {TexCmdSymbol, "Omega", 87, 0x03A9, 0x030A, 0},
    {TexCmdSymbol, "forall", 34, 0x2200, 0x0238, 100},
    {TexCmdSymbol, "exists", 36, 0x2203, 0x0239, 100},
    {TexCmdSymbol, "ni", 39, 0x220B, 0x0233, 100},
    {TexCmdSymbol, "ast", 42, 0x2217, 0x0203, 100},
    {TexCmdSymbol, "cong", 64, 0x2245, 0x0000, 0},
    {TexCmdSymbol, "sim", 126, 0x007E, 0x0218, 100},
    {TexCmdSymbol, "leq", 163, 0x2264, 0x0214, 100},
    {TexCmdSymbol, "infty", 165, 0x221E, 0x0231, 100},
    {TexCmdSymbol, "clubsuit", 167, 0x2663, 0x027C, 277},
    {TexCmdSymbol, "diamondsuit", 168, 0x2666, 0x027D, 350},
    {TexCmdSymbol, "heartsuit", 169, 0x2665, 0x027E, 277},
    {TexCmdSymbol, "spadesuit", 170, 0x2660, 0x027F, 277},
    {TexCmdSymbol, "leftrightarrow", 171, 0x2194, 0x0224, 100},
    {TexCmdSymbol, "leftarrow", 172, 0x2190, 0x0220, 100},
    {TexCmdSymbol, "uparrow", 173, 0x2191, 0x0222, 420},
    {TexCmdSymbol, "rightarrow", 174, 0x2192, 0x0221, 100},
    {TexCmdSymbol, "downarrow", 175, 0x2193, 0x0223, 420},
    {TexCmdSymbol, "circ", 176, 0x00B0, 0x0000, 0},
    {TexCmdSymbol, "pm", 177, 0x00B1, 0x0206, 100},
    {TexCmdSymbol, "geq", 179, 0x2265, 0x0215, 100},
    {TexCmdSymbol, "propto", 181, 0x221D, 0x022F, 100},
    {TexCmdSymbol, "partial", 182, 0x2202, 0x0140, 0},
    {TexCmdSymbol, "bullet", 183, 0x2022, 0x020F, 100},
    {TexCmdSymbol, "div", 184, 0x00F7, 0x0204, 100},
    {TexCmdSymbol, "neq", 185, 0x2260, 0x0000, 0},
    {TexCmdSymbol, "equiv", 186, 0x2261, 0x0211, 100},
    {TexCmdSymbol, "approx", 187, 0x2248, 0x0219, 100},
    {TexCmdSymbol, "aleph", 192, 0x2135, 0x0240, 100},
    {TexCmdSymbol, "Im", 193, 0x2111, 0x023D, 100},
    {TexCmdSymbol, "Re", 194, 0x211C, 0x023C, 100},
    {TexCmdSymbol, "wp", 195, 0x2118, 0x017D, 0},
    {TexCmdSymbol, "otimes", 196, 0x2297, 0x020A, 200},
    {TexCmdSymbol, "oplus", 197, 0x2295, 0x0208, 200},
    {TexCmdSymbol, "oslash", 198, 0x2205, 0x020B, 200},
    {TexCmdSymbol, "cap", 199, 0x2229, 0x025C, 200},
    {TexCmdSymbol, "cup", 200, 0x222A, 0x025B, 200},
    {TexCmdSymbol, "supseteq", 202, 0x2287, 0x0213, 100},
    {TexCmdSymbol, "supset", 201, 0x2283, 0x021B, 100},
    {TexCmdSymbol, "subseteq", 205, 0x2286, 0x0212, 100},
    {TexCmdSymbol, "subset", 204, 0x2282, 0x021A, 100},
    {TexCmdSymbol, "int", 242, 0x222B, 0x0273, 450},
    {TexCmdSymbol, "in", 206, 0x2208, 0x0232, 100},
    {TexCmdSymbol, "o", 111, 0x00F8, 0x0000, 0},
    {TexCmdSymbol, "copyright", 211, 0x00A9, 0x0000, 0},
    {TexCmdSymbol, "0", 198, 0x00D8, 0x023B, 200},
    {TexCmdSymbol, "ldots", 188, 0x2026, 0x0000, 0},
    {TexCmdSymbol, "varpi", 118, 0x03D6, 0x0124, 0},
    {TexCmdSymbol, "times", 180, 0x00D7, 0x0202, 100},
    {TexCmdSymbol, "cdot", 215, 0x00B7, 0x0201, 100},
    {TexCmdSymbol, "vee", 218, 0x2228, 0x025F, 100},
    {TexCmdSymbol, "wedge", 217, 0x2227, 0x025E, 100},
    {TexCmdSymbol, "perp", 94, 0x22A5, 0x023F, 100},
    {TexCmdSymbol, "mid", 189, 0x007C, 0x026A, 520},
    {TexCmdSymbol, "Leftarrow", 220, 0x21D0, 0x0228, 100},
    {TexCmdSymbol, "Rightarrow", 222, 0x21D2, 0x0229, 100},
    {TexCmdSymbol, "Leftrightarrow", 219, 0x21D4, 0x022C, 100},
    {TexCmdSymbol, "Uparrow", 221, 0x21D1, 0x022A, 420},
    {TexCmdSymbol, "Downarrow", 223, 0x21D3, 0x022B, 420},
    {TexCmdSymbol, "prime", 162, 0x2032, 0x0230, 100},
    {TexCmdSymbol, "nabla", 209, 0x2207, 0x0272, 100},
    {TexCmdSymbol, "surd", 214, 0x221A, 0x0000, 0},
    {TexCmdSymbol, "angle", 208, 0x2220, 0x0000, 0},
    {TexCmdSymbol, "neg", 216, 0x00AC, 0x023A, 100},
    {TexCmdSymbol, "lceil", 233, 0x2308, 0x0264, 520},
    {TexCmdSymbol, "rceil", 249, 0x2309, 0x0265, 520},
    {TexCmdSymbol, "lfloor", 235, 0x230A, 0x0262, 520},
    {TexCmdSymbol, "rfloor", 251, 0x230B, 0x0263, 520},
    {TexCmdSymbol, "langle", 225, 0x27E8, 0x0268, 520},
    {TexCmdSymbol, "rangle", 241, 0x27E9, 0x0269, 520},
    {TexCmdSymbol, "", kTexCommandEndCode, 0, 0, 0},
};

namespace {

// Set B keeps control codes out of the runs: positions 0..32 are written
// 33 higher and position 127 as 66.
constexpr int kSetBShift = 33;
constexpr int kSetBHighPosition = 127;
// The first code after the shifted block 33..65, so it cannot collide with a shifted position; a
// different shift would need a different value here.
constexpr int kSetBHighCode = 66;

}  // namespace

// Reverses the code choice of chooseTexGlyph. The set has to come along with the code, because
// code 66 means position 66 in set A but 127 in set B.
uint32_t texFontPosition(int set, uint32_t code) {
    if (set != kTexFontSetB) return code;
    // The upper bound is exclusive: 33..65 map back to 0..32, and 66 is left to the next test.
    // Code 53, for example, gives position 20.
    if (code >= uint32_t(kSetBShift) && code < uint32_t(2 * kSetBShift)) return code - kSetBShift;
    if (code == uint32_t(kSetBHighCode)) return kSetBHighPosition;
    // Set B codes outside 33..66 have no special meaning and pass through unchanged.
    return code;
}

// Splits the word into position, font number and depth, then picks the set from the position
// alone. For leq the word is 0x00640214: position 20, font 2 and depth 100, which gives set B,
// code 53 and the name "qvb_cmsy10". A word of 0, as in the cong row, gives font number 0 and a
// null fontName, so the name must be checked before use.
TexGlyphChoice chooseTexGlyph(int32_t word) {
    TexGlyphChoice choice;
    const int c = word & 0xFF;
    choice.fontNumber = (word >> 8) & 0xFF;
    // Position 127 needs its own test, since it is not below the shift and would otherwise fall
    // through to set A. The spadesuit row (0x027F) takes this branch and gets code 66.
    if (c == kSetBHighPosition) {
        choice.set = kTexFontSetB;
        choice.position = kSetBHighCode;
    } else if (c < kSetBShift) {
        choice.set = kTexFontSetB;
        choice.position = c + kSetBShift;
    } else {
        // Positions 33..126 and 128..255 keep their value as the code: partial (0x0140) is code 64
        // in set A.
        choice.set = kTexFontSetA;
        choice.position = c;
    }
    // Table words always name fonts 1 to 3; anything else has no font.
    choice.fontName =
        (choice.fontNumber >= 1 && choice.fontNumber <= 3) ? texFontNames[choice.set][choice.fontNumber - 1] : nullptr;
    // The shift is done unsigned and the result narrowed to 16 bits before it widens again, so a
    // high half of 0xFFFF becomes -1 and not 65535.
    choice.depth = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(word) >> 16));
    return choice;
}

namespace {

// Longest name in the table is 14 characters.
constexpr int kWideNameUnits = 16;

// Does no range check; the name table calls it with rows 0 to kTexCommandRows - 1, which leaves
// out the end row.
const char* commandNameAt(int row) { return texCommandTable[row].name; }

// One table is shared by all wide lookups. It is constructed on the first call, and its names are
// converted only when a lookup first needs them.
TexWideNameTable<kTexCommandRows, kWideNameUnits>& wideCommandNames() {
    static TexWideNameTable<kTexCommandRows, kWideNameUnits> table(&commandNameAt);
    return table;
}

}  // namespace

// Matches by prefix without looking for a word boundary, so "alphabet" finds alpha. The matched
// length is not returned; it is the length of the row's name.
const TexCommandEntry* findCommandRow(const char* text) {
    // The end row is recognised by its symbol code, not its empty name, so no real row may use
    // code 255 or the rows after it would never be reached.
    for (const TexCommandEntry* row = texCommandTable; row->symbolCode != kTexCommandEndCode; ++row) {
        // The first character decides most rows; the full compare is the same test.
        if (row->name[0] != text[0]) continue;
        // The length comes from the row's name, which makes the compare a prefix test; strncmp
        // also stops at the end of a shorter text.
        const int32_t n = TexCharTraits<char>::length(row->name);
        if (TexCharTraits<char>::compareN(text, row->name, n) == 0) return row;
    }
    // Empty text ends here as well, because no row before the end row has an empty name.
    return nullptr;
}

// Same first-match rule as the narrow overload, but find stops by row count and not at the end
// code.
const TexCommandEntry* findCommandRow(const char16_t* text) {
    // The callback runs while the name table's mutex is held, so it must not start another wide
    // lookup: the mutex is not recursive and would deadlock.
    const int found = wideCommandNames().find([text](int row, const char16_t* wideName) {
        // The first unit decides most rows; the full compare is the same test.
        if (wideName[0] != text[0]) return false;
        // The narrow length serves for the wide name too, since the conversion terminates each
        // name at that same count.
        const int32_t n = TexCharTraits<char>::length(texCommandTable[row].name);
        return TexCharTraits<char16_t>::compareN(text, wideName, n) == 0;
    });
    // The row index leads back to the static table, so the result stays valid after the lock is
    // released, unlike the converted names.
    return found < 0 ? nullptr : &texCommandTable[found];
}

}  // namespace qvtex
