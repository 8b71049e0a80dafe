#pragma once
// The caller side of the text engine as the fuzzers play it: fixed metrics,
// plain string services and a silent warner, each checking what the engine
// hands it. A broken promise aborts, so libFuzzer keeps the input.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvtex/TexTypes.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Walks a zero-terminated text so that a missing terminator or freed storage
// shows up under the address sanitizer.
template <class C>
size_t checkedLength(const C* text) {
    check(text != nullptr, "null text");
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Every character is half an em wide; ascent, descent and spacing follow the
// size. Sizes are clamped so that the harness itself never overflows, whatever
// \fontsize asked for: an overflow the sanitizers see is the engine's own.
template <class C, class S>
class FixedMetrics : public qvtex::AbstractFontMetricsTemplate<C, S> {
  public:
    void setFont(qvtex::FontInfoTemplate<C, S>* font) override {
        check(font != nullptr, "setFont without a font");
        checkedLength(font->getName().c_str());
        const double size = font->getPointSize();
        em = size == size ? std::clamp(size, -1000.0, 1000.0) : 0.0;
        selected = true;
    }
    double getPixelsPerPoint() override { return 1.5; }
    int32_t getCapMetric() override { return px(0.9); }
    int32_t getDescent() override { return px(0.25); }
    int32_t getStringWidth(const S& text) override {
        return static_cast<int32_t>(std::min<size_t>(text.size(), 100000)) * px(0.5);
    }
    int32_t getAscent() override { return px(0.95); }
    int32_t getLineSpacing() override { return px(1.2); }

  private:
    int32_t px(double share) const {
        check(selected, "metrics used before setFont");
        return static_cast<int32_t>(em * 1.5 * share);
    }
    double em = 0;
    bool selected = false;
};

// How prepareText answers: the line itself, a copy kept by the utility, or
// nothing for every second line.
enum class Prepare { InPlace, Copy, NullEveryOther };

template <class C, class S>
class PlainStrUtil : public qvtex::TexStrUtilTemplate<C, S> {
  public:
    explicit PlainStrUtil(Prepare mode) : mode(mode) {}

    C* prepareText(C* text) override {
        ++calls;
        switch (mode) {
            case Prepare::InPlace:
                return text;
            case Prepare::Copy:
                if (text == nullptr) return nullptr;
                // Kept for the whole input: nodes may point into it.
                copies.emplace_back(text, checkedLength(text));
                return copies.back().data();
            case Prepare::NullEveryOther:
                return calls % 2 == 0 ? nullptr : text;
        }
        return text;
    }
    C* findChar(C* text, int32_t ch) override {
        checkedLength(text);
        for (; *text != 0; ++text)
            if (static_cast<int32_t>(*text) == ch) return text;
        return nullptr;
    }
    int32_t isSpace(int32_t ch) override { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

  private:
    Prepare mode;
    unsigned calls = 0;
    std::vector<S> copies;
};

template <class C>
class CheckingWarner : public qvtex::WarnerTemplate<C> {
  public:
    void warnWithDetail(const char* format, const char* message, const C* text) override {
        checkedLength(format);
        checkedLength(message);
        checkedLength(text);
    }
    void warnWithText(const char* format, const C* text) override {
        checkedLength(format);
        checkedLength(text);
    }
    void warnMessage(const char* message) override { checkedLength(message); }
};

}  // namespace fuzz
