// A formula an earlier process typeset, drawn to a PNG file as a re-run of a
// plot script draws it: the disk cache answers the TeX run (the engine's
// in-memory cache is emptied before every iteration, as it is in a new
// process, and the renderer keeps no laid-out labels), then the renderer lays
// the formula out, draws it and writes the picture at 150 dpi. The renderer
// and its fonts stay, as a process has them open after its first label.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "diskCacheBench.hh"
#include "host/texEngine.h"
#include "qvlatex/DVIRegistry.h"
#include "render/Renderer.h"

namespace {

constexpr double kPictureDpi = 150.0;

void BM_FormulaPngFromAnEarlierProcess(benchmark::State& state) {
    const bench::NoEnginePool noPool;
    bench::TemporaryDiskCache cache;
    if (!cache.made()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    qvrender::RendererSettings settings;
    settings.labelCacheBytes = 0;
    // As the peer's picture is written: the system flushes it to the disk.
    settings.flushPictures = false;
    qvrender::Renderer renderer(settings);
    qvrender::LabelRequest request;
    request.engine = qvrender::Engine::Latex;
    request.lines = {bench::kDiskCacheFormula};
    request.dpi = kPictureDpi;
    const std::string picture = cache.directory() + "/formula.png";
    const auto drawOnce = [&](std::string& error) {
        qvlatex::DVIRegistry::instance().clear();
        std::unique_ptr<qvrender::Label> label = renderer.layOut(request, error);
        return label && renderer.writePicture(picture, *label, {}, error);
    };
    std::string error;
    // Typeset afresh, so that this run's directory holds it.
    if (!drawOnce(error)) return state.SkipWithError(error.c_str());
    const unsigned long runs = host::TexEngine::runCount();
    for (auto _ : state)
        if (!drawOnce(error)) return state.SkipWithError(error.c_str());
    if (host::TexEngine::runCount() != runs) return state.SkipWithError("a formula missed the disk cache");
    state.SetLabel(bench::kDiskCacheFormula);
}
BENCHMARK(BM_FormulaPngFromAnEarlierProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
