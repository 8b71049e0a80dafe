#pragma once
// The engine state that one parser owns, its group records, and the
// operations of every stage of the pipeline (scanner, runs, lines, arguments,
// validation, geometry, package). Each stage defines its operations in a
// source file of its own and instantiates them for char and char16_t there.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexCommandTable.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

enum TexGroupKind : int32_t {
    TexGroupSubscript = 0,
    TexGroupSuperscript = 1,
    TexGroupPlain = 2,  // brace groups, the outermost group, the group around a symbol
};

// Limits of the fixed buffers.
constexpr int kTexFontNameChars = 80;  // font names, without terminator
constexpr int kTexPendingChars = 128;  // pending run, without terminator
constexpr int kTexInlineGroups = 5;    // group records held inside the state
constexpr int kTexInlineLines = 25;    // line-table entries held inside the state

// One open group.
template <class C>
struct TexGroup {
    int32_t braced = 0;  // 1: ends at "}"; 0: a script waiting for its one token
    int32_t scriptLevel = 0;
    int32_t subscriptX = 0;
    int32_t superscriptX = 0;
    int32_t penX = 0;
    int32_t subscriptBaseline = 0;
    int32_t superscriptBaseline = 0;
    int32_t baseline = 0;
    C fontName[kTexFontNameChars + 1] = {};
    double pointSize = 0.0;
    TexFontAngleType angle = TexFontAngleNormal;
    TexFontWeightType weight = TexFontWeightNormal;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    bool hasColor = false;
    TexGroupKind kind = TexGroupPlain;
    TexGroup* parent = nullptr;
};

// Arithmetic on device units wraps like the 32-bit machine arithmetic it
// models, instead of being undefined when caller metrics are extreme.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrapAbs(int32_t a) { return a < 0 ? wrapSub(0, a) : a; }

// double -> int32 towards zero; NaN gives 0 and values beyond the range are
// clamped, since the conversion would otherwise be undefined.
inline int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
// double -> int64 towards zero, clamped the same way.
inline int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}
inline int32_t clampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The record handed to setFont during a pass. It lives in the state and keeps
// its name's storage, so selecting a font allocates nothing.
template <class C, class S>
class TexPassFontInfo : public FontInfoTemplate<C, S> {
  public:
    TexPassFontInfo() { this->name.reserve(kTexFontNameChars + 1); }
    void assignName(const C* name) { this->name.assign(name); }
    void reset() {
        this->name.clear();
        this->pointSize = 0.0;
        this->weight = TexFontWeightNormal;
        this->angle = TexFontAngleNormal;
    }
};

// A node's font record, filled from a group without a temporary string.
template <class C, class S>
class TexNodeFontInfo : public FontInfoTemplate<C, S> {
  public:
    void assignName(const C* name) { this->name.assign(name); }
};

template <class C, class S>
class TexParserState {
  public:
    using Metrics = AbstractFontMetricsTemplate<C, S>;
    using Font = FontInfoTemplate<C, S>;
    using Package = TexPackageTemplate<C, S>;
    using StrUtil = TexStrUtilTemplate<C, S>;
    using Warn = WarnerTemplate<C>;
    using Group = TexGroup<C>;
    using Traits = TexCharTraits<C>;

    TexParserState(StrUtil* strUtil, Warn* warner, bool useTexFonts);
    ~TexParserState();
    TexParserState(const TexParserState&) = delete;
    TexParserState& operator=(const TexParserState&) = delete;

    // --- Scanner and layout pass (TexScanner.cpp) ---
    // Opens a group inside the current one; the first five live in `groups`.
    void pushGroup(Metrics* metrics, int32_t braced, TexGroupKind kind);
    // Closes the current group; warns when none is open.
    void popGroup(Metrics* metrics);
    // Scans one line of markup: 0 at its end (or when it contributes nothing),
    // -1 when the scan failed. A null line is an empty line.
    int32_t scanString(Metrics* metrics, const C* line);
    // One measuring or building pass over all lines, with warning and plain
    // fallback; never returns -1.
    int32_t layoutStrings(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                          TexTextHorzAlign horzAlign, bool* fallback);
    // Closes every open group.
    void popAllGroups(Metrics* metrics);
    // Returns the state to its between-operations shape after a caller's object
    // threw out of a pass: no group open, nothing pending, no package under way.
    void abandonPass();

    // --- Command lookup (TexCommandTable.cpp) ---
    // Position after the command (and its argument), or null.
    C* lookupCommand(C* text);

    // --- Runs and measurement (TexRuns.cpp) ---
    void applyFont(Metrics* metrics);
    void addChar(Metrics* metrics);
    void flushRun(Metrics* metrics);
    void measureRun(Metrics* metrics, const C* text, int32_t length);
    // |cap metric - descent| of the selected font, asking for the cap metric first.
    static int32_t capHeight(Metrics* metrics);
    void emitSymbol(Metrics* metrics);
    void setGroupFontName(const C* name, int32_t limit);
    void scriptStep();
    // Puts the group's pen and both script pens at x on baseline, and its
    // script baselines half of trunc(pixels per point * pointSize) below and
    // above it.
    void placeGroupAt(Metrics* metrics, Group& group, int32_t x, int32_t baseline, double pointSize);
    void placeOpenedGroup(Metrics* metrics, Group& group, const Group& parent);
    void returnClosedGroup(const Group& group, Group& parent);

    // --- Lines (TexLines.cpp) ---
    void chooseLineTables(int count);
    void measurePlainLines(Metrics* metrics, const C* const* strings, int count);
    int32_t measureMarkupLines(Metrics* metrics, const C* const* strings, int count);
    void startLine(Metrics* metrics, int line, TexTextHorzAlign horzAlign);
    void breakLine(Metrics* metrics);
    // Line-table entry, 0 outside the tables of the last measuring pass.
    int32_t lineWidthAt(int line) const;
    int32_t lineBaselineAt(int line) const;

    // --- Command arguments (TexArguments.cpp) ---
    C* parseFontSize(C* argument);
    C* parseFontName(C* argument);
    C* parseColor(C* argument);

    // --- Validation (TexValidation.cpp) ---
    int32_t validateStrings(const C* const* strings, int count);

    // --- Geometry (TexGeometry.cpp) ---
    // Measuring pass and block offset of the first baseline from the anchor.
    int32_t alignmentPass(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                          TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, int32_t* dx,
                          int32_t* dy);
    void boxCorners(int32_t dx, int32_t dy, double angle, double margin, double* xs, double* ys) const;
    void getExtent(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                   TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle, TexRect* rect);
    void getRotatedBox(Metrics* metrics, const C* const* strings, int count, bool interpret, const Font* font,
                       TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle,
                       double margin, double* xCorners, double* yCorners);

    // --- Drawing package (TexPackage.cpp) ---
    int createPackage(const C* const* strings, int count, bool interpret, Metrics* metrics, const Font* font,
                      TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback, double angle,
                      const TexReal_point3* anchor, Package** package);
    // Appends a node at the current group's pen position.
    void appendNode(C* text, bool ownsText);
    static C* copyText(const C* text);
    static void destroyPackage(Package* package);

    // --- Caller services, safe against a missing string utility ---
    C* prepareText(C* text);
    C* findChar(C* text, C ch);
    // findChar(argument, '{') for the argument parsers, answered again without
    // a search where the line's last search already tells the answer.
    C* findOpenBrace(C* argument);
    bool isSpace(C ch);
    int32_t stringWidth(Metrics* metrics, const C* text, int32_t length);

    // --- The state, grouped by the stage that writes it ---

    // The group stack (pushGroup, popGroup): the first five records live here,
    // deeper ones are allocated while open.
    struct GroupStack {
        Group groups[kTexInlineGroups];
        int32_t depth = 0;
        Group* current = nullptr;  // the innermost open group, null when none is open
    };
    // What the scanner knows between tokens.
    struct Scan {
        // The current group's font may differ from the one last handed to setFont.
        int32_t fontChanged = 0;
        C currentChar[Traits::kCurrentCharUnits] = {};  // the character to add next
        // Warnings the scanner and the group stack have given so far; a layout
        // pass compares it to decide whether a failed scan was already reported.
        int32_t warningsGiven = 0;
    };
    // The last command lookup (lookupCommand).
    struct Command {
        TexCommandKind kind = TexCmdCaret;
        int32_t unicode = 0;
        int32_t texWord = 0;
    };
    // A line's last search for "{": from where, and the first "{" at or after
    // it (null: none). An argument whose "}" comes before its "{" resumes the
    // scan before that "{", so without it every such argument would search the
    // rest of the line again.
    struct OpenBraceSearch {
        C* from = nullptr;
        C* found = nullptr;
    };
    // The argument parsers' results, used only after a successful parse.
    struct Arguments {
        int32_t fontSize = 0;
        C fontName[kTexFontNameChars + 1] = {};
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
        // The last search for "{" in the line being scanned (see OpenBraceSearch);
        // set only while scanString scans a line.
        OpenBraceSearch* lineSearch = nullptr;
    };
    // Runs and their measurement. The pass's font record and the text handed
    // to getStringWidth keep their storage, so typical passes allocate nothing.
    struct Run {
        C pending[kTexPendingChars + 1] = {};
        int32_t pendingCount = 0;
        int32_t glyphDepth = 0;    // depth of the TeX glyph being measured, 0 outside symbols
        Font* fontInfo = nullptr;  // the record handed to setFont, only during a pass
        TexPassFontInfo<C, S> passFontInfo;
        S widthText;
    };
    // Extents of the line being measured (runs and line passes). After a
    // measuring pass capTop holds the cap offset and width the block width.
    struct CurrentLine {
        int32_t top = 0;
        int32_t capTop = 0;
        int32_t bottom = 0;
        int32_t width = 0;
        int32_t spacing = 0;
        int32_t startX = 0;  // the pen x a line break inside a line returns to
    };
    // Line tables and block results of the last measuring pass (line passes):
    // the tables inside the state, or heap tables for more than 25 lines.
    struct Lines {
        int32_t inlineWidths[kTexInlineLines] = {};
        int32_t inlineHeights[kTexInlineLines] = {};
        int32_t inlineBaselines[kTexInlineLines] = {};
        int32_t* widths = nullptr;
        int32_t* heights = nullptr;
        int32_t* baselines = nullptr;
        std::unique_ptr<int32_t[]> heapTables;
        int tableCount = 0;
        int32_t blockWidth = 0;
        int32_t blockHeight = 0;
        int32_t firstLineTop = 0;
    };
    // The building pass: rotation, origin and the package list under way.
    struct Building {
        float sinAngle = 0.0f;
        float cosAngle = 1.0f;
        int32_t originX = 0;
        int32_t originY = 0;
        Package* tail = nullptr;
        Package* head = nullptr;
    };
    // Which pass runs, set by the public operations.
    struct Pass {
        bool measuring = false;
        bool validating = false;
    };
    // The caller's objects (not owned) and settings: constructor and setters.
    struct Settings {
        Warn* warner = nullptr;
        StrUtil* strUtil = nullptr;
        bool useUnicodeSymbols = false;
        bool useTexFonts = false;
        int32_t hintMultiplier = 1;
        bool measureWholeWords = false;
    };

    GroupStack groupStack;
    Scan scan;
    Command command;
    Arguments arguments;
    Run run;
    CurrentLine currentLine;
    Lines lines;
    Building building;
    Pass pass;
    Settings settings;
};

}  // namespace qvtex
