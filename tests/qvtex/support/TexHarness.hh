#pragma once
// One parser with its scripted caller objects, for both character types, and
// shorthands that run a public operation on a list of lines and hand back
// plain values (rectangles, corners, copies of the package nodes).
//
// Tests write labels as narrow ASCII literals; `lit` widens them unit by unit
// for the UTF-16 engine, so one table of cases can run through both engines.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "PlainStrUtil.hh"
#include "RecordingWarner.hh"
#include "ScriptedMetrics.hh"
#include "qvtex/QVTexParser.h"

namespace qvtex::test {

// ASCII (or, for char, any bytes) as a string of C, one unit per byte.
template <class C>
std::basic_string<C> lit(const std::string& s) {
    std::basic_string<C> out;
    for (char ch : s) out.push_back(static_cast<C>(static_cast<unsigned char>(ch)));
    return out;
}

// Every line of a label through lit.
template <class C>
std::vector<std::basic_string<C>> linesOf(const std::vector<std::string>& lines) {
    std::vector<std::basic_string<C>> out;
    for (const auto& l : lines) out.push_back(lit<C>(l));
    return out;
}

// A copy of one package node, taken before the package is destroyed.
template <class C>
struct Node {
    std::basic_string<C> text;
    int32_t x = 0;
    int32_t y = 0;
    std::basic_string<C> fontName;
    double pointSize = 0.0;
    int weight = 0;
    int angle = 0;
    bool hasColor = false;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    bool ownsText = false;
    const C* textPtr = nullptr;  // identity only; not to be read after destruction
};

struct Corners {
    std::array<double, 4> x{};
    std::array<double, 4> y{};
};

template <class C>
struct PackageResult {
    int status = 0;
    bool stored = false;  // the engine wrote *package
    std::vector<Node<C>> nodes;
};

template <class C>
class Tex {
  public:
    using S = std::basic_string<C>;
    using Font = FontInfoTemplate<C, S>;
    using Parser = QVTexParserTemplate<C, S>;
    using Package = TexPackageTemplate<C, S>;

    PlainStrUtil<C> util;
    RecordingWarner<C> warner;
    ScriptedMetrics<C> metrics;
    Font font;
    bool fallback = false;
    std::unique_ptr<Parser> parser;

    explicit Tex(bool useTexFonts = false) : parser(new Parser(&util, &warner, useTexFonts)) {
        font.setName(lit<C>("Base"));
        font.setSize(10.0);
    }

    // Lines are kept here so that pointers handed to the engine stay valid for
    // as long as a package may refer to them.
    const C* const* keep(const std::vector<S>& lines) {
        stored = lines;
        pointers.clear();
        for (auto& l : stored) pointers.push_back(l.c_str());
        return pointers.data();
    }

    int validate(const std::vector<S>& lines) {
        return parser->ValidateStrings(keep(lines), static_cast<int>(lines.size()));
    }

    TexRect extent(const std::vector<S>& lines, bool interpret = true, TexTextHorzAlign h = TexHorzAlignLeft,
                   TexTextVertAlign v = TexVertAlignBaseline, double angle = 0.0) {
        TexRect r{7, 7, 7, 7};
        parser->GetQVTexExtent(&metrics, keep(lines), static_cast<int>(lines.size()), interpret, &font, h, v, &fallback,
                               angle, &r);
        return r;
    }

    Corners corners(const std::vector<S>& lines, double angle, double margin, TexTextHorzAlign h = TexHorzAlignLeft,
                    TexTextVertAlign v = TexVertAlignBaseline, bool interpret = true) {
        Corners c;
        c.x.fill(7.5);
        c.y.fill(7.5);
        parser->GetQVTexRotatedBoundingRectangle(&metrics, keep(lines), static_cast<int>(lines.size()), interpret,
                                                 &font, h, v, &fallback, angle, margin, c.x.data(), c.y.data());
        return c;
    }

    // Creates a package over raw line pointers (null entries allowed), copies
    // its nodes and destroys it.
    PackageResult<C> packageOf(const C* const* lines, int count, bool interpret = true,
                               TexTextHorzAlign h = TexHorzAlignLeft, TexTextVertAlign v = TexVertAlignBaseline,
                               double angle = 0.0, TexReal_point3 anchor = {0.0, 0.0, 0.0}) {
        Package* head = &sentinel;
        PackageResult<C> result;
        result.status = parser->CreateQVTexPackageForDrawing(lines, count, interpret, &metrics, &font, h, v, &fallback,
                                                             angle, &anchor, &head);
        result.stored = head != &sentinel;
        if (!result.stored) return result;
        result.nodes = copy(head);
        parser->DestroyQVTexPackage(head);
        return result;
    }

    PackageResult<C> package(const std::vector<S>& lines, bool interpret = true, TexTextHorzAlign h = TexHorzAlignLeft,
                             TexTextVertAlign v = TexVertAlignBaseline, double angle = 0.0,
                             TexReal_point3 anchor = {0.0, 0.0, 0.0}) {
        return packageOf(keep(lines), static_cast<int>(lines.size()), interpret, h, v, angle, anchor);
    }

    static std::vector<Node<C>> copy(const Package* head) {
        std::vector<Node<C>> nodes;
        for (const Package* p = head; p; p = p->next) {
            Node<C> n;
            n.text = p->text ? S(p->text) : S();
            n.x = p->x;
            n.y = p->y;
            if (p->font) {
                n.fontName = p->font->getName();
                n.pointSize = p->font->getPointSize();
                n.weight = p->font->getWeight();
                n.angle = p->font->getAngle();
            }
            n.hasColor = p->hasColor;
            n.red = p->red;
            n.green = p->green;
            n.blue = p->blue;
            n.ownsText = p->ownsText;
            n.textPtr = p->text;
            nodes.push_back(n);
        }
        return nodes;
    }

  private:
    std::vector<S> stored;
    std::vector<const C*> pointers;
    // Something non-null for *package before the call, so that a test sees
    // whether the engine stored into it.
    Package sentinel;
};

// Node texts of a package, in order.
template <class C>
std::vector<std::basic_string<C>> textsOf(const std::vector<Node<C>>& nodes) {
    std::vector<std::basic_string<C>> out;
    for (const auto& n : nodes) out.push_back(n.text);
    return out;
}

}  // namespace qvtex::test
