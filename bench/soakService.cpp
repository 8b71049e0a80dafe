// The LaTeX renderer as a service runs it: many threads typesetting formulas
// none has asked for before, for a while. Prints what it typeset; the soak
// script (bench/soak.sh) watches the process from outside meanwhile.
//
//   qvgraphics_soak THREADS SECONDS SCRATCH_DIR
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s THREADS SECONDS SCRATCH_DIR\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    host::TexEngineSettings settings = host::texEngineSettings();
    settings.scratchDirectory = argv[3];
    host::setTexEngineSettings(settings);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<long> typeset{0}, failed{0};
    std::atomic<long long> worstWaitUs{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            qvlatex::LaTeXParser parser;
            for (long n = 0; Clock::now() < end; ++n) {
                // Never the same formula twice: every call is a TeX run.
                const std::string text = "$x_{" + std::to_string(t) + "}^{" + std::to_string(n) + "} + \\frac{" +
                                         std::to_string(n % 97) + "}{" + std::to_string(t + 1) + "}$";
                const unsigned char* lines[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
                qvlatex::DVI* dvi = nullptr;
                const auto asked = Clock::now();
                const int ok = parser.parse(lines, 1, &dvi, qvlatex::HAlignLeft);
                const long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
                for (long long worst = worstWaitUs; us > worst && !worstWaitUs.compare_exchange_weak(worst, us);) {
                }
                parser.destroyDVI(dvi);
                ++(ok == 1 ? typeset : failed);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("formulas %ld failed %ld seconds %.1f per_second %.1f worst_call_ms %.0f\n", typeset.load(),
                failed.load(), took, typeset / took, worstWaitUs / 1000.0);
    host::shutdownTexEngine();
    return failed == 0 ? 0 : 1;
}
