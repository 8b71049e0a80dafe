#include "host/tex/texRun.hh"

#include <csignal>
#include <string>

#include "host/tex/texLog.hh"

namespace host {

namespace {

// What pdfTeX writes to its log for every \write18 it refuses: an attempt at a
// shell command fails the run although TeX itself carries on.
constexpr const char* kRefusedShellEscape = "runsystem(";
// TeX's errors for a file it cannot find: the file is not in the tree.
constexpr const char* kFileNotFound[] = {"! LaTeX Error: File `", "! I can't find file `"};
// TeX's error for a file it cannot create: the job directory takes only the
// DVI and the log.
constexpr const char* kCannotWrite = "! I can't write on file `";

constexpr const char* kTimeLimitMessage = "the TeX run took longer than its time limit";
constexpr const char* kOutputLimitMessage = "the TeX run wrote more than its output limit";
constexpr const char* kMemoryLimitMessage = "the TeX engine stopped without an error of TeX's own (out of memory)";
constexpr const char* kStartupMessage =
    "the TeX engine stopped before it began typesetting (its format could not be loaded, or it ran out of memory)";
constexpr const char* kShellEscapeMessage = "the document tried to run a shell command (\\write18)";
constexpr const char* kOtherFileMessage = "the document tried to write a file besides its DVI and log";

TexFailure failureOf(const TexOutcome& outcome, const TexOutputFiles& outputs, const std::string& log,
                     const TexEngineSettings& settings) {
    const bool timedOut =
        outcome.end == TexEnd::TimedOut || (outcome.end == TexEnd::Signalled && outcome.code == SIGXCPU);
    if (timedOut)
        return {TexStop::TimeLimit,
                std::string(kTimeLimitMessage) + " (" + std::to_string(settings.timeLimit.count()) + " ms)"};
    if (!outputs.withinLimit || (outcome.end == TexEnd::Signalled && outcome.code == SIGXFSZ))
        return {TexStop::OutputLimit,
                std::string(kOutputLimitMessage) + " (" + std::to_string(settings.outputLimit) + " bytes)"};
    if (log.find(kRefusedShellEscape) != std::string::npos) return {TexStop::ShellEscape, kShellEscapeMessage};
    if (!outputs.onlyJobFiles) return {TexStop::FileAccess, kOtherFileMessage};
    // A crash loses the log TeX had not yet written out: only a process that
    // took nothing of its document had not begun.
    if (log.empty() && outcome.documentUnread) return {TexStop::Startup, kStartupMessage};
    std::string error = texErrorFromLog(log);
    if (error.empty()) return {TexStop::MemoryLimit, kMemoryLimitMessage};
    if (isTexCapacityError(error)) return {TexStop::MemoryLimit, std::move(error)};
    for (const char* mark : kFileNotFound)
        if (error.find(mark) != std::string::npos) return {TexStop::FileAccess, std::move(error)};
    if (error.find(kCannotWrite) != std::string::npos)
        return {TexStop::FileAccess, std::string(kOtherFileMessage) + ":\n" + error};
    return {TexStop::Error, std::move(error)};
}

}  // namespace

TexRunResult finishTexRun(TexSandbox& sandbox, TexProcess& process, const std::string& text,
                          const TexEngineSettings& settings, std::chrono::steady_clock::time_point deadline) {
    TexRunResult result;
    const TexOutcome outcome = process.finish(text, deadline);
    TexOutputFiles outputs = sandbox.collect(settings.outputLimit, process.viewDir());
    const std::string logName = kTexLogOutput;
    const std::string* log = nullptr;
    for (const auto& [name, bytes] : outputs.files)
        if (name == logName) log = &bytes;
    const bool shellEscape = log != nullptr && log->find(kRefusedShellEscape) != std::string::npos;
    result.succeeded = outcome.succeeded() && outputs.withinLimit && outputs.onlyJobFiles && !shellEscape;
    // Neither TeX nor its limits send SIGKILL but at the time limit: one that
    // came from outside, before TeX had written anything, is no fault of the
    // document.
    const bool killedBeforeWriting =
        outcome.end == TexEnd::Signalled && outcome.code == SIGKILL && (log == nullptr || log->empty());
    result.documentUnread =
        !result.succeeded && outcome.end != TexEnd::TimedOut && (outcome.documentUnread || killedBeforeWriting);
    if (!result.succeeded)
        result.failure = failureOf(outcome, outputs, log != nullptr ? *log : std::string(), settings);
    result.files = std::move(outputs.files);
    return result;
}

}  // namespace host
