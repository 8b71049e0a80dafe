#pragma once
// Public records and caller interfaces of the TeX-markup text engine.
//
// Every template takes the character type C (char: bytes in the host's local
// code page; char16_t: UTF-16) and, where a string is involved, S, the standard
// string of C. The library instantiates each template for exactly those two
// pairs; the extern declarations at the end of this file say so to callers.

#include <cstdint>
#include <string>

#include "qvgraphics_export.h"

namespace qvtex {

// Where the anchor lies on the horizontal axis of the text block.
enum TexTextHorzAlign : int32_t {
    TexHorzAlignLeft = 0,
    TexHorzAlignCenter = 1,
    TexHorzAlignRight = 2,
};

// Where the anchor lies on the vertical axis. Values outside the table give a
// zero offset on that axis.
enum TexTextVertAlign : int32_t {
    TexVertAlignTop = 0,       // top of the first line (its ascent)
    TexVertAlignCap = 1,       // cap line above the first baseline
    TexVertAlignMiddle = 2,    // vertical centre of the block
    TexVertAlignBaseline = 3,  // baseline of the first line
    TexVertAlignBottom = 4,    // bottom of the block
};

// The engine produces only these values; any other value a caller stores in a
// font record is carried through unchanged to its metrics and the package.
enum TexFontAngleType : int32_t {
    TexFontAngleNormal = 0,   // \rm, the default
    TexFontAngleItalic = 1,   // \it
    TexFontAngleOblique = 2,  // \sl
};

enum TexFontWeightType : int32_t {
    TexFontWeightNormal = 1,  // \rm, the default
    TexFontWeightBold = 3,    // \bf
};

// Device-unit rectangle. Note the field order: top, left, bottom, right.
// y grows downwards, so top <= bottom. All four fields -1 reports failure.
struct TexRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

// Anchor point in device units; only x and y are read.
struct TexReal_point3 {
    double x;
    double y;
    double z;
};

// A font description: family name, size in points, weight and angle.
// Copies are independent records. The point size of a default-constructed
// record is 0 until setSize is called.
template <class C, class S>
class FontInfoTemplate {
  public:
    FontInfoTemplate();
    FontInfoTemplate(const FontInfoTemplate& other);
    FontInfoTemplate& operator=(const FontInfoTemplate& other);
    virtual ~FontInfoTemplate();

    S getName() const;  // a copy of the name
    // The name itself, without a copy; valid while the record lives and its
    // name is not set again.
    const S& getNameRef() const { return name; }
    double getPointSize() const;
    TexFontWeightType getWeight() const;
    TexFontAngleType getAngle() const;

    void setName(const S& name);
    void setSize(double pointSize);
    void setWeight(TexFontWeightType weight);
    void setAngle(TexFontAngleType angle);

  protected:
    S name;
    double pointSize;
    TexFontWeightType weight;
    TexFontAngleType angle;
};

// One node of a drawing package: a run of text at an absolute device position,
// in drawing order. The library allocates every node and its font record; only
// QVTexParserTemplate::DestroyQVTexPackage frees them.
template <class C, class S>
struct TexPackageTemplate {
    C* text = nullptr;  // zero-terminated run text
    int32_t x = 0;      // start of the run's baseline, rotated and anchored
    int32_t y = 0;
    FontInfoTemplate<C, S>* font = nullptr;  // owned by the node
    double red = 0.0;                        // 0..1 each; meaningful only when hasColor is true
    double green = 0.0;
    double blue = 0.0;
    bool hasColor = false;  // the run lies inside a \color scope
    TexPackageTemplate* next = nullptr;
    // True: text was allocated by the library and is freed with the node.
    // False: text points into a caller's string (or prepareText's result),
    // which the caller keeps alive and unchanged while it uses the package.
    bool ownsText = false;
};

// Font metrics the caller implements for its own fonts and device. Lengths are
// device units. Slots 2 to 7 answer for the font most recently passed to
// setFont; the engine calls setFont again whenever the font it needs changes.
template <class C, class S>
class AbstractFontMetricsTemplate {
  public:
    AbstractFontMetricsTemplate();
    AbstractFontMetricsTemplate(const AbstractFontMetricsTemplate& other);
    AbstractFontMetricsTemplate& operator=(const AbstractFontMetricsTemplate& other);
    virtual ~AbstractFontMetricsTemplate();

    // Selects the font for the calls that follow. The record belongs to the
    // engine and is valid only during the call.
    virtual void setFont(FontInfoTemplate<C, S>* font) = 0;
    // Device units per point.
    virtual double getPixelsPerPoint() = 0;
    // Used only as |getCapMetric() - getDescent()|, the cap height.
    virtual int32_t getCapMetric() = 0;
    // Baseline to lowest point, positive.
    virtual int32_t getDescent() = 0;
    // Advance width of the text in the current font.
    virtual int32_t getStringWidth(const S& text) = 0;
    // Baseline to top of the font, positive.
    virtual int32_t getAscent() = 0;
    // Baseline-to-baseline distance for the second and later lines.
    virtual int32_t getLineSpacing() = 0;
    // True selects tight line spacing: a line's advance follows getLineSpacing
    // and the vertical shift of its runs, not their full height. Default false.
    virtual bool useTightLineSpacing() const;
};

// Character-level string services the caller implements.
template <class C, class S>
class TexStrUtilTemplate {
  public:
    TexStrUtilTemplate();
    TexStrUtilTemplate(const TexStrUtilTemplate& other);
    TexStrUtilTemplate& operator=(const TexStrUtilTemplate& other);
    virtual ~TexStrUtilTemplate();

    // Maps one input line to the text that is laid out: the same pointer (used
    // in place), another pointer (copied at once by the engine), or null (the
    // line contributes nothing).
    virtual C* prepareText(C* text) = 0;
    // First occurrence of ch in the zero-terminated text, or null.
    virtual C* findChar(C* text, int32_t ch) = 0;
    // Non-zero when ch counts as white space. Narrow characters arrive
    // sign-extended, UTF-16 units zero-extended.
    virtual int32_t isSpace(int32_t ch) = 0;
};

// Receives warnings about markup that cannot be interpreted. Formats and
// messages are narrow in both instantiations; only the text has type C. The
// engine ignores whatever the warner does with them.
template <class C>
class WarnerTemplate {
  public:
    WarnerTemplate();
    WarnerTemplate(const WarnerTemplate& other);
    WarnerTemplate& operator=(const WarnerTemplate& other);
    virtual ~WarnerTemplate();

    // After a whole layout pass: format "%s in TeX text string: \n'%s'", message
    // "unmatched '}'" or "incomplete command", text the lines joined by line
    // feeds (at most 200 characters).
    virtual void warnWithDetail(const char* format, const char* message, const C* text) = 0;
    // A command or argument that cannot be interpreted: format
    // "Unable to interpret TeX string \"%s\"", text the line being scanned.
    virtual void warnWithText(const char* format, const C* text) = 0;
    // The same without a line at hand, or closing a group that does not exist:
    // "Unable to interpret TeX string".
    virtual void warnMessage(const char* message) = 0;
};

extern template class QVGRAPHICS_EXPORT FontInfoTemplate<char, std::string>;
extern template class QVGRAPHICS_EXPORT FontInfoTemplate<char16_t, std::u16string>;
extern template struct QVGRAPHICS_EXPORT TexPackageTemplate<char, std::string>;
extern template struct QVGRAPHICS_EXPORT TexPackageTemplate<char16_t, std::u16string>;
extern template class QVGRAPHICS_EXPORT AbstractFontMetricsTemplate<char, std::string>;
extern template class QVGRAPHICS_EXPORT AbstractFontMetricsTemplate<char16_t, std::u16string>;
extern template class QVGRAPHICS_EXPORT TexStrUtilTemplate<char, std::string>;
extern template class QVGRAPHICS_EXPORT TexStrUtilTemplate<char16_t, std::u16string>;
extern template class QVGRAPHICS_EXPORT WarnerTemplate<char>;
extern template class QVGRAPHICS_EXPORT WarnerTemplate<char16_t>;

using FontInfo = FontInfoTemplate<char, std::string>;
using FontInfoW = FontInfoTemplate<char16_t, std::u16string>;
using TexPackage = TexPackageTemplate<char, std::string>;
using TexPackageW = TexPackageTemplate<char16_t, std::u16string>;
using AbstractFontMetrics = AbstractFontMetricsTemplate<char, std::string>;
using AbstractFontMetricsW = AbstractFontMetricsTemplate<char16_t, std::u16string>;
using TexStrUtil = TexStrUtilTemplate<char, std::string>;
using TexStrUtilW = TexStrUtilTemplate<char16_t, std::u16string>;
using Warner = WarnerTemplate<char>;
using WarnerW = WarnerTemplate<char16_t>;

}  // namespace qvtex
