#include "host/tex/texHeadFormat.hh"

#include <memory>

#include "host/tex/texPool.hh"
#include "host/tex/texProcess.hh"

namespace host {

namespace {

// Right after the head, as a document's rest comes right after it: TeX reads
// \dump where the document's run reads its first token past the head.
constexpr const char* kDumpCommand = "\\dump\n";
constexpr const char* kNoFormatMessage = "the TeX run that reads the document's head wrote no format";

}  // namespace

std::string texHeadDumpText(const std::string& head) { return head + kDumpCommand; }

const std::string* texDumpedFormat(const TexRunResult& result) {
    for (const auto& [name, bytes] : result.files)
        if (name == kTexFormatOutput && !bytes.empty()) return &bytes;
    return nullptr;
}

TexRunResult dumpTexHeadFormat(const TexSite& site, const TexFormatKey& base, const std::string& head,
                               TexFileOpener& opener, const TexEngineSettings& settings,
                               std::chrono::steady_clock::time_point deadline) {
    TexEngineSettings dumpSettings = settings;
    dumpSettings.outputLimit = kTexFormatOutputLimit;
    auto sandbox = std::make_unique<TexSandbox>(settings.scratchDirectory, site, base.format, TexSandboxKind::Dump);
    TexFormatStore::instance().stage(*sandbox, base, opener);
    auto process = std::make_unique<TexProcess>(sandbox->launch(site, dumpSettings));
    TexRunResult result = finishTexRun(*sandbox, *process, texHeadDumpText(head), dumpSettings, deadline);
    TexEnginePool::instance().retire(std::move(sandbox), std::move(process));
    // A head that ends the job before \dump (\stop, \end) succeeds without one.
    if (result.succeeded && texDumpedFormat(result) == nullptr) {
        result.succeeded = false;
        result.failure = {TexStop::Error, kNoFormatMessage};
    }
    return result;
}

}  // namespace host
