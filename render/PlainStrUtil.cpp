#include "render/PlainStrUtil.hh"

namespace qvrender {

template <class C, class S>
C* PlainStrUtil<C, S>::prepareText(C* text) {
    return text;
}

template <class C, class S>
C* PlainStrUtil<C, S>::findChar(C* text, int32_t ch) {
    if (!text) return nullptr;
    // Compare as the engine's characters: a narrow ch arrives as the char
    // itself, so a sign-extended byte still finds its byte.
    const C wanted = static_cast<C>(ch);
    for (C* p = text; *p; ++p)
        if (*p == wanted) return p;
    return nullptr;
}

template <class C, class S>
int32_t PlainStrUtil<C, S>::isSpace(int32_t ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

template class PlainStrUtil<char, std::string>;
template class PlainStrUtil<char16_t, std::u16string>;

}  // namespace qvrender
