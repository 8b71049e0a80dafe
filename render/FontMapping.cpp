#include "render/FontMapping.hh"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <tuple>

#include <fontconfig/fontconfig.h>

#include "qvtex/TexFontNames.h"

namespace qvrender {
namespace {

// Serves both as the engine's name, which map() compares with case, and as a family asked of
// fontconfig.
const char kSymbolName[] = "Symbol";
// URW's metric twin of the PostScript Symbol font; its Type 1 file carries
// the Symbol encoding, which the OpenType build of it does not.
const char kSymbolFamily[] = "Standard Symbols PS";
const char kType1Format[] = "Type 1";
// A family no machine has: whatever fontconfig answers for it is its default.
const char kNoSuchFamily[] = "qvrender no such family";
// Aliases that fontconfig resolves to some real family. A match under another name is expected for
// them, so mapFamily() does not count it as a substitution.
const char* const kGenericFamilies[] = {"serif", "sans-serif", "sans",    "monospace",
                                        "mono",  "cursive",    "fantasy", "system-ui"};

// Folds case byte by byte. The casts are needed because tolower is undefined for the negative
// values a plain char can hold, and the length test comes first because std::equal is given no end
// for b.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isGeneric(const std::string& family) {
    for (const char* g : kGenericFamilies)
        if (sameName(family, g)) return true;
    return false;
}

// Reduces the engine's weights to two: from TexFontWeightBold up is bold, the rest regular. The
// TeX variants, the fontconfig requests and the sorted lists all use this split.
bool isBold(qvtex::TexFontWeightType weight) { return weight >= qvtex::TexFontWeightBold; }

// Angles other than italic and oblique are drawn upright.
int fcSlant(qvtex::TexFontAngleType angle) {
    switch (angle) {
        case qvtex::TexFontAngleItalic:
            return FC_SLANT_ITALIC;
        case qvtex::TexFontAngleOblique:
            return FC_SLANT_OBLIQUE;
        default:
            return FC_SLANT_ROMAN;
    }
}

// fontconfig answers null or false when it runs out of memory: that is
// thrown as the allocation failure it is, never passed on as a pattern.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

template <class T>
T* checked(T* made) {
    if (made == nullptr) throw std::bad_alloc();
    return made;
}

void checked(FcBool done) {
    if (!done) throw std::bad_alloc();
}

PatternPtr newPattern() { return PatternPtr(checked(FcPatternCreate())); }

void addString(FcPattern* p, const char* object, const char* value) {
    checked(FcPatternAddString(p, object, reinterpret_cast<const FcChar8*>(value)));
}

PatternPtr stylePattern(qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle) {
    PatternPtr p = newPattern();
    checked(FcPatternAddInteger(p.get(), FC_WEIGHT, isBold(weight) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR));
    checked(FcPatternAddInteger(p.get(), FC_SLANT, fcSlant(angle)));
    return p;
}

// Runs fontconfig's substitutions on request, ready for a match or a sort.
void substitute(FcPattern* request) {
    checked(FcConfigSubstitute(nullptr, request, FcMatchPattern));
    FcDefaultSubstitute(request);
}

// fontconfig's best match for request; null when it has none.
PatternPtr bestMatch(PatternPtr request) {
    substitute(request.get());
    FcResult result = FcResultNoMatch;
    return PatternPtr(FcFontMatch(nullptr, request.get(), &result));
}

// Copies the strings, since those fontconfig returns belong to the pattern and end with it. A
// property the pattern lacks leaves its field as it was, so a fresh font without a file keeps an
// empty name, which means that nothing draws it.
void readFile(FcPattern* match, MappedFont& font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) font.file = reinterpret_cast<char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) font.index = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
        font.drawnAs = reinterpret_cast<char*>(family);
}

// A font may list several family names, for example in different languages, so the index runs
// until fontconfig has no further value.
bool hasFamily(FcPattern* match, const std::string& family) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (sameName(reinterpret_cast<char*>(value), family)) return true;
    return false;
}

// Computer Modern's own bold and slanted faces, where the family has them.
std::string texVariant(const std::string& base, bool bold, qvtex::TexFontAngleType angle) {
    const bool italic = angle == qvtex::TexFontAngleItalic;
    const bool slanted = angle == qvtex::TexFontAngleOblique;
    // The combined styles are tested before the single ones: bold italic gives cmbxti10, where
    // testing bold alone first would stop at cmbx10.
    if (base == "cmr10") {
        if (bold && italic) return "cmbxti10";
        if (bold && slanted) return "cmbxsl10";
        if (bold) return "cmbx10";
        if (italic) return "cmti10";
        if (slanted) return "cmsl10";
    }
    // These two change with weight alone; an italic or oblique request leaves them as they are.
    if (base == "cmmi10" && bold) return "cmmib10";
    if (base == "cmsy10" && bold) return "cmbsy10";
    return base;
}

}  // namespace

// Compares all the fields, so the set of answers keeps two fonts apart that share a file but
// differ in encoding, drawn name or substitution.
bool operator<(const MappedFont& a, const MappedFont& b) {
    return std::tie(a.file, a.index, a.codes, a.lowPositionsMoved, a.drawnAs, a.substituted) <
           std::tie(b.file, b.index, b.codes, b.lowPositionsMoved, b.drawnAs, b.substituted);
}

// fontconfig's fonts in order of closeness to one style, with their
// character sets.
struct FontMapping::SortedFonts {
    // Owned here, and null when fontconfig gave no list. Destroying the set also releases its hold
    // on the patterns, whose character sets fallbackFor() reads.
    FcFontSet* fonts = nullptr;
    ~SortedFonts() {
        if (fonts) FcFontSetDestroy(fonts);
    }
};

FontMapping::FontMapping(TexFontFiles& texFonts, std::function<void(const std::string&)> notice)
    : texFonts_(texFonts), notice_(std::move(notice)) {
    // Without its configuration fontconfig knows no fonts: families then
    // find nothing, and TeX's fonts still draw.
    fontconfigReady_ = FcInit() == FcTrue;
}

// Defined here because destroying sorted_ needs the complete SortedFonts, which the header just
// declares.
FontMapping::~FontMapping() = default;

// Stores the answer or finds the equal one already present. Elements of a std::set do not move and
// none is erased here, which is what lets callers keep the reference.
const MappedFont& FontMapping::intern(MappedFont font) {
    // What names a font nothing draws stays out of the answer, so that
    // unknown names do not each keep one.
    if (font.file.empty()) font = MappedFont{std::string(), 0, font.codes, font.lowPositionsMoved, {}, false};
    return *answers_.insert(std::move(font)).first;
}

bool FontMapping::isSymbolFont(const std::string& name) { return name == kSymbolName; }

const MappedFont& FontMapping::mapSymbolsIn(const std::string& family, qvtex::TexFontWeightType weight,
                                            qvtex::TexFontAngleType angle) {
    auto key = std::make_tuple(family, static_cast<int>(weight), static_cast<int>(angle));
    auto it = symbolFamilies_.find(key);
    if (it != symbolFamilies_.end()) return *it->second;
    // The family's own mapping reports a substitution once.
    MappedFont font = map(family, weight, angle);
    font.codes = GlyphCodes::SymbolCodes;
    if (symbolFamilies_.size() >= kMaxRememberedNames) symbolFamilies_.clear();
    const MappedFont& answer = intern(std::move(font));
    symbolFamilies_.emplace(std::move(key), &answer);
    return answer;
}

uint32_t FontMapping::position(const MappedFont& font, uint32_t code) {
    return qvtex::texFontPositionOf(font.lowPositionsMoved ? qvtex::kTexFontRunSetB : qvtex::kTexFontRunSetA, code);
}

const MappedFont& FontMapping::map(const std::string& name, qvtex::TexFontWeightType weight,
                                   qvtex::TexFontAngleType angle) {
    // The key is the name and style exactly as asked. An answer found here gives no new notice,
    // which keeps a substitution to one report per remembered key.
    auto key = std::make_tuple(name, static_cast<int>(weight), static_cast<int>(angle));
    auto it = names_.find(key);
    if (it != names_.end()) return *it->second;

    MappedFont font;
    int set = qvtex::kTexFontRunSetA;
    std::string texName;
    // On success, texName is the name without its prefix and set tells whether the low positions
    // were moved.
    if (qvtex::splitTexFontRunName(name, set, texName))
        font = mapTexFont(texName, set == qvtex::kTexFontRunSetB, weight, angle);
    else if (name == kSymbolName)
        font = mapSymbolFont();
    else
        font = mapFamily(name, weight, angle);

    // Must run before font is moved into intern(). The empty file is tested first, so one lookup
    // gives at most one notice.
    if (notice_ && font.file.empty())
        notice_("font \"" + name + "\" cannot be drawn: no font file on this machine has it");
    else if (notice_ && font.substituted)
        notice_("font \"" + name + "\" is not installed; drawing it in \"" + font.drawnAs + "\"");
    // Clearing before the insertion keeps the new name and holds the table to kMaxRememberedNames.
    if (names_.size() >= kMaxRememberedNames) names_.clear();
    const MappedFont& answer = intern(std::move(font));
    names_.emplace(std::move(key), &answer);
    return answer;
}

MappedFont FontMapping::mapTexFont(const std::string& texName, bool moved, qvtex::TexFontWeightType weight,
                                   qvtex::TexFontAngleType angle) {
    MappedFont font;
    font.codes = GlyphCodes::FontEncoding;
    font.lowPositionsMoved = moved;
    std::string chosen = texVariant(texName, isBold(weight), angle);
    std::string file = texFonts_.type1(chosen).string();
    // A bold cmr10 asks for cmbx10 first; without a file for that, plain cmr10 is tried.
    // substituted stays false, so losing the style gives no notice. If the plain font has no file
    // either, the empty name makes map() report it.
    if (file.empty()) {
        chosen = texName;
        file = texFonts_.type1(chosen).string();
    }
    font.file = file;
    font.drawnAs = chosen;
    return font;
}

MappedFont FontMapping::mapSymbolFont() {
    MappedFont font;
    font.codes = GlyphCodes::FontEncoding;
    if (!fontconfigReady_) return font;
    for (const char* family : {kSymbolFamily, kSymbolName}) {
        PatternPtr p = newPattern();
        addString(p.get(), FC_FAMILY, family);
        addString(p.get(), FC_FONTFORMAT, kType1Format);
        const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> os(
            checked(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr)), FcObjectSetDestroy);
        const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontList(nullptr, p.get(), os.get()),
                                                                          FcFontSetDestroy);
        if (set && set->nfont > 0) readFile(set->fonts[0], font);
        if (!font.file.empty()) return font;
    }
    // No Type 1 Symbol font: take fontconfig's answer for "Symbol"; its glyphs
    // are then looked up through whatever symbol encoding the face offers.
    PatternPtr request = newPattern();
    addString(request.get(), FC_FAMILY, kSymbolName);
    if (const PatternPtr match = bestMatch(std::move(request))) {
        readFile(match.get(), font);
        font.substituted = !hasFamily(match.get(), kSymbolName) && !hasFamily(match.get(), kSymbolFamily);
    }
    return font;
}

MappedFont FontMapping::mapFamily(const std::string& family, qvtex::TexFontWeightType weight,
                                  qvtex::TexFontAngleType angle) {
    MappedFont font;
    if (!fontconfigReady_) return font;
    PatternPtr request = stylePattern(weight, angle);
    addString(request.get(), FC_FAMILY, family.c_str());
    const PatternPtr match = bestMatch(std::move(request));
    if (!match) return font;
    readFile(match.get(), font);
    if (!isGeneric(family) && !hasFamily(match.get(), family)) {
        // fontconfig always answers something; when the answer is the one it
        // gives for a family nobody has, it did not know the name either.
        PatternPtr probe = stylePattern(weight, angle);
        addString(probe.get(), FC_FAMILY, kNoSuchFamily);
        if (const PatternPtr fallback = bestMatch(std::move(probe))) {
            MappedFont other;
            readFile(fallback.get(), other);
            font.substituted = other.file == font.file && other.index == font.index;
        }
    }
    return font;
}

FontMapping::SortedFonts& FontMapping::sortedFor(qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle) {
    auto key = std::make_tuple(isBold(weight), fcSlant(angle));
    auto it = sorted_.find(key);
    if (it != sorted_.end()) return *it->second;
    auto sorted = std::make_unique<SortedFonts>();
    if (fontconfigReady_) {
        const PatternPtr request = stylePattern(weight, angle);
        substitute(request.get());
        FcResult result = FcResultNoMatch;
        sorted->fonts = FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result);
    }
    return *sorted_.emplace(key, std::move(sorted)).first->second;
}

void FontMapping::reportMissing(uint32_t codePoint) {
    // With a limit of 8, the first eight calls name their character with the count going from 0 to
    // 8. The ninth says that no more follow and leaves the count at 9, and later calls return
    // here.
    if (!notice_ || missingReported_ > kMaxMissingNotices) return;
    if (missingReported_++ == kMaxMissingNotices) {
        notice_("more characters that no font on this machine has are not reported");
        return;
    }
    // Room for "U+", eight hex digits and the terminator, 11 bytes. Code point 0x41 prints as
    // U+0041.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
    notice_(std::string("no font on this machine has the character ") + code +
            "; the font's missing-character glyph stands in");
}

const MappedFont& FontMapping::fallbackFor(uint32_t codePoint, qvtex::TexFontWeightType weight,
                                           qvtex::TexFontAngleType angle) {
    // Failures are remembered too, so a character without a font is neither searched for nor
    // reported again until the memory is cleared.
    auto key = std::make_tuple(codePoint, static_cast<int>(weight), static_cast<int>(angle));
    auto it = fallbacks_.find(key);
    if (it != fallbacks_.end()) return *it->second;
    // Keeps the default Unicode codes, which suits a face found by code point.
    MappedFont font;
    // Sorted by closeness to the requested style; the first face that has
    // the character wins, whatever its family.
    const FcFontSet* sorted = sortedFor(weight, angle).fonts;
    // The loop ends once a file is found; a null list or a font without a file name simply leaves
    // it empty. The character set belongs to the pattern and is not freed here.
    for (int i = 0; sorted && i < sorted->nfont && font.file.empty(); ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
            FcCharSetHasChar(has, codePoint))
            readFile(sorted->fonts[i], font);
    }
    if (font.file.empty()) reportMissing(codePoint);
    // Text using ever more characters starts the memory afresh rather than grow it.
    if (fallbacks_.size() >= kMaxRememberedFallbacks) fallbacks_.clear();
    const MappedFont& answer = intern(std::move(font));
    fallbacks_.emplace(key, &answer);
    return answer;
}

}  // namespace qvrender
