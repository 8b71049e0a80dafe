#pragma once
// Runs one label through every public operation of a text-engine parser:
// validation, both extents and a drawing package that is walked and freed.
//
// The first three input bytes pick the settings, the rest is the label; the
// caller splits it into lines.
//   byte 0: bit 0 interpret, bit 1 TeX fonts, bit 2 whole words, bit 3 fallback
//           on entry, bits 4-5 prepareText mode, bits 6-7 horizontal alignment
//   byte 1: bits 0-2 vertical alignment, bits 3-7 the angle
//   byte 2: the hint multiplier, signed

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzTexCallers.hh"
#include "qvtex/QVTexParser.h"

namespace fuzz {

struct EngineSettings {
    bool interpret = true;
    bool useTexFonts = false;
    bool wholeWords = false;
    bool fallback = false;
    Prepare prepare = Prepare::InPlace;
    qvtex::TexTextHorzAlign horz = qvtex::TexHorzAlignLeft;
    qvtex::TexTextVertAlign vert = qvtex::TexVertAlignBaseline;
    double angle = 0;
    int hintMultiplier = 1;
};

constexpr size_t kSettingsBytes = 3;

// Values outside the alignment enumerations are part of the contract (they
// give a zero offset), so the fuzzer reaches them too.
inline EngineSettings readSettings(const uint8_t* data, size_t size) {
    static const double kAngles[] = {0, 90, 45, -30, 180, 270, 12.5, -90, 360, 1e6, 0.001, 135};
    EngineSettings s;
    const uint8_t b0 = size > 0 ? data[0] : 1;
    const uint8_t b1 = size > 1 ? data[1] : 3;
    const uint8_t b2 = size > 2 ? data[2] : 1;
    s.interpret = b0 & 1;
    s.useTexFonts = b0 & 2;
    s.wholeWords = b0 & 4;
    s.fallback = b0 & 8;
    s.prepare = static_cast<Prepare>(((b0 >> 4) & 3) % 3);
    s.horz = static_cast<qvtex::TexTextHorzAlign>(b0 >> 6);
    s.vert = static_cast<qvtex::TexTextVertAlign>(b1 & 7);
    s.angle = kAngles[(b1 >> 3) % (sizeof kAngles / sizeof kAngles[0])];
    s.hintMultiplier = static_cast<int8_t>(b2);
    return s;
}

template <class C, class S>
void checkPackage(const qvtex::TexPackageTemplate<C, S>* node) {
    for (size_t nodes = 0; node != nullptr; node = node->next, ++nodes) {
        check(nodes < 1000000, "package list does not end");
        checkedLength(node->text);
        check(node->font != nullptr, "node without a font");
        checkedLength(node->font->getName().c_str());
        if (node->hasColor)
            for (double c : {node->red, node->green, node->blue})
                check(c >= 0 && c <= 1, "colour component outside 0..1");
    }
}

template <class C, class S>
void runEngine(const EngineSettings& s, const std::vector<const C*>& lines) {
    PlainStrUtil<C, S> strUtil(s.prepare);
    CheckingWarner<C> warner;
    FixedMetrics<C, S> metrics;
    qvtex::QVTexParserTemplate<C, S> parser(&strUtil, &warner, s.useTexFonts);
    parser.SetHintMultiplier(s.hintMultiplier);
    parser.SetMeasureWholeWords(s.wholeWords);

    qvtex::FontInfoTemplate<C, S> font;
    const C name[] = {'S', 'a', 'n', 's', 0};
    font.setName(name);
    font.setSize(12);

    const C* const* strings = lines.data();
    const int count = static_cast<int>(lines.size());

    const int valid = parser.ValidateStrings(strings, count);
    check(valid == 0 || valid == -1, "ValidateStrings result");

    bool fallback = s.fallback;
    qvtex::TexRect rect{};
    parser.GetQVTexExtent(&metrics, strings, count, s.interpret, &font, s.horz, s.vert, &fallback, s.angle, &rect);
    check(fallback || !s.fallback, "GetQVTexExtent cleared the fallback flag");

    fallback = s.fallback;
    double xs[4], ys[4];
    parser.GetQVTexRotatedBoundingRectangle(&metrics, strings, count, s.interpret, &font, s.horz, s.vert, &fallback,
                                            s.angle, 0.5, xs, ys);
    check(fallback || !s.fallback, "GetQVTexRotatedBoundingRectangle cleared the fallback flag");

    fallback = s.fallback;
    const qvtex::TexReal_point3 anchor{100, 200, 0};
    qvtex::TexPackageTemplate<C, S>* package = nullptr;
    const int status = parser.CreateQVTexPackageForDrawing(strings, count, s.interpret, &metrics, &font, s.horz, s.vert,
                                                           &fallback, s.angle, &anchor, &package);
    check(status >= -1 && status <= 1, "CreateQVTexPackageForDrawing result");
    check(status != -1 || package == nullptr, "a failed build handed out a package");
    checkPackage(package);
    parser.DestroyQVTexPackage(package);
}

}  // namespace fuzz
