#pragma once
// The label engine's string services for a tool that lays its lines out as
// given: prepareText uses each line in place, white space is ASCII's.

#include <string>

#include "qvtex/TexTypes.h"

namespace qvrender {

template <class C, class S>
class PlainStrUtil : public qvtex::TexStrUtilTemplate<C, S> {
  public:
    C* prepareText(C* text) override;
    C* findChar(C* text, int32_t ch) override;
    int32_t isSpace(int32_t ch) override;
};

extern template class PlainStrUtil<char, std::string>;
extern template class PlainStrUtil<char16_t, std::u16string>;

}  // namespace qvrender
