// New formulas one after another through parse, as a user typing into a
// plot's title sends them: every call is a cache miss, and the next comes as
// soon as the last is answered, so the pre-started engines are used up faster
// than one start replaces them. Beside the time per formula, what the pool
// costs in memory: the peak, over the run, of the summed resident memory of
// this process's engine children (waiting, loading, typesetting or exiting),
// sampled from /proc every few milliseconds, and the most of them at once.
// The arguments are the pool size (0: every run fresh), its memory budget in
// MiB (0: the default) and whether the formulas come with packages and a
// preamble of the plot's own (1: the engines then start on the format dumped
// with it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/texEngine.h"
#include "latexFormulas.hh"
#include "qvlatex/LaTeXParser.h"

namespace {

using bench::freshFormula;
using bench::parseOne;

// How many new formulas one iteration makes when it is given none.
constexpr int kFormulas = 200;
constexpr std::chrono::milliseconds kSamplePeriod{4};

// The formulas of the file that QVGRAPHICS_BENCH_FORMULAS names, one a line
// (the peer comparison hands its peer the same file), or new ones made here.
std::vector<std::string> backToBackFormulas() {
    std::vector<std::string> formulas;
    if (const char* file = std::getenv("QVGRAPHICS_BENCH_FORMULAS")) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) formulas.push_back(line);
        return formulas;
    }
    for (int i = 0; i < kFormulas; ++i) formulas.push_back(freshFormula());
    return formulas;
}

// The summed resident bytes and number of this process's engine children.
struct EngineChildren {
    std::size_t bytes = 0;
    int count = 0;
};

EngineChildren engineChildren() {
    EngineChildren found;
    const pid_t self = ::getpid();
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        // Read with the system call: a process may go between the listing
        // and the read.
        const int fd = ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0) continue;
        const std::string text(buffer, static_cast<std::size_t>(got));
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
        if (text.compare(open + 1, close - open - 1, "pdftex") != 0) continue;
        // Fields after the name: state (3), parent (4), ..., resident pages (24).
        const char* field = text.c_str() + close + 2;
        long parent = 0;
        std::size_t resident = 0;
        for (int number = 3; number <= 24 && field != nullptr; ++number) {
            if (number == 4) parent = std::strtol(field, nullptr, 10);
            if (number == 24) resident = std::strtoull(field, nullptr, 10);
            field = std::strchr(field, ' ');
            if (field != nullptr) ++field;
        }
        if (parent != self) continue;
        found.bytes += resident * page;
        ++found.count;
    }
    ::closedir(proc);
    return found;
}

class PeakSampler {
  public:
    PeakSampler()
        : thread_([this] {
              while (!stop_.load()) {
                  const EngineChildren now = engineChildren();
                  peakBytes_ = std::max(peakBytes_.load(), now.bytes);
                  peakCount_ = std::max(peakCount_.load(), now.count);
                  std::this_thread::sleep_for(kSamplePeriod);
              }
          }) {}
    ~PeakSampler() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double peakMiB() const { return static_cast<double>(peakBytes_.load()) / (1 << 20); }
    int peakCount() const { return peakCount_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> peakBytes_{0};
    std::atomic<int> peakCount_{0};
    std::thread thread_;
};

// One iteration typesets each formula once (a second would find them all in
// the cache); the counter "formulas" says how many, for the time per formula.
void BM_LatexNewFormulasBackToBack(benchmark::State& state) {
    const std::vector<std::string> formulas = backToBackFormulas();
    if (formulas.empty()) return state.SkipWithError("no formulas in QVGRAPHICS_BENCH_FORMULAS");
    const qvlatex::LaTeXSetting setting = state.range(2) != 0 ? bench::unitsSetting() : qvlatex::LaTeXSetting{};
    const host::TexEngineSettings saved = host::texEngineSettings();
    host::TexEngineSettings settings = saved;
    settings.poolSize = static_cast<int>(state.range(0));
    if (state.range(1) > 0) settings.poolMemoryBudget = static_cast<std::size_t>(state.range(1)) << 20;
    host::setTexEngineSettings(settings);
    bench::startPool(state);
    // The setting's second use dumps its format; the pool then waits with it.
    if (state.range(2) != 0 && (!parseOne(freshFormula(), setting) || !parseOne(freshFormula(), setting)))
        state.SkipWithError("the engine failed");
    std::this_thread::sleep_for(bench::kPoolSettle);
    PeakSampler sampler;
    std::chrono::steady_clock::duration took{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& formula : formulas)
            if (!parseOne(formula, setting)) {
                state.SkipWithError(("the engine failed on " + formula).c_str());
                break;
            }
        took += std::chrono::steady_clock::now() - start;
    }
    sampler.stop();
    const double typeset = static_cast<double>(state.iterations()) * static_cast<double>(formulas.size());
    state.counters["formulas"] = static_cast<double>(formulas.size());
    state.counters["ms_per_formula"] = std::chrono::duration<double, std::milli>(took).count() / typeset;
    state.counters["peak_pool_MiB"] = sampler.peakMiB();
    state.counters["peak_engines"] = sampler.peakCount();
    host::shutdownTexEngine();
    host::setTexEngineSettings(saved);
}
// pool:2 with the default budget is what an application has.
BENCHMARK(BM_LatexNewFormulasBackToBack)
    ->ArgNames({"pool", "budget_MiB", "preamble"})
    ->Args({2, 0, 0})
    ->Args({2, 240, 0})
    ->Args({2, 96, 0})
    ->Args({0, 0, 0})
    ->Args({2, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
