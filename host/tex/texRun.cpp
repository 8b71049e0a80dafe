#include "host/tex/texRun.hh"

#include <csignal>

namespace host {

namespace {

// What pdfTeX writes to its log for every \write18 it refuses: an attempt at a
// shell command fails the run although TeX itself carries on.
constexpr const char* kRefusedShellEscape = "runsystem(";

bool endedByLimit(const TexOutcome& outcome) {
    return outcome.end == TexEnd::Signalled && (outcome.code == SIGXCPU || outcome.code == SIGXFSZ);
}

}  // namespace

TexRunResult finishTexRun(TexSandbox& sandbox, TexProcess& process, const std::string& text,
                          const TexEngineSettings& settings) {
    TexRunResult result;
    const auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
    const TexOutcome outcome = process.finish(text, deadline);
    result.processLost = outcome.end == TexEnd::Lost || (outcome.end == TexEnd::Signalled && !endedByLimit(outcome));
    TexOutputFiles outputs = sandbox.collect(settings.outputLimit);
    bool shellEscape = false;
    const std::string log = std::string(TexSandbox::kJobName) + ".log";
    for (const auto& [name, bytes] : outputs.files) {
        if (name == log && bytes.find(kRefusedShellEscape) != std::string::npos) shellEscape = true;
    }
    result.succeeded = outcome.succeeded() && outputs.withinLimit && outputs.onlyJobFiles && !shellEscape;
    result.files = std::move(outputs.files);
    return result;
}

}  // namespace host
