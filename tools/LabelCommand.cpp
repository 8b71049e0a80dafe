#include "tools/LabelCommand.hh"

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "host/codePage.h"
#include "host/texEngine.h"
#include "qvlatex/DVIDiskCache.h"
#include "qvlatex/LaTeXParser.h"
#include "render/Renderer.h"
#include "tools/BatchInput.hh"
#include "tools/BatchRunner.hh"
#include "tools/LabelCheck.hh"
#include "tools/LabelOptions.hh"
#include "tools/LabelWorker.hh"
#include "tools/StopSignals.hh"

#ifndef QVLABEL_VERSION
#define QVLABEL_VERSION "unknown"
#endif

namespace qvlabel {

const char kVersion[] = QVLABEL_VERSION;
const char kWarningPrefix[] = "qvlabel: warning: ";
const char kErrorPrefix[] = "qvlabel: ";
const char kUnexpectedFailure[] = "unexpected failure";

namespace {

const char kProgramName[] = "qvlabel";
const char kTryHelp[] = "try --help";
// The most lines, and bytes in all, a label read from standard input holds.
constexpr size_t kMaxStdinLines = 1000;
constexpr size_t kMaxStdinBytes = 1 << 20;

// Returns the status as well as printing, so a caller can end the run with "return usage(...)".
int usage(std::ostream& err, const std::string& error) {
    err << kErrorPrefix << error << "\n" << kErrorPrefix << kTryHelp << "\n";
    return kExitUsage;
}

// Puts the lines of in where the label's "-" stands.
bool readStandardLines(std::istream& in, LabelOptions& o, std::string& error) {
    auto& lines = o.label.lines;
    const auto dash = std::find(lines.begin(), lines.end(), kStandardStream);
    if (dash == lines.end()) return true;
    std::vector<std::string> read;
    std::string line;
    bool tooLong = false;
    size_t bytes = 0;
    while (readBoundedLine(in, line, tooLong)) {
        bytes += line.size() + 1;
        if (tooLong || read.size() == kMaxStdinLines || bytes > kMaxStdinBytes) {
            error = "standard input holds more than " + std::to_string(kMaxStdinLines) + " lines, " +
                    std::to_string(kMaxStdinBytes) + " bytes or " + std::to_string(kMaxBatchLineBytes) +
                    " bytes in a line";
            return false;
        }
        if (!plainText(line, error)) {
            error = "standard input, line " + std::to_string(read.size() + 1) + ": " + error;
            return false;
        }
        read.push_back(std::move(line));
    }
    const size_t at = static_cast<size_t>(dash - lines.begin());
    lines.erase(dash);
    lines.insert(lines.begin() + at, read.begin(), read.end());
    return true;
}

// The signal's name as the shell spells it.
std::string signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGPIPE:
            return "a closed standard output (SIGPIPE)";
        default:
            return "signal " + std::to_string(signal);
    }
}

void report(std::ostream& err, const std::vector<std::string>& messages) {
    for (const std::string& m : messages) err << kErrorPrefix << m << "\n";
}

// Draws batch lines; each line's options start from the command line's.
class LineWorker : public BatchWorker {
  public:
    LineWorker(const LabelOptions& base, OutputClaims& outputs) : base_(base), worker_(base) {
        worker_.shareOutputs(&outputs);
        worker_.flushPictures(false);
    }

    LineOutcome run(const BatchLine& line) override {
        LineOutcome outcome;
        // A fresh copy for each line, so what one line sets does not carry over to the next.
        LabelOptions options = base_;
        // The null stream makes draw refuse "-o -" on a batch line.
        if (read(line, options, outcome)) worker_.draw(options, nullptr, line.number, outcome);
        return outcome;
    }

    // The formulas among the lines that TeX has not typeset yet go to TeX
    // together; drawing them then finds them in the engine's cache.
    void prepare(const std::vector<BatchLine>& lines) override {
        // Sized once and not grown afterwards, since requests keeps pointers to its elements.
        std::vector<LabelOptions> options(lines.size(), base_);
        std::vector<const qvrender::LabelRequest*> requests;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The reason for a bad line is dropped here; run reads the line again and reports it
            // then.
            LineOutcome ignored;
            if (read(lines[i], options[i], ignored) && options[i].label.engine == qvrender::Engine::Latex)
                requests.push_back(&options[i].label);
        }
        if (!requests.empty()) qvrender::typesetTogether(requests);
    }

  private:
    // The line's options over the command line's; false with the reason in
    // outcome for a line that does not describe a label.
    static bool read(const BatchLine& line, LabelOptions& options, LineOutcome& outcome) {
        std::vector<std::string> args;
        std::string error;
        if (batchLineArguments(line, args, error) && parseArguments(args, options, error, ArgumentSource::BatchLine) &&
            checkLabel(options, error))
            return true;
        outcome.failed = true;
        outcome.messages.push_back(error);
        return false;
    }

    // A reference, so the options must outlive the worker; runBatchCommand keeps its base until
    // runBatch has returned.
    const LabelOptions& base_;
    LabelWorker worker_;
};

// The labels of a batch file, for the progress bar: one quick pass.
size_t countLabels(const std::string& file) {
    // Opens the file a second time, so the stream that feeds the batch stays at its start.
    std::ifstream in(file, std::ios::binary);
    BatchReader reader(in);
    BatchLine line;
    size_t labels = 0;
    while (reader.next(line)) ++labels;
    return labels;
}

int runBatchCommand(const LabelOptions& options, const CommandStreams& io) {
    if (!options.label.lines.empty()) return usage(io.err, "label text and --batch: give one or the other");
    if (options.output == kStandardStream) return usage(io.err, "a batch cannot write pictures to standard output");
    if (!options.outputDir.empty() && !std::filesystem::is_directory(options.outputDir))
        return usage(io.err, "output folder \"" + options.outputDir + "\" is not a folder");
    std::ifstream file;
    const bool fromStdin = options.batch == kStandardStream;
    if (!fromStdin) {
        file.open(options.batch, std::ios::binary);
        if (!file) return usage(io.err, "cannot read batch \"" + options.batch + "\"");
    }
    BatchSettings settings;
    settings.threads = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.progress = io.progress;
    // Formulas go to TeX as many to a run as it takes.
    settings.prepareTogether = qvlatex::kMaxLabelsPerRun;
    if (io.progress && !fromStdin && std::filesystem::is_regular_file(options.batch))
        settings.expectedLabels = countLabels(options.batch);
    settings.stopRequested = stopSignal;
    LabelOptions base = options;
    base.batch.clear();
    // What the kernel lets the engine confine its runs with is asked once,
    // by a short-lived child: meanwhile, not before the first formula's run.
    struct Probe {
        std::thread thread;
        ~Probe() {
            if (thread.joinable()) thread.join();
        }
    } confinementProbe;
    try {
        confinementProbe.thread = std::thread([] { (void)host::texEngineConfinement(); });
    } catch (const std::system_error&) {
        // The first run asks instead.
    }
    // The font libraries read their configuration once per process: here,
    // before the threads take their stacks, so that a tight memory limit
    // leaves them the room they need.
    { const LabelWorker warmUp(base); }
    if (confinementProbe.thread.joinable()) confinementProbe.thread.join();
    OutputClaims outputs;
    const BatchSummary summary = runBatch(
        fromStdin ? io.in : file, settings, [&base, &outputs] { return std::make_unique<LineWorker>(base, outputs); },
        io.out, io.err);
    if (summary.stoppedBy != 0)
        io.err << kErrorPrefix << "stopped by " << signalName(summary.stoppedBy)
               << ": the lines begun were finished, no other was drawn\n";
    io.err << summaryLine(summary) << "\n";
    if (summary.stoppedBy != 0) return 128 + summary.stoppedBy;
    return summary.failures ? kExitFailure : kExitOk;
}

int run(const std::vector<std::string>& args, const CommandStreams& io) {
    LabelOptions options;
    std::string error;
    // The same text a batch line may hold: text in another code page is
    // refused rather than drawn with replacement characters.
    for (size_t i = 0; i < args.size(); ++i)
        if (!plainText(args[i], error)) return usage(io.err, "argument " + std::to_string(i + 1) + ": " + error);
    if (!parseArguments(args, options, error)) return usage(io.err, error);
    if (options.help) {
        io.out << usageText();
        return kExitOk;
    }
    if (options.version) {
        io.out << kProgramName << " " << kVersion << "\n";
        return kExitOk;
    }
    if (!checkFormat(options, error)) return usage(io.err, error);
    if (!options.codePage.empty() && !host::setLocalCodePage(options.codePage))
        return usage(io.err, "unknown code page \"" + options.codePage + "\"");
    if (!options.requireIsolation) {
        host::TexEngineSettings engine = host::texEngineSettings();
        engine.requireIsolation = false;
        host::setTexEngineSettings(engine);
    }
    // The warner writes to this call's stream: the settings go back as they
    // were before it returns.
    struct RestoreDiskCache {
        qvlatex::DiskCacheSettings before = qvlatex::diskCacheSettings();
        ~RestoreDiskCache() { qvlatex::setDiskCacheSettings(before); }
    } restoreDiskCache;
    if (!options.formulaCache.empty()) {
        qvlatex::DiskCacheSettings cache;
        cache.enabled = true;
        if (options.formulaCache != kDefaultFormulaCache) cache.directory = options.formulaCache;
        std::ostream& err = io.err;
        cache.warn = [&err](const std::string& text) { err << kErrorPrefix << warningMessage(text) << "\n"; };
        qvlatex::setDiskCacheSettings(cache);
    }
    if (!options.batch.empty()) return runBatchCommand(options, io);
    if (!readStandardLines(io.in, options, error)) {
        io.err << kErrorPrefix << error << "\n";
        return kExitFailure;
    }
    if (!checkLabel(options, error)) return usage(io.err, error);

    if (stopSignal() != 0) return 128 + stopSignal();  // asked to stop while reading the label

    LabelWorker worker(options);
    LineOutcome outcome;
    worker.draw(options, &io.out, 0, outcome);
    report(io.err, outcome.messages);
    io.out << outcome.out;
    if (outcome.outputClosed) return kExitBrokenPipe;
    if (stopSignal() != 0) return 128 + stopSignal();
    return outcome.failed ? kExitFailure : kExitOk;
}

}  // namespace

int runLabelCommand(const std::vector<std::string>& args, const CommandStreams& streams) {
    try {
        return run(args, streams);
    } catch (const std::exception& e) {
        streams.err << kErrorPrefix << e.what() << "\n";
    } catch (...) {
        streams.err << kErrorPrefix << kUnexpectedFailure << "\n";
    }
    // Reached only from the handlers above, so an exception ends the command with status 1.
    return kExitFailure;
}

}  // namespace qvlabel
