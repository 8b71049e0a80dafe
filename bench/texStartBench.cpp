// What one pre-started engine costs to start, step by step: making its
// private directory, the spawn (up to the moment the program runs) and the
// format loading that follows, which a request handed to a just-started
// process waits for. The pool's starters pay the first two; only the third
// overlaps with other work.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/installation.h"
#include "host/tex/texProcess.hh"
#include "host/tex/texRun.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kPreloaded[] = "latex-preloaded";
const std::string kDocument =
    " \\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut $x$}\\topskip 0pt \\copy0 "
    "\\end{document}\n";

struct Started {
    std::unique_ptr<host::TexSandbox> sandbox;
    std::unique_ptr<host::TexProcess> process;
};

host::TexSite site() {
    const host::TexEngineSettings settings = host::texEngineSettings();
    host::TexSite s = host::findTexSite(settings.program, host::getInstallPath());
    s.isolate = host::texCanIsolate(settings.scratchDirectory);
    return s;
}

// The installation's own file: a start links it, as the pool's do theirs.
std::string preloadedFormat(const host::TexSite& s) {
    for (const std::string& dir : s.texDirs) {
        const std::string path = dir + std::string(kPreloaded) + ".fmt";
        if (std::filesystem::exists(path)) return path;
    }
    throw std::runtime_error("the installation has no preloaded format");
}

// The steps one starter takes, timed apart: directory, then spawn.
void BM_TexStartSteps(benchmark::State& state) {
    const host::TexSite s = site();
    const host::TexEngineSettings settings = host::texEngineSettings();
    const std::string format = preloadedFormat(s);
    double directory = 0, spawn = 0, answer = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Started w;
        w.sandbox = std::make_unique<host::TexSandbox>(settings.scratchDirectory, s, kPreloaded);
        w.sandbox->stageFormat(format);
        const auto t1 = Clock::now();
        w.process = std::make_unique<host::TexProcess>(w.sandbox->launch(s, settings));
        const auto t2 = Clock::now();
        // Handed its document at once: the answer waits for the format to load.
        const host::TexRunResult run =
            host::finishTexRun(*w.sandbox, *w.process, kDocument, settings, t2 + settings.timeLimit);
        const auto t3 = Clock::now();
        if (!run.succeeded) state.SkipWithError(run.failure.message.c_str());
        directory += std::chrono::duration<double>(t1 - t0).count();
        spawn += std::chrono::duration<double>(t2 - t1).count();
        answer += std::chrono::duration<double>(t3 - t2).count();
        state.PauseTiming();
        w = Started();
        state.ResumeTiming();
    }
    state.counters["directory_ms"] = benchmark::Counter(directory * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["spawn_ms"] = benchmark::Counter(spawn * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["load_and_run_ms"] = benchmark::Counter(answer * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TexStartSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(3);

// The same document handed to a process that has had time to load its
// format: what a run costs once its engine is ready.
void BM_TexStartedThenReady(benchmark::State& state) {
    const host::TexSite s = site();
    const host::TexEngineSettings settings = host::texEngineSettings();
    const std::string format = preloadedFormat(s);
    for (auto _ : state) {
        state.PauseTiming();
        Started w;
        w.sandbox = std::make_unique<host::TexSandbox>(settings.scratchDirectory, s, kPreloaded);
        w.sandbox->stageFormat(format);
        w.process = std::make_unique<host::TexProcess>(w.sandbox->launch(s, settings));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.ResumeTiming();
        const host::TexRunResult run =
            host::finishTexRun(*w.sandbox, *w.process, kDocument, settings, Clock::now() + settings.timeLimit);
        if (!run.succeeded) state.SkipWithError(run.failure.message.c_str());
        state.PauseTiming();
        w = Started();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TexStartedThenReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace
