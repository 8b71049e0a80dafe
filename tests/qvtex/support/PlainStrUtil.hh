#pragma once
// A string utility for the text-engine tests: prepareText hands the input back
// unchanged unless a test scripts another answer (null, or a buffer of its
// own); isSpace is the C locale's white space; findChar a plain search. Every
// prepareText and isSpace argument is recorded.

#include <functional>
#include <string>
#include <vector>

#include "qvtex/TexTypes.h"

namespace qvtex::test {

template <class C>
class PlainStrUtil : public TexStrUtilTemplate<C, std::basic_string<C>> {
  public:
    using S = std::basic_string<C>;

    // When set, decides prepareText's answer; otherwise the input is returned.
    std::function<C*(C*)> prepare;

    std::vector<S> prepared;         // the texts prepareText received
    int nullsPrepared = 0;           // how often prepareText received null
    std::vector<int32_t> spaceArgs;  // the arguments isSpace received

    // prepareText answers null for every line.
    void answerNull() {
        prepare = [](C*) -> C* { return nullptr; };
    }
    // prepareText answers `replacement` (a buffer this object owns) for every line.
    void answerWith(const S& replacement) {
        other = replacement;
        prepare = [this](C*) -> C* { return other.data(); };
    }

    C* prepareText(C* text) override {
        if (text == nullptr) {
            ++nullsPrepared;
        } else {
            prepared.emplace_back(text);
        }
        return prepare ? prepare(text) : text;
    }
    C* findChar(C* text, int32_t ch) override {
        if (text == nullptr) return nullptr;
        for (C* p = text; *p; ++p)
            if (static_cast<int32_t>(*p) == ch) return p;
        return nullptr;
    }
    int32_t isSpace(int32_t ch) override {
        spaceArgs.push_back(ch);
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    }

  private:
    S other;
};

}  // namespace qvtex::test
