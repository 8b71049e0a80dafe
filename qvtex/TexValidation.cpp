// String validation: the markup scanner over all lines of a label with the
// validation flag set, so nothing is measured, buffered or drawn and no metrics
// object is needed.

#include <string>

#include "qvtex/TexParserState.hh"

namespace qvtex {

template <class C, class S>
int32_t TexParserState<C, S>::validateStrings(const C* const* strings, int count) {
    pass.validating = true;
    building.head = building.tail = nullptr;
    pushGroup(nullptr, 1, TexGroupPlain);

    // The lines are one continuous text: groups may close in a later line.
    int32_t status = 0;
    for (int i = 0; i < count && groupStack.current != nullptr; ++i) {
        status = scanString(nullptr, strings[i]);
        if (status == -1) break;
    }

    int32_t result;
    if (groupStack.current == nullptr) {
        result = -1;  // a "}" closed the outermost group
    } else {
        popGroup(nullptr);
        if (groupStack.current == nullptr) {
            result = status;
        } else {
            popAllGroups(nullptr);
            result = -1;
        }
    }
    pass.validating = false;
    return result;
}

template int32_t TexParserState<char, std::string>::validateStrings(const char* const*, int);
template int32_t TexParserState<char16_t, std::u16string>::validateStrings(const char16_t* const*, int);

}  // namespace qvtex
