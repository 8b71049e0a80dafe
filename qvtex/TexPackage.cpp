// Drawing packages: the building pass's nodes, their positions after
// rotation about the anchor, their ownership, and their release.

#include <cmath>
#include <memory>
#include <string>

#include "qvtex/TexGeometry.hh"
#include "qvtex/TexParserState.hh"

namespace qvtex {

namespace {

// Nearest integer of a single-precision value, halves away from zero, clamped
// to the 64-bit range before conversion.
int64_t roundFloat(float v) { return truncToInt64(static_cast<double>(std::round(v))); }

}  // namespace

// Lays the text out twice: the measuring pass yields the offset and line tables, and the building
// pass uses them to create nodes. The caller owns the resulting list and releases it with
// destroyPackage. When -1 comes from a null anchor or the measuring pass, *package is null.
template <class C, class S>
int TexParserState<C, S>::createPackage(const C* const* strings, int count, bool interpret, Metrics* metrics,
                                        const Font* font, TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                        bool* fallback, double angle, const TexReal_point3* anchor, Package** package) {
    // Characters left pending by earlier work must not end up in this package.
    run.pendingCount = 0;
    *package = nullptr;
    if (anchor == nullptr) return -1;
    if (!std::isfinite(angle)) angle = 0.0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (alignmentPass(metrics, strings, count, interpret, font, horzAlign, vertAlign, fallback, &dx, &dy) == -1) {
        return -1;
    }

    const double r = angle * kTexPi / 180.0;
    building.sinAngle = static_cast<float>(std::sin(r));
    building.cosAngle = static_cast<float>(std::cos(r));
    const float fdx = static_cast<float>(dx);
    const float fdy = static_cast<float>(dy);
    // The offset is rotated before the anchor is added, so the text turns about the anchor. At 90
    // degrees, dx = -20 and dy = 0 give the offset (0, 20), and anchor (100, 50) gives origin
    // (100, 70).
    const float offsetX = building.cosAngle * fdx + building.sinAngle * fdy;
    const float offsetY = building.cosAngle * fdy - building.sinAngle * fdx;
    building.originX = clampToInt32(static_cast<int64_t>(truncToInt32(anchor->x)) + roundFloat(offsetX));
    building.originY = clampToInt32(static_cast<int64_t>(truncToInt32(anchor->y)) + roundFloat(offsetY));

    // alignmentPass left measuring on; without this the second layout would measure again instead
    // of building.
    pass.measuring = false;
    const int32_t status = layoutStrings(metrics, strings, count, interpret, font, horzAlign, fallback);
    *package = building.head;
    // The list now belongs to the caller, so the state lets go of it and the next package starts
    // empty.
    building.head = building.tail = nullptr;
    return status;
}

// Copies the group's font, colour and pen position into the node, so later changes to the group do
// not reach it. With ownsText false, the text must outlive the node.
template <class C, class S>
void TexParserState<C, S>::appendNode(C* text, bool ownsText) {
    // An owned text is released if making its node fails.
    std::unique_ptr<C[]> ownedText(ownsText ? text : nullptr);
    std::unique_ptr<Package> node(new Package());
    std::unique_ptr<TexNodeFontInfo<C, S>> font(new TexNodeFontInfo<C, S>());
    font->assignName(groupStack.current->fontName);
    font->setSize(groupStack.current->pointSize);
    font->setWeight(groupStack.current->weight);
    font->setAngle(groupStack.current->angle);
    node->red = groupStack.current->red;
    node->green = groupStack.current->green;
    node->blue = groupStack.current->blue;
    node->hasColor = groupStack.current->hasColor;

    // The run's rotated offset keeps all 32 bits, so runs far from the anchor
    // on large devices stay where they belong.
    const float px = static_cast<float>(groupStack.current->penX);
    const float py = static_cast<float>(groupStack.current->baseline);
    // Continuing the 90 degree example, origin (100, 70) with pen x 20 on baseline 0 gives (100,
    // 50), which is the anchor itself: the end of a right-aligned run of width 20.
    node->x = clampToInt32(static_cast<int64_t>(building.originX) +
                           roundFloat(building.cosAngle * px + building.sinAngle * py));
    node->y = clampToInt32(static_cast<int64_t>(building.originY) +
                           roundFloat(building.cosAngle * py - building.sinAngle * px));

    // Nothing from here on can throw, so the guards can hand over their objects without a leak.
    node->font = font.release();
    node->text = text;
    node->ownsText = ownsText;
    ownedText.release();
    Package* appended = node.release();
    // Appending at the tail keeps nodes in the order they were flushed without walking the list.
    if (building.tail != nullptr) {
        building.tail->next = appended;
    } else {
        building.head = appended;
    }
    building.tail = appended;
}

// The caller owns the copy. It comes from new[] with room for the terminator, matching the
// delete[] in destroyPackage.
template <class C, class S>
C* TexParserState<C, S>::copyText(const C* text) {
    const int32_t length = Traits::length(text);
    C* copy = new C[static_cast<size_t>(length) + 1];
    Traits::copy(copy, text);
    return copy;
}

// Frees from the given node to the end of the list, so pass the head. Null does nothing.
template <class C, class S>
void TexParserState<C, S>::destroyPackage(Package* package) {
    // Iterative: a package may hold very many nodes.
    while (package != nullptr) {
        // Read before the node is deleted, as the link goes with it.
        Package* next = package->next;
        if (package->ownsText) delete[] package->text;
        delete package->font;
        delete package;
        package = next;
    }
}

#define QVTEX_PACKAGE_INSTANTIATE(C, S)                                                                        \
    template int TexParserState<C, S>::createPackage(                                                          \
        const C* const*, int, bool, AbstractFontMetricsTemplate<C, S>*, const FontInfoTemplate<C, S>*,         \
        TexTextHorzAlign, TexTextVertAlign, bool*, double, const TexReal_point3*, TexPackageTemplate<C, S>**); \
    template void TexParserState<C, S>::appendNode(C*, bool);                                                  \
    template C* TexParserState<C, S>::copyText(const C*);                                                      \
    template void TexParserState<C, S>::destroyPackage(TexPackageTemplate<C, S>*);

QVTEX_PACKAGE_INSTANTIATE(char, std::string)
QVTEX_PACKAGE_INSTANTIATE(char16_t, std::u16string)

}  // namespace qvtex
