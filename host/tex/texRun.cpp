#include "host/tex/texRun.hh"

#include <cerrno>
#include <csignal>
#include <cstring>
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

// A refused open ends the engine with the file's name and the system's
// word for it on standard error, and nothing of TeX's in the log.
const std::string kRefusedOpen = std::string(": ") + std::strerror(EACCES);
constexpr const char* kRefusedReadMessage = "the document tried to read a file it may not: ";
// How much of that line a message quotes.
constexpr std::size_t kQuotedLineLimit = 1024;

constexpr const char* kTimeLimitMessage = "the TeX run took longer than its time limit";
constexpr const char* kOutputLimitMessage = "the TeX run wrote more than its output limit";
constexpr const char* kMemoryLimitMessage = "the TeX engine stopped without an error of TeX's own (out of memory)";
constexpr const char* kStartupMessage =
    "the TeX engine stopped before it began typesetting (its format could not be loaded, or it ran out of memory)";
constexpr const char* kShellEscapeMessage = "the document tried to run a shell command (\\write18)";
constexpr const char* kOtherFileMessage = "the document tried to write a file besides its DVI and log";
constexpr const char* kSignalledMessage = "the TeX engine was ended from outside by signal ";
constexpr const char* kCrashMessage = "the TeX engine crashed on signal ";

std::string signalName(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
}

// A fault signal is how the engine ends when its C stack or memory runs out
// (a document can nest boxes that deep); any other signal came from outside
// (an operator, the kernel's out-of-memory killer). The process cannot tell
// which sent a fault signal, so the message says both.
TexFailure signalled(int signal) {
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT;
    TexFailure failure;
    failure.stop = fault ? TexStop::MemoryLimit : TexStop::Signalled;
    failure.message = fault ? kCrashMessage + signalName(signal) + " (out of stack or memory, or sent from outside)"
                            : kSignalledMessage + signalName(signal) + ", not by the document or a limit";
    failure.signal = signal;
    return failure;
}

// The first line of the engine's standard error that reports a refused
// open, bounded; empty when there is none.
std::string refusedOpenLine(const std::string& errorOutput) {
    std::size_t start = 0;
    while (start < errorOutput.size()) {
        std::size_t end = errorOutput.find('\n', start);
        if (end == std::string::npos) end = errorOutput.size();
        const std::string line = errorOutput.substr(start, end - start);
        if (line.size() > kRefusedOpen.size() &&
            line.compare(line.size() - kRefusedOpen.size(), kRefusedOpen.size(), kRefusedOpen) == 0)
            return line.substr(0, kQuotedLineLimit);
        start = end + 1;
    }
    return std::string();
}

}  // namespace

TexFailure texFailureOf(const TexOutcome& outcome, const TexOutputFiles& outputs, const std::string& log,
                        const std::string& errorOutput, const TexEngineSettings& settings) {
    const bool timedOut =
        outcome.end == TexEnd::TimedOut || (outcome.end == TexEnd::Signalled && outcome.code == SIGXCPU);
    if (timedOut)
        return {TexStop::TimeLimit,
                std::string(kTimeLimitMessage) + " (" + std::to_string(settings.timeLimit.count()) + " ms)"};
    if (!outputs.withinLimit || (outcome.end == TexEnd::Signalled && outcome.code == SIGXFSZ))
        return {TexStop::OutputLimit,
                std::string(kOutputLimitMessage) + " (" + std::to_string(settings.outputLimit) + " bytes)"};
    if (log.find(kRefusedShellEscape) != std::string::npos) return {TexStop::ShellEscape, kShellEscapeMessage};
    // The limits' own signals are told above, the time limit's kill is
    // TimedOut.
    if (outcome.end == TexEnd::Signalled) return signalled(outcome.code);
    if (!outputs.onlyJobFiles) return {TexStop::FileAccess, kOtherFileMessage};
    // A crash loses the log TeX had not yet written out: only a process that
    // took nothing of its document had not begun.
    if (log.empty() && outcome.documentUnread) return {TexStop::Startup, kStartupMessage};
    std::string error = texErrorFromLog(log);
    if (error.empty()) {
        const std::string refused = refusedOpenLine(errorOutput);
        if (!refused.empty()) return {TexStop::FileAccess, kRefusedReadMessage + refused};
        return {TexStop::MemoryLimit, kMemoryLimitMessage};
    }
    if (isTexCapacityError(error)) return {TexStop::MemoryLimit, std::move(error)};
    for (const char* mark : kFileNotFound)
        if (error.find(mark) != std::string::npos) return {TexStop::FileAccess, std::move(error)};
    if (error.find(kCannotWrite) != std::string::npos)
        return {TexStop::FileAccess, std::string(kOtherFileMessage) + ":\n" + error};
    return {TexStop::Error, std::move(error)};
}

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
        result.failure =
            texFailureOf(outcome, outputs, log != nullptr ? *log : std::string(), process.errorOutput(), settings);
    result.files = std::move(outputs.files);
    return result;
}

}  // namespace host
