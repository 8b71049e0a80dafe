/*
 * Builds the Markdown reference of the TeX-like markup as one string. Fixed paragraphs on grouping
 * and prefix matching come first, then a table with one row per entry of texCommandTable, then the
 * named colours. Rows and colours are read from the engine's own tables, so the lists follow those
 * tables, while the prose and the effect texts are literals here and must be kept in step by hand.
 */
#include "qvtex/reference/MarkupReference.hh"

#include <cstdio>
#include <string>

#include <unicode/utf8.h>

#include "qvtex/TexArguments.hh"
#include "qvtex/TexCommandTable.hh"

namespace qvtex {

namespace {

// What a command of each kind does; symbols are described by their glyphs.
const char* effectOf(int32_t kind) {
    // A kind without a case falls to the default and leaves its Draws cell empty, so a new
    // non-symbol kind needs a text here.
    switch (kind) {
        case TexCmdCaret:
        case TexCmdUnderscore:
        case TexCmdOpenBrace:
        case TexCmdCloseBrace:
        case TexCmdBackslash:
            return "the character itself, without its markup meaning";
        case TexCmdRoman:
            return "upright, normal weight, to the end of the group";
        case TexCmdBold:
            return "bold, to the end of the group (the slant is kept)";
        case TexCmdItalic:
            return "italic, to the end of the group (the weight is kept)";
        case TexCmdSlanted:
            return "oblique, to the end of the group (the weight is kept)";
        case TexCmdFontName:
            return "`\\fontname{Family}`: that font family, to the end of the group";
        case TexCmdFontSize:
            return "`\\fontsize{N}`: N points (times the hint multiplier), to the end of the group";
        case TexCmdNewline:
            return "a line break";
        case TexCmdColor:
            return "`\\color{name}` (a name below) or `\\color[rgb]{r,g,b}` (0 to 1 each, commas or spaces "
                   "between): that colour, to the end of the group";
        default:
            return "";
    }
}

// The append macro checks neither the code nor the space left, so the buffer has room for the
// longest sequence. It writes no terminating null, hence the explicit length: 0x3B1 becomes the
// two bytes CE B1.
std::string utf8(int32_t code) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, code);
    return std::string(bytes, static_cast<size_t>(length));
}

// Markdown code span of a command: a backtick inside needs a longer fence,
// and "\\" and "|" are fine inside one.
std::string command(const char* name) { return std::string("`\\") + name + "`"; }

// Indexed by font number minus one, so the order must match the numbers in the high bits of
// texGlyph.
const char* const kTexFontFiles[3] = {"cmmi10", "cmsy10", "cmr10"};

}  // namespace

std::string markupReference() {
    std::string out;
    out +=
        "Outside commands: `^` raises the next character or `{group}` as a superscript and `_` lowers it as a "
        "subscript, both at a smaller size; `{` and `}` group text, and font, size and colour changes end with "
        "their group. Every other character is drawn as it is.\n\n";
    out +=
        "Command names match as prefixes: after a backslash the longest name of the table that begins the text is "
        "the command, and the letters after it are text, so `\\alphax` draws \"αx\", `\\bfseries` is `\\bf` "
        "followed by \"series\", and `\\int` is ∫ where `\\in{}t` is ∈ followed by \"t\". Whatever follows a command "
        "is drawn, a space too: `\\alpha x` draws \"α x\" and `{\\bf Bold}` draws \" Bold\" with its space. Write "
        "`\\alpha{}x` and `{\\bf{}Bold}` (or `{\\bfBold}`): an empty group ends a name and draws nothing.\n\n";
    out += "| Command | Draws | Unicode | TeX font glyph |\n|---|---|---|---|\n";
    // Shared by the glyph and colour entries; snprintf cuts anything beyond 63 characters.
    char buffer[64];
    for (int i = 0; i < kTexCommandRows; ++i) {
        const TexCommandEntry& row = texCommandTable[i];
        out += "| " + command(row.name) + " | ";
        // Commands that are not symbols have no code or glyph, so their last two cells stay empty
        // to keep four columns.
        if (row.kind != TexCmdSymbol) {
            out += effectOf(row.kind);
            out += " | | |\n";
            continue;
        }
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(row.unicode));
        out += utf8(row.unicode) + " | " + buffer + " | ";
        // The low byte is the position in the font, the bits above it the font number: 0x010B
        // gives font 1 and prints "cmmi10 0x0B".
        const int font = row.texGlyph >> 8;
        // This range check also keeps the array index valid.
        if (font >= 1 && font <= 3) {
            std::snprintf(buffer, sizeof buffer, "%s 0x%02X", kTexFontFiles[font - 1], row.texGlyph & 0xFF);
            out += buffer;
        } else {
            out += "none: the Symbol font or Unicode";
        }
        out += " |\n";
    }
    out += "\nColour names of `\\color` (case ignored):";
    for (int i = 0; i < kTexNamedColors; ++i) {
        std::snprintf(buffer, sizeof buffer, " `%s` (%g, %g, %g)%s", texNamedColors[i].name, texNamedColors[i].red,
                      texNamedColors[i].green, texNamedColors[i].blue, i + 1 < kTexNamedColors ? "," : ".");
        out += buffer;
    }
    out += "\n";
    return out;
}

}  // namespace qvtex
