#include "qvtex/TexValidation.hh"

#include <string>

namespace qvtex {

template <class C, class S>
int32_t TexValidation<C, S>::validateStrings(const C* const* strings, int count) {
    pass_.validating = true;
    scanner_.pushGroup(nullptr, 1, TexGroupPlain);

    // The lines are one continuous text: groups may close in a later line.
    int32_t status = 0;
    for (int i = 0; i < count && groups_.current() != nullptr; ++i) {
        status = scanner_.scanString(nullptr, strings[i]);
        if (status == -1) break;
    }

    int32_t result;
    if (groups_.current() == nullptr) {
        result = -1;  // a "}" closed the outermost group
    } else {
        scanner_.popGroup(nullptr);
        if (groups_.current() == nullptr) {
            result = status;
        } else {
            scanner_.popAllGroups(nullptr);
            result = -1;
        }
    }
    pass_.validating = false;
    return result;
}

template class TexValidation<char, std::string>;
template class TexValidation<char16_t, std::u16string>;

}  // namespace qvtex
