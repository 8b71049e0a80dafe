// The host text services the engine calls in its inner loops: the UTF-16
// scanner on a colour argument beside the narrow sscanf on the same text, and
// the per-byte lead-byte test over a double-byte label beside a plain loop.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "host/codePage.h"
#include "host/utf16.h"

namespace {

constexpr char kColour[] = "[rgb]{0.38 0.74 0.99}\\alpha";
constexpr char kColourFormat[] = "[rgb]{%lf %lf %lf }";

void BM_NarrowScanColour(benchmark::State& state) {
    double r = 0, g = 0, b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(kColour, kColourFormat, &r, &g, &b));
        benchmark::DoNotOptimize(r + g + b);
    }
}
BENCHMARK(BM_NarrowScanColour);

void BM_Utf16ScanColour(benchmark::State& state) {
    const std::string narrow = kColour;
    const std::u16string text(narrow.begin(), narrow.end());
    double r = 0, g = 0, b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host::utf16Scan(text.c_str(), kColourFormat, &r, &g, &b));
        benchmark::DoNotOptimize(r + g + b);
    }
}
BENCHMARK(BM_Utf16ScanColour);

// A Shift-JIS label of 2 KiB: two-byte characters with ASCII between them.
std::string shiftJisLabel() {
    std::string s;
    while (s.size() < 2048) s += "\x93\xfa\x96{ab\x82\xa0";
    return s;
}

void BM_LeadByteWalk(benchmark::State& state) {
    const std::string saved = host::localCodePage();
    host::setLocalCodePage(932);
    const std::string label = shiftJisLabel();
    for (auto _ : state) {
        size_t characters = 0;
        const bool multiByte = host::codePageIsMultiByte();
        for (size_t i = 0; i < label.size(); ++i, ++characters) {
            if (multiByte && host::isLeadByte(static_cast<unsigned char>(label[i])) && i + 1 < label.size()) ++i;
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(label.size()));
    host::setLocalCodePage(saved);
}
BENCHMARK(BM_LeadByteWalk);

// The floor: the same walk with the lead bytes of the page written in.
void BM_LeadByteWalkInlineRanges(benchmark::State& state) {
    const std::string label = shiftJisLabel();
    for (auto _ : state) {
        size_t characters = 0;
        for (size_t i = 0; i < label.size(); ++i, ++characters) {
            const unsigned char c = static_cast<unsigned char>(label[i]);
            if (((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc)) && i + 1 < label.size()) ++i;
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(label.size()));
}
BENCHMARK(BM_LeadByteWalkInlineRanges);

}  // namespace
