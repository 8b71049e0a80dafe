// Throughput of the DVI interpreter against a plain read of the same bytes,
// the cost of a cache hit, and a render with and without the engine.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvlatex/DVI.h"
#include "qvlatex/DVIFormat.hh"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIParser.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"

namespace {

// The samples live in tests/data next to this folder.
std::unique_ptr<qvlatex::DVI> loadSample(const std::string& name) {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of("/\\") + 1) + "../tests/data/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing DVI sample " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return std::make_unique<qvlatex::DVI>(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
}

// 120 pages of running text with in-line math.
const qvlatex::DVI& pages() {
    static const std::unique_ptr<qvlatex::DVI> dvi = loadSample("pages.dvi");
    return *dvi;
}

void BM_ProcessNullCallbacks(benchmark::State& state) {
    const qvlatex::DVI& dvi = pages();
    qvlatex::NullDVICallbacks sink;
    qvlatex::DVIParser parser(sink);
    for (auto _ : state) {
        parser.process(dvi);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dvi.getLength()));
}
BENCHMARK(BM_ProcessNullCallbacks);

// The floor: touching every byte of the same buffer once.
void BM_PlainByteLoop(benchmark::State& state) {
    const qvlatex::DVI& dvi = pages();
    for (auto _ : state) {
        const unsigned char* p = dvi.getData();
        const unsigned char* const end = p + dvi.getLength();
        unsigned sum = 0;
        for (; p < end; ++p) {
            sum += *p;
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dvi.getLength()));
}
BENCHMARK(BM_PlainByteLoop);

// The same pages as a batch run writes them: \count1 of page i set to
// i % 8 + 1, so that splitting gives eight files of fifteen pages each.
const std::vector<unsigned char>& labelledPages() {
    namespace dvi = qvlatex::dvi;
    static const std::vector<unsigned char> bytes = [] {
        const qvlatex::DVI& file = pages();
        std::vector<unsigned char> b(file.getData(), file.getData() + file.getLength());
        size_t postPost = b.size();
        while (b[postPost - 1] == dvi::kTrailerByte) --postPost;
        postPost -= dvi::postPost::kLength;
        const size_t post = dvi::readUnsigned(&b[postPost + dvi::postPost::kPost], 4);
        uint32_t bop = dvi::readUnsigned(&b[post + dvi::post::kLastBop], 4);
        for (uint32_t page = 0; bop != 0xFFFFFFFF; ++page) {
            b[bop + dvi::bop::count(1) + 3] = static_cast<unsigned char>(page % 8 + 1);  // low byte of \count1
            bop = dvi::readUnsigned(&b[bop + dvi::bop::kPrevious], 4);
        }
        return b;
    }();
    return bytes;
}

// Checking a whole run's file and rewriting it into canonical form.
void BM_CanonicalPages(benchmark::State& state) {
    const qvlatex::DVI& dvi = pages();
    for (auto _ : state) benchmark::DoNotOptimize(qvlatex::canonicalDVI(dvi.getData(), dvi.getLength()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dvi.getLength()));
}
BENCHMARK(BM_CanonicalPages);

// Checking a batch run's file and splitting it into its labels' files.
void BM_SplitByCount1(benchmark::State& state) {
    const std::vector<unsigned char>& bytes = labelledPages();
    if (qvlatex::splitDVIByCount1(bytes.data(), bytes.size()).size() != 8) state.SkipWithError("split not eight");
    for (auto _ : state) benchmark::DoNotOptimize(qvlatex::splitDVIByCount1(bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SplitByCount1);

// A hit among a thousand cached formulas: look-up plus the copy handed out.
void BM_RegistryHit(benchmark::State& state) {
    const auto formula = loadSample("fraction.dvi");
    qvlatex::DVIRegistry registry;
    for (int i = 0; i < 1000; ++i) registry.store(" $x_{" + std::to_string(i) + "}$", formula.get());
    const std::string body = " $x_{500}$";
    for (auto _ : state) {
        qvlatex::DVI* out = nullptr;
        benchmark::DoNotOptimize(registry.find(body, &out));
        delete out;
    }
}
BENCHMARK(BM_RegistryHit);

}  // namespace

namespace {

// A render that runs the engine: every iteration asks for a formula not seen before.
void BM_ParseCold(benchmark::State& state) {
    qvlatex::LaTeXParser parser;
    static int serial = 0;
    for (auto _ : state) {
        const std::string formula = "$\\frac{a_{" + std::to_string(++serial) + "}}{b}$";
        const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(formula.c_str())};
        qvlatex::DVI* out = nullptr;
        if (parser.parse(strings, 1, &out, qvlatex::HAlignCenter) != 1) state.SkipWithError("render failed");
        parser.destroyDVI(out);
    }
}
BENCHMARK(BM_ParseCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request again: the render lock, one look-up and one copy.
void BM_ParseCached(benchmark::State& state) {
    qvlatex::LaTeXParser parser;
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>("$\\frac{a+b}{c}$")};
    qvlatex::DVI* out = nullptr;
    if (parser.parse(strings, 1, &out, qvlatex::HAlignCenter) != 1) state.SkipWithError("render failed");
    parser.destroyDVI(out);
    for (auto _ : state) {
        parser.parse(strings, 1, &out, qvlatex::HAlignCenter);
        parser.destroyDVI(out);
    }
}
BENCHMARK(BM_ParseCached);

}  // namespace
