#pragma once
// What every stage reads and none of them writes: the caller's objects and
// settings (set by the parser), and which pass runs (set by the operations
// that start a pass).

#include <cstdint>

#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexTypes.h"

namespace qvtex {

template <class C, class S>
struct TexSettings {
    using Traits = TexCharTraits<C>;

    WarnerTemplate<C>* warner = nullptr;          // not owned
    TexStrUtilTemplate<C, S>* strUtil = nullptr;  // not owned
    bool useUnicodeSymbols = false;
    bool useTexFonts = false;
    int32_t hintMultiplier = 1;
    bool measureWholeWords = false;

    // The caller's string services, answered by plain rules when the parser
    // has no string utility.
    C* prepareText(C* text) const { return strUtil != nullptr ? strUtil->prepareText(text) : text; }
    C* findChar(C* text, C ch) const {
        if (strUtil != nullptr) return strUtil->findChar(text, static_cast<int32_t>(ch));
        for (; *text != 0; ++text) {
            if (*text == ch) return text;
        }
        return nullptr;
    }
    bool isSpace(C ch) const {
        if (strUtil != nullptr) return strUtil->isSpace(Traits::spaceArgument(ch)) != 0;
        return ch == ' ' || (ch >= 9 && ch <= 13);
    }
};

// Which pass runs.
struct TexPassMode {
    bool measuring = false;   // true: a measuring pass; false: a building pass
    bool validating = false;  // nothing is measured, buffered or drawn
};

}  // namespace qvtex
