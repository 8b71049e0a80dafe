#pragma once
// The TeX fonts that the markup engine names in its runs when symbols come
// from the TeX fonts, and how a character of such a run maps back to a
// position of the font: what a renderer needs to draw the glyph the engine
// chose. Every call here is cheap, allocation-free unless it returns a
// string, and safe from any thread.

#include <cstdint>
#include <string>

#include "qvgraphics_export.h"

namespace qvtex {

// The font sets of the run names: set A draws positions as they are, set B
// has its low positions moved up (see texFontPositionOf).
constexpr int kTexFontRunSetA = 0;
constexpr int kTexFontRunSetB = 1;

// Whether name is a TeX-font run name (the set's prefix and a TeX font's
// name, e.g. set B's "cmsy10"); gives the set and the TeX font's name.
QVGRAPHICS_EXPORT bool splitTexFontRunName(const std::string& name, int& set, std::string& texFont);

// The position in the TeX font that a run character code of set draws.
QVGRAPHICS_EXPORT uint32_t texFontPositionOf(int set, uint32_t code);

// One row of the markup's symbol table as the engine draws it from the TeX
// fonts: the command, the run's font name and character code, and the TeX
// font and position the table gives for it.
struct TexSymbolGlyph {
    const char* command = nullptr;
    const char* runFont = nullptr;
    uint32_t runCode = 0;
    const char* texFont = nullptr;  // cmmi10, cmsy10 or cmr10
    uint32_t position = 0;
};

// The Unicode character that a code of the "Symbol" font stands for in the
// narrow engine's runs: the table's symbol with that code, else the code
// itself (Symbol's digits, punctuation and the Greek capitals that look
// Latin share their codes with ASCII). Codes above 255 are returned as they
// are.
QVGRAPHICS_EXPORT uint32_t symbolCodeCharacter(uint32_t code);

// Rows in the command table, and the TeX glyph of row 0 .. count - 1; false
// for a row the TeX fonts do not draw (commands, symbols without a TeX glyph)
// or out of range.
QVGRAPHICS_EXPORT int texCommandRowCount();
QVGRAPHICS_EXPORT bool texSymbolGlyph(int row, TexSymbolGlyph& glyph);

}  // namespace qvtex
