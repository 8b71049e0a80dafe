/*
 * Places the runs of a building pass as rotated nodes in a singly linked list and manages that
 * list's memory. start stores the sine, cosine and rounded origin that append then uses for each
 * node, so it has to come before the first append. head_ and tail_ are both null or both set; take
 * and discard clear the pair together.
 */
#include "qvtex/TexPackage.hh"

#include <cmath>
#include <memory>
#include <string>

#include "qvtex/TexArithmetic.hh"
#include "qvtex/TexCharTraits.hh"

namespace qvtex {

namespace {

// Nearest integer of a single-precision value, halves away from zero, clamped
// to the 64-bit range before conversion.
int64_t roundFloat(float v) { return truncToInt64(static_cast<double>(std::round(v))); }

}  // namespace

template <class C, class S>
void TexPackageBuilder<C, S>::start(double angle, const TexReal_point3& anchor, int32_t dx, int32_t dy) {
    const double r = angle * kTexPi / 180.0;
    sinAngle_ = static_cast<float>(std::sin(r));
    cosAngle_ = static_cast<float>(std::cos(r));
    const float fdx = static_cast<float>(dx);
    const float fdy = static_cast<float>(dy);
    // Device y grows downwards: at 90 degrees an offset of (0, 20) becomes (20, 0), and one of
    // (10, 0) becomes (0, -10).
    const float offsetX = cosAngle_ * fdx + sinAngle_ * fdy;
    const float offsetY = cosAngle_ * fdy - sinAngle_ * fdx;
    // The anchor is truncated and the offset rounded before they are added: 10.7 and 2.5 give 10 +
    // 3 = 13. The 64-bit sum cannot wrap before it is clamped.
    originX_ = clampToInt32(static_cast<int64_t>(truncToInt32(anchor.x)) + roundFloat(offsetX));
    originY_ = clampToInt32(static_cast<int64_t>(truncToInt32(anchor.y)) + roundFloat(offsetY));
}

template <class C, class S>
void TexPackageBuilder<C, S>::append(const Group& group, C* text, bool ownsText) {
    // Guards the text first, because the allocations and the name copy below may throw; for
    // borrowed text the guard holds null.
    std::unique_ptr<C[]> ownedText(ownsText ? text : nullptr);
    std::unique_ptr<Package> node(new Package());
    std::unique_ptr<TexNodeFontInfo<C, S>> font(new TexNodeFontInfo<C, S>());
    font->assignName(group.fontName);
    font->setSize(group.pointSize);
    font->setWeight(group.weight);
    font->setAngle(group.angle);
    node->red = group.red;
    node->green = group.green;
    node->blue = group.blue;
    node->hasColor = group.hasColor;

    // The run's rotated offset keeps all 32 bits, so runs far from the anchor
    // on large devices stay where they belong.
    const float px = static_cast<float>(group.penX);
    const float py = static_cast<float>(group.baseline);
    node->x = clampToInt32(static_cast<int64_t>(originX_) + roundFloat(cosAngle_ * px + sinAngle_ * py));
    node->y = clampToInt32(static_cast<int64_t>(originY_) + roundFloat(cosAngle_ * py - sinAngle_ * px));

    // Nothing from here on throws, so ownership moves from the guards to the node without a leak
    // or a double delete.
    node->font = font.release();
    node->text = text;
    node->ownsText = ownsText;
    ownedText.release();
    Package* appended = node.release();
    if (tail_ != nullptr) {
        tail_->next = appended;
    } else {
        head_ = appended;
    }
    tail_ = appended;
}

template <class C, class S>
typename TexPackageBuilder<C, S>::Package* TexPackageBuilder<C, S>::take() {
    Package* list = head_;
    // Cleared so that the destructor's discard does not free the list just handed out.
    head_ = tail_ = nullptr;
    return list;
}

template <class C, class S>
void TexPackageBuilder<C, S>::discard() {
    destroy(head_);
    head_ = tail_ = nullptr;
}

template <class C, class S>
C* TexPackageBuilder<C, S>::copyText(const C* text) {
    const int32_t length = TexCharTraits<C>::length(text);
    C* copy = new C[static_cast<size_t>(length) + 1];
    TexCharTraits<C>::copy(copy, text);
    return copy;
}

template <class C, class S>
void TexPackageBuilder<C, S>::destroy(Package* package) {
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

template class TexPackageBuilder<char, std::string>;
template class TexPackageBuilder<char16_t, std::u16string>;

}  // namespace qvtex
