#pragma once
// A font-metrics caller with scripted answers, for the text-engine tests.
//
// Every answer is fixed by the test: ascent, descent, cap metric, line spacing
// and pixels per point (optionally per font through `answersFor`), widths per
// character and, where a test needs kerning-like behaviour, per whole string.
// Every call is recorded together with the font selected at that moment, so a
// test can check which font a measurement was made in and in what order the
// engine asked.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "qvtex/TexTypes.h"

namespace qvtex::test {

// A copy of what the engine handed to setFont.
template <class C>
struct FontSnapshot {
    std::basic_string<C> name;
    double pointSize = 0.0;
    int weight = 0;
    int angle = 0;
};

// The vertical answers of one font.
struct FontAnswers {
    int ascent = 12;
    int descent = 3;
    int capMetric = 12;  // cap height = |capMetric - descent| = 9
    int lineSpacing = 18;
};

enum class MetricsOp { SetFont, PixelsPerPoint, CapMetric, Descent, StringWidth, Ascent, LineSpacing, Tight };

template <class C>
struct MetricsCall {
    MetricsOp op;
    // SetFont: the record passed; every other call: the font selected at the
    // time (empty name and size 0 before the first setFont).
    FontSnapshot<C> font;
    std::basic_string<C> text;  // StringWidth only
    bool fontSelected = false;  // a setFont came before this call
};

template <class C>
class ScriptedMetrics : public AbstractFontMetricsTemplate<C, std::basic_string<C>> {
  public:
    using S = std::basic_string<C>;
    using Font = FontInfoTemplate<C, S>;

    FontAnswers answers;
    double pixelsPerPoint = 2.0;
    bool tight = false;
    int defaultWidth = 10;
    std::map<int32_t, int> charWidths;  // per character code (byte or UTF-16 unit)
    std::map<S, int> stringWidths;      // exact whole-string answers, checked first
    // Font-dependent vertical answers; when unset, `answers` holds for every font.
    std::function<FontAnswers(const FontSnapshot<C>&)> answersFor;

    std::vector<MetricsCall<C>> calls;

    void setFont(Font* font) override {
        current.name = font->getName();
        current.pointSize = font->getPointSize();
        current.weight = font->getWeight();
        current.angle = font->getAngle();
        selected = true;
        record(MetricsOp::SetFont);
    }
    double getPixelsPerPoint() override {
        record(MetricsOp::PixelsPerPoint);
        return pixelsPerPoint;
    }
    int32_t getCapMetric() override {
        record(MetricsOp::CapMetric);
        return now().capMetric;
    }
    int32_t getDescent() override {
        record(MetricsOp::Descent);
        return now().descent;
    }
    int32_t getStringWidth(const S& text) override {
        record(MetricsOp::StringWidth, text);
        return widthOf(text);
    }
    int32_t getAscent() override {
        record(MetricsOp::Ascent);
        return now().ascent;
    }
    int32_t getLineSpacing() override {
        record(MetricsOp::LineSpacing);
        return now().lineSpacing;
    }
    bool useTightLineSpacing() const override {
        const_cast<ScriptedMetrics*>(this)->record(MetricsOp::Tight);
        return tight;
    }

    // The width this object reports for text, without recording a call.
    int widthOf(const S& text) const {
        auto exact = stringWidths.find(text);
        if (exact != stringWidths.end()) return exact->second;
        int64_t sum = 0;  // held to the 32-bit range: tests may script huge widths
        for (C ch : text) {
            auto it = charWidths.find(static_cast<int32_t>(static_cast<std::make_unsigned_t<C>>(ch)));
            sum += it == charWidths.end() ? defaultWidth : it->second;
        }
        return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    }

    // Texts of the getStringWidth calls, in order.
    std::vector<S> measuredTexts() const {
        std::vector<S> out;
        for (const auto& c : calls)
            if (c.op == MetricsOp::StringWidth) out.push_back(c.text);
        return out;
    }
    // The records handed to setFont, in order.
    std::vector<FontSnapshot<C>> selectedFonts() const {
        std::vector<FontSnapshot<C>> out;
        for (const auto& c : calls)
            if (c.op == MetricsOp::SetFont) out.push_back(c.font);
        return out;
    }
    // The font that was selected when text was first measured; nullopt when it
    // never was.
    std::optional<FontSnapshot<C>> fontMeasuring(const S& text) const {
        for (const auto& c : calls)
            if (c.op == MetricsOp::StringWidth && c.text == text) return c.font;
        return std::nullopt;
    }

  private:
    FontSnapshot<C> current;
    bool selected = false;

    FontAnswers now() const { return answersFor ? answersFor(current) : answers; }
    void record(MetricsOp op, const S& text = S()) { calls.push_back({op, current, text, selected}); }
};

// The same default answers with nothing recorded and nothing else overridden
// (useTightLineSpacing keeps the base class's answer): for tests that count
// the engine's allocations or check the base class's defaults.
template <class C>
class FixedMetrics : public AbstractFontMetricsTemplate<C, std::basic_string<C>> {
  public:
    void setFont(FontInfoTemplate<C, std::basic_string<C>>*) override {}
    double getPixelsPerPoint() override { return 2.0; }
    int32_t getCapMetric() override { return 12; }
    int32_t getDescent() override { return 3; }
    int32_t getStringWidth(const std::basic_string<C>& text) override { return 10 * static_cast<int32_t>(text.size()); }
    int32_t getAscent() override { return 12; }
    int32_t getLineSpacing() override { return 18; }
};

}  // namespace qvtex::test
