// The TeX engine layer against the bare pdfTeX command, and the pool of
// pre-started processes against fresh runs: every iteration typesets a
// formula not seen before, so each one is a cache miss of the renderer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "host/installation.h"
#include "host/tex/texCapacity.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"
#include "qvlatex/MyFileOpener.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kHead = "%&latex \\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut ";
const std::string kTail = "}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0} \\end{document}";

std::string formula(long n) { return "$\\frac{a_{" + std::to_string(n) + "}}{b+" + std::to_string(n % 97) + "}$"; }

void runEngine(const std::string& body, benchmark::State& state, bool expectPooled) {
    std::istringstream source(kHead + body + kTail);
    qvlatex::MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    if (!engine.run())
        state.SkipWithError("the engine failed");
    else if (engine.servedByPool() != expectPooled)
        state.SkipWithError(expectPooled ? "a fresh process served" : "the pool served");
}

void useSettings(int poolSize) {
    host::TexEngineSettings s = host::texEngineSettings();
    s.poolSize = poolSize;
    s.poolFromFirstRun = true;  // the warm-up run starts the pool
    host::setTexEngineSettings(s);
}

long counter = 0;

void BM_TexEngineFreshRun(benchmark::State& state) {
    useSettings(0);
    runEngine(formula(++counter), state, false);  // the format is kept after the first run
    for (auto _ : state) runEngine(formula(++counter), state, false);
    host::shutdownTexEngine();
}
BENCHMARK(BM_TexEngineFreshRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// Each miss finds its processes ready: misses that come apart, as a plot's
// labels mostly do.
void BM_TexEnginePooledRunReady(benchmark::State& state) {
    useSettings(2);
    runEngine(formula(++counter), state, false);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        state.ResumeTiming();
        runEngine(formula(++counter), state, true);
    }
    host::shutdownTexEngine();
}
BENCHMARK(BM_TexEnginePooledRunReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// Misses back to back, from a pool of the size given: it grows while the
// misses outrun its refills, so this is the engine's sustained throughput.
void BM_TexEnginePooledRunBatch(benchmark::State& state) {
    useSettings(static_cast<int>(state.range(0)));
    runEngine(formula(++counter), state, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (auto _ : state) runEngine(formula(++counter), state, true);
    host::shutdownTexEngine();
}
BENCHMARK(BM_TexEnginePooledRunBatch)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3);

// The same documents through pdfTeX started directly over the same tree,
// with none of the engine layer: no sandbox, no private directory, no limits.
class BareCommand {
  public:
    BareCommand() {
        char pattern[] = "/tmp/qvtexbare-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch directory");
        dir_ = pattern;
        const host::TexSite site = host::findTexSite("", host::getInstallPath());
        program_ = site.program;
        std::string dirs;
        for (const std::string& d : site.texDirs) dirs += (dirs.empty() ? "" : ":") + d;
        std::ofstream cnf(dir_ + "/texmf.cnf");
        cnf << host::kTexCapacitySettings << "\nTEXINPUTS = " << dirs << "\nTFMFONTS = " << dirs
            << "\nTEXFORMATS = " << dirs << "\nTEXMFDBS = " << dir_ << "\n";
        env_ = "TEXMFCNF=" + dir_;
    }
    ~BareCommand() { fs::remove_all(dir_); }

    bool run(const std::string& body) {
        const std::string document = dir_ + "/" + host::kTexJobName + ".tex";
        // The document text without its first line's format name, which the
        // command line gives instead.
        std::ofstream(document) << kHead.substr(std::string("%&latex").size()) << body << kTail << "\n";
        std::string program = program_;
        std::string a1 = "-fmt=latex", a2 = "-interaction=batchmode", a3 = "-halt-on-error",
                    a4 = "-output-directory=" + dir_;
        std::string a5 = document;
        char* argv[] = {program.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
        char* envp[] = {env_.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    std::string dir_;
    std::string env_;
    std::string program_;
};

void BM_BareEngineCommand(benchmark::State& state) {
    BareCommand bare;
    for (auto _ : state) {
        if (!bare.run(formula(++counter))) state.SkipWithError("the bare command failed");
    }
}
BENCHMARK(BM_BareEngineCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace
