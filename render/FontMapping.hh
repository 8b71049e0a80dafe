#pragma once
// Which font file draws a font name of the label engine, and how the
// characters of a run select glyphs in it.
//
// - "qva_<tex font>" (the engine's "qva_cmmi10", "qva_cmsy10", "qva_cmr10"):
//   TeX Live's Type 1 font of that name; characters are positions in the
//   font's own encoding. Bold and slanted requests take the matching Computer
//   Modern variant where one exists (cmbx10, cmti10, cmmib10, ...).
// - "qvb_<tex font>": the same font with its low positions moved up, the
//   engine's way of keeping control codes out of its runs: 33..65 draw
//   positions 0..32 and 66 draws position 127.
// - "Symbol": a font in the Adobe Symbol encoding (URW's Standard Symbols PS).
// - any other name: fontconfig's best match at the requested weight and
//   slant, with Unicode characters. A name fontconfig does not know falls
//   back to its default face, as a plotting user expects, and is reported once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "qvtex/TexTypes.h"
#include "render/TexFontFiles.hh"

namespace qvrender {

enum class GlyphCodes {
    Unicode,       // characters are Unicode code points
    FontEncoding,  // characters are positions in the font's built-in encoding
    // Characters are codes of the Symbol font, drawn as the Unicode
    // characters they stand for (qvtex::symbolCodeCharacter) from a font
    // with Unicode characters; runCodes turns them into code points.
    SymbolCodes,
};

// Whether a font's run codes are, once runCodes has made them, Unicode
// code points.
inline bool unicodeCodes(GlyphCodes codes) { return codes != GlyphCodes::FontEncoding; }

struct MappedFont {
    std::string file;  // empty when nothing on this machine can draw the name
    int index = 0;     // face index inside the file
    GlyphCodes codes = GlyphCodes::Unicode;
    bool lowPositionsMoved = false;  // the "qvb_" remapping applies
    std::string drawnAs;             // what draws it: a TeX font or a family name
    bool substituted = false;        // the requested name was unknown
};

bool operator<(const MappedFont& a, const MappedFont& b);

class FontMapping {
  public:
    // notice receives one line of text for each name that had to be
    // substituted; it may be empty.
    explicit FontMapping(TexFontFiles& texFonts, std::function<void(const std::string&)> notice = {});
    // Replaces the notice; an empty one drops what follows.
    void setNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

    // The font for a UTF-8 name at a weight and angle. Answers are valid for
    // the mapping's life; the names behind them are remembered up to
    // kMaxRememberedNames (then forgotten all at once, and a substitution is
    // reported again when its name comes back). Throws std::bad_alloc when
    // fontconfig runs out of memory (so does fallbackFor); without a
    // fontconfig configuration, families map to no file.
    const MappedFont& map(const std::string& name, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle);

    // The font that draws the symbols of a "Symbol" run in family instead:
    // family's face, with the run's codes as GlyphCodes::SymbolCodes, so
    // that the characters family lacks come from a face that has them.
    // Remembered as map() remembers names.
    const MappedFont& mapSymbolsIn(const std::string& family, qvtex::TexFontWeightType weight,
                                   qvtex::TexFontAngleType angle);
    // Whether name is the engine's "Symbol" font.
    static bool isSymbolFont(const std::string& name);

    // The font position that a character code of a font draws: the "qvb_"
    // move for such fonts, the code itself otherwise.
    static uint32_t position(const MappedFont& font, uint32_t code);

    // A face that has a glyph for a Unicode code point at the given weight and
    // angle, for characters that a run's own face lacks; empty file when none.
    // Valid for the mapping's life. fontconfig sorts the fonts once per style;
    // each new code point then costs a walk over the sorted fonts' character
    // sets, and answers are remembered up to kMaxRememberedFallbacks code
    // points. A character no font has is reported through notice, up to
    // kMaxMissingNotices of them, then once that further ones are not.
    const MappedFont& fallbackFor(uint32_t codePoint, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle);

    static constexpr size_t kMaxRememberedNames = 1024;
    static constexpr size_t kMaxRememberedFallbacks = 4096;
    static constexpr size_t kMaxMissingNotices = 8;

    ~FontMapping();
    FontMapping(const FontMapping&) = delete;
    FontMapping& operator=(const FontMapping&) = delete;

  private:
    struct SortedFonts;
    const MappedFont& intern(MappedFont font);
    SortedFonts& sortedFor(qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle);
    void reportMissing(uint32_t codePoint);

    MappedFont mapTexFont(const std::string& texName, bool moved, qvtex::TexFontWeightType weight,
                          qvtex::TexFontAngleType angle);
    MappedFont mapSymbolFont();
    MappedFont mapFamily(const std::string& family, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle);

    TexFontFiles& texFonts_;
    std::function<void(const std::string&)> notice_;
    // Every distinct answer, kept for the mapping's life: answers name font
    // files of this machine, so there are as many as fonts installed at most.
    std::set<MappedFont> answers_;
    bool fontconfigReady_ = false;  // FcInit loaded a configuration
    std::map<std::tuple<std::string, int, int>, const MappedFont*> names_;
    std::map<std::tuple<std::string, int, int>, const MappedFont*> symbolFamilies_;
    std::map<std::tuple<uint32_t, int, int>, const MappedFont*> fallbacks_;
    std::map<std::tuple<bool, int>, std::unique_ptr<SortedFonts>> sorted_;
    size_t missingReported_ = 0;
};

}  // namespace qvrender
