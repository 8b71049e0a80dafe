// Public records and the base classes of the caller interfaces, instantiated
// for the narrow and the wide engine.

#include "qvtex/TexTypes.h"

namespace qvtex {

// The default weight is TexFontWeightNormal, whose value is 1, so a zero-filled record is not
// equal to a default-constructed one.
template <class C, class S>
FontInfoTemplate<C, S>::FontInfoTemplate()
    : name(), pointSize(0.0), weight(TexFontWeightNormal), angle(TexFontAngleNormal) {}

// Copying is written out field by field, here and in operator=. A new field has to be added to
// both, or copies silently lose it.
template <class C, class S>
FontInfoTemplate<C, S>::FontInfoTemplate(const FontInfoTemplate& other)
    : name(other.name), pointSize(other.pointSize), weight(other.weight), angle(other.angle) {}

template <class C, class S>
FontInfoTemplate<C, S>& FontInfoTemplate<C, S>::operator=(const FontInfoTemplate& other) {
    // The name is the one assignment that can throw, and it comes first, so a failure leaves size,
    // weight and angle as they were. Assigning a record to itself changes nothing.
    name = other.name;
    pointSize = other.pointSize;
    weight = other.weight;
    angle = other.angle;
    return *this;
}

template <class C, class S>
FontInfoTemplate<C, S>::~FontInfoTemplate() = default;

// Returned by value, so the caller's string stays valid after a later setName or after the record
// is gone.
template <class C, class S>
S FontInfoTemplate<C, S>::getName() const {
    return name;
}
template <class C, class S>
double FontInfoTemplate<C, S>::getPointSize() const {
    return pointSize;
}
template <class C, class S>
TexFontWeightType FontInfoTemplate<C, S>::getWeight() const {
    return weight;
}
template <class C, class S>
TexFontAngleType FontInfoTemplate<C, S>::getAngle() const {
    return angle;
}
template <class C, class S>
void FontInfoTemplate<C, S>::setName(const S& newName) {
    name = newName;
}
// There is no range check: zero, negative and NaN sizes are stored as given, and whoever measures
// or draws has to cope with them.
template <class C, class S>
void FontInfoTemplate<C, S>::setSize(double newSize) {
    pointSize = newSize;
}
template <class C, class S>
void FontInfoTemplate<C, S>::setWeight(TexFontWeightType newWeight) {
    weight = newWeight;
}
template <class C, class S>
void FontInfoTemplate<C, S>::setAngle(TexFontAngleType newAngle) {
    angle = newAngle;
}

// The three interface bases from here on hold no data, so their defaulted copies carry nothing
// over; a derived class copies its own fields.
template <class C, class S>
AbstractFontMetricsTemplate<C, S>::AbstractFontMetricsTemplate() = default;
template <class C, class S>
AbstractFontMetricsTemplate<C, S>::AbstractFontMetricsTemplate(const AbstractFontMetricsTemplate&) = default;
template <class C, class S>
AbstractFontMetricsTemplate<C, S>& AbstractFontMetricsTemplate<C, S>::operator=(const AbstractFontMetricsTemplate&) =
    default;
template <class C, class S>
AbstractFontMetricsTemplate<C, S>::~AbstractFontMetricsTemplate() = default;
template <class C, class S>
bool AbstractFontMetricsTemplate<C, S>::useTightLineSpacing() const {
    return false;
}

template <class C, class S>
TexStrUtilTemplate<C, S>::TexStrUtilTemplate() = default;
template <class C, class S>
TexStrUtilTemplate<C, S>::TexStrUtilTemplate(const TexStrUtilTemplate&) = default;
template <class C, class S>
TexStrUtilTemplate<C, S>& TexStrUtilTemplate<C, S>::operator=(const TexStrUtilTemplate&) = default;
template <class C, class S>
TexStrUtilTemplate<C, S>::~TexStrUtilTemplate() = default;

template <class C>
WarnerTemplate<C>::WarnerTemplate() = default;
template <class C>
WarnerTemplate<C>::WarnerTemplate(const WarnerTemplate&) = default;
template <class C>
WarnerTemplate<C>& WarnerTemplate<C>::operator=(const WarnerTemplate&) = default;
template <class C>
WarnerTemplate<C>::~WarnerTemplate() = default;

// The member bodies are visible only in this source file, and the header's extern declarations
// stop callers from instantiating them. These lines therefore emit the code callers link against.
// They must stay below the definitions, since an explicit instantiation covers only members
// already defined, and another character type would need its own lines here and in the header.
template class FontInfoTemplate<char, std::string>;
template class FontInfoTemplate<char16_t, std::u16string>;
template struct TexPackageTemplate<char, std::string>;
template struct TexPackageTemplate<char16_t, std::u16string>;
template class AbstractFontMetricsTemplate<char, std::string>;
template class AbstractFontMetricsTemplate<char16_t, std::u16string>;
template class TexStrUtilTemplate<char, std::string>;
template class TexStrUtilTemplate<char16_t, std::u16string>;
template class WarnerTemplate<char>;
template class WarnerTemplate<char16_t>;

}  // namespace qvtex
