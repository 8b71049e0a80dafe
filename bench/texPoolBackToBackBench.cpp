// The pool under 200 new formulas one after another through parse, as a
// user typing into a plot's title sends them: every call is a cache miss, and
// the next comes as soon as the last is answered, so the pre-started engines
// are used up faster than one start replaces them. Beside the time per
// formula, what the pool costs in memory: the peak, over the run, of the
// summed resident memory of this process's engine children (waiting, loading,
// typesetting or exiting), sampled from /proc every few milliseconds, and the
// most of them at once. The arguments are the pool size (0: every run fresh)
// and its memory budget in MiB (0: the default).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

namespace {

constexpr int kFormulas = 200;
constexpr std::chrono::milliseconds kSamplePeriod{4};

long serial = 0;

std::string newFormula() {
    const long n = ++serial;
    return "$\\sum_{k=" + std::to_string(n) + "}^{n} \\frac{x_k}{" + std::to_string(n % 89) + "+y}$";
}

bool parseOne(const std::string& text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter);
    parser.destroyDVI(out);
    return made == 1;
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

void BM_TexPoolBackToBackParse(benchmark::State& state) {
    const host::TexEngineSettings saved = host::texEngineSettings();
    host::TexEngineSettings settings = saved;
    settings.poolSize = static_cast<int>(state.range(0));
    if (state.range(1) > 0) settings.poolMemoryBudget = static_cast<std::size_t>(state.range(1)) << 20;
    host::setTexEngineSettings(settings);
    // The pool starts at the second miss, as it does in an application.
    if (!parseOne(newFormula()) || !parseOne(newFormula())) state.SkipWithError("the engine failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PeakSampler sampler;
    std::chrono::steady_clock::duration took{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFormulas; ++i)
            if (!parseOne(newFormula())) state.SkipWithError("the engine failed");
        took += std::chrono::steady_clock::now() - start;
    }
    sampler.stop();
    state.counters["ms_per_formula"] =
        std::chrono::duration<double, std::milli>(took).count() / static_cast<double>(state.iterations() * kFormulas);
    state.counters["peak_pool_MiB"] = sampler.peakMiB();
    state.counters["peak_engines"] = sampler.peakCount();
    host::shutdownTexEngine();
    host::setTexEngineSettings(saved);
}
BENCHMARK(BM_TexPoolBackToBackParse)
    ->ArgNames({"pool", "budget_MiB"})
    ->Args({2, 0})
    ->Args({2, 240})
    ->Args({2, 96})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
