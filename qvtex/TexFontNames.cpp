#include "qvtex/TexFontNames.h"

#include <cstring>

#include "qvtex/TexCommandTable.hh"

namespace qvtex {

static_assert(kTexFontRunSetA == kTexFontSetA && kTexFontRunSetB == kTexFontSetB, "one numbering of the sets");

namespace {

constexpr char kPrefixEnd = '_';

// A set's prefix is what its run names share: everything up to the first
// underscore of the table's names.
size_t prefixLength(int set) {
    const char* name = texFontNames[set][0];
    const char* end = std::strchr(name, kPrefixEnd);
    return end ? size_t(end - name) + 1 : 0;
}

}  // namespace

bool splitTexFontRunName(const std::string& name, int& set, std::string& texFont) {
    for (int s : {kTexFontSetA, kTexFontSetB}) {
        const size_t n = prefixLength(s);
        if (n > 0 && name.compare(0, n, texFontNames[s][0], n) == 0) {
            set = s;
            texFont = name.substr(n);
            return true;
        }
    }
    return false;
}

uint32_t texFontPositionOf(int set, uint32_t code) { return texFontPosition(set, code); }

uint32_t symbolCodeCharacter(uint32_t code) {
    struct Characters {
        uint32_t of[256];
        Characters() {
            for (uint32_t c = 0; c < 256; ++c) of[c] = c;
            // The first row of a code wins, as the table's lookup finds it.
            for (int row = kTexCommandRows - 1; row >= 0; --row) {
                const TexCommandEntry& entry = texCommandTable[row];
                if (entry.kind == TexCmdSymbol && entry.symbolCode > 0 && entry.symbolCode < 256 && entry.unicode > 0)
                    of[entry.symbolCode] = static_cast<uint32_t>(entry.unicode);
            }
        }
    };
    static const Characters characters;
    return code < 256 ? characters.of[code] : code;
}

int texCommandRowCount() { return kTexCommandRows; }

bool texSymbolGlyph(int row, TexSymbolGlyph& glyph) {
    if (row < 0 || row >= kTexCommandRows) return false;
    const TexCommandEntry& entry = texCommandTable[row];
    // The engine draws a symbol from the TeX fonts when its word is positive.
    if (entry.kind != TexCmdSymbol || texWord(entry) <= 0) return false;
    const TexGlyphChoice choice = chooseTexGlyph(texWord(entry));
    if (!choice.fontName) return false;
    glyph.command = entry.name;
    glyph.runFont = choice.fontName;
    glyph.runCode = static_cast<uint32_t>(choice.position);
    glyph.texFont = texFontNames[kTexFontSetA][choice.fontNumber - 1] + prefixLength(kTexFontSetA);
    glyph.position = entry.texGlyph & 0xFFu;
    return true;
}

}  // namespace qvtex
