#pragma once
// Drawing packages: the building pass's nodes, their positions after rotation
// about the anchor, their ownership, and their release.

#include <cstdint>

#include "qvtex/TexGroups.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

// A node's font record, filled from a group without a temporary string.
template <class C, class S>
class TexNodeFontInfo : public FontInfoTemplate<C, S> {
  public:
    void assignName(const C* name) { this->name.assign(name); }
};

// The package list under way in a building pass, and the rotation and origin
// its nodes are placed with.
template <class C, class S>
class TexPackageBuilder {
  public:
    using Package = TexPackageTemplate<C, S>;
    using Group = TexGroup<C>;

    TexPackageBuilder() = default;
    ~TexPackageBuilder() { discard(); }
    TexPackageBuilder(const TexPackageBuilder&) = delete;
    TexPackageBuilder& operator=(const TexPackageBuilder&) = delete;

    // Rotation by angle degrees (finite) and the origin: the anchor moved by
    // the rotated offset (dx, dy) of the first baseline.
    void start(double angle, const TexReal_point3& anchor, int32_t dx, int32_t dy);
    // Appends a node at the group's pen position in its font and colour. The
    // node owns text when ownsText is true, also if making it throws.
    void append(const Group& group, C* text, bool ownsText);
    // Hands the list out (null when empty); the caller frees it with destroy.
    Package* take();
    // Frees the list under way.
    void discard();

    // A copy of text the package may own.
    static C* copyText(const C* text);
    // Frees every node, its font and the texts it owns.
    static void destroy(Package* package);

  private:
    float sinAngle_ = 0.0f;
    float cosAngle_ = 1.0f;
    int32_t originX_ = 0;
    int32_t originY_ = 0;
    Package* tail_ = nullptr;
    Package* head_ = nullptr;
};

}  // namespace qvtex
