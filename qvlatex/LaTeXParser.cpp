#include "qvlatex/LaTeXParser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/texEngine.h"
#include "qvlatex/BatchSafeText.hh"
#include "qvlatex/BoundsDVICallbacks.h"
#include "qvlatex/DVIDiskCache.h"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIParser.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/FairLock.hh"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/MyFileOpener.h"

namespace qvlatex {

namespace {

// TeX's error at an interrupt.
constexpr char kInterrupted[] = "! Interruption.";

// One engine runs at a time in the whole process, renders taking turns in the
// order they asked. Created at the first render; the registry, created after
// it, is torn down before it.
FairLock& renderLock() {
    static FairLock lock;
    return lock;
}

constexpr const char* kWaitLimitMessage =
    "the renders ahead of this one took longer than the wait limit; try again, or raise "
    "host::TexEngineSettings::waitLimit";

std::chrono::steady_clock::time_point renderDeadline() {
    return std::chrono::steady_clock::now() + host::texRenderWaitLimit(host::texEngineSettings());
}

std::vector<unsigned char> readWhole(std::istream* stream) {
    std::vector<unsigned char> bytes;
    if (stream == nullptr) return bytes;
    stream->seekg(0, std::ios_base::end);
    const std::streamoff size = stream->tellg();
    stream->seekg(0, std::ios_base::beg);
    if (size <= 0 || !*stream) return bytes;
    bytes.resize(size_t(size));
    stream->read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(size_t(stream->gcount()));
    return bytes;
}

thread_local LaTeXFailure lastFailureOnThread;

// Made at first use, so that loading the library runs nothing.
const std::string& refusedByteMessage() {
    static const std::string message = "the text holds a byte above " + std::to_string(kMaxLaTeXByte);
    return message;
}
const std::string& tooLongMessage() {
    static const std::string message =
        "the text makes a document longer than " + std::to_string(kMaxDocumentLength) + " characters";
    return message;
}
constexpr const char* kFailedEarlierMessage = "TeX rejected this text earlier";
constexpr const char* kMalformedDviMessage = "the TeX run wrote a DVI file that is not well formed";
constexpr const char* kBatchDeadlineMessage =
    "the batch's runs reached their deadline (two time limits) before this label was typeset; try it again";

using Clock = std::chrono::steady_clock;

LaTeXFailureKind kindOf(host::TexStop stop) {
    switch (stop) {
        case host::TexStop::None:
        case host::TexStop::Error:
            return LaTeXTexError;
        case host::TexStop::TimeLimit:
            return LaTeXTimeLimit;
        case host::TexStop::OutputLimit:
            return LaTeXOutputLimit;
        case host::TexStop::MemoryLimit:
            return LaTeXMemoryLimit;
        case host::TexStop::ShellEscape:
            return LaTeXShellEscape;
        case host::TexStop::FileAccess:
            return LaTeXFileAccess;
        case host::TexStop::Startup:
        case host::TexStop::Source:
        case host::TexStop::Unavailable:
        case host::TexStop::Signalled:
            break;
    }
    return LaTeXEngineFailure;
}

// A failure of the text's own, which another run of it would give again:
// not an engine ended by a signal or one that could not start, and not a stop
// at a deadline shorter than the time limit.
bool ownVerdict(const host::TexFailure& failure, bool cutShort) {
    if (failure.signal != 0) return false;
    switch (failure.stop) {
        case host::TexStop::Startup:
        case host::TexStop::Signalled:
            return false;
        case host::TexStop::TimeLimit:
            return !cutShort;
        default:
            return true;
    }
}

// The reason for failure, kept with body when it is the text's own.
LaTeXFailure rememberFailure(const std::string& body, const host::TexFailure& failure, bool cutShort = false) {
    LaTeXFailure reason{kindOf(failure.stop), failure.message};
    if (cutShort && failure.stop == host::TexStop::TimeLimit) reason.message = kBatchDeadlineMessage;
    if (ownVerdict(failure, cutShort)) DVIRegistry::instance().storeFailure(body, reason);
    return reason;
}

// The reason a failure entry keeps; a bare one (stored without) says TeX
// rejected the text.
void recallFailure(const LaTeXFailure& kept) {
    lastFailureOnThread = kept.kind != LaTeXNoFailure ? kept : LaTeXFailure{LaTeXTexError, kFailedEarlierMessage};
}

// The bytes of the run's output named name; none when it wrote no such file.
std::vector<unsigned char> outputNamed(const host::TexEngine& engine, const char* name) {
    for (const host::TexNamedStream* output : engine.outputs())
        if (output != nullptr && output->name == name) return readWhole(output->stream);
    return {};
}

// A body parse renders at all: no refused byte and a document within the
// limit. Sets the reason when not.
bool acceptable(const std::string& body) {
    if (!body.empty() && buildLaTeXDocument(body).size() <= kMaxDocumentLength) return true;
    lastFailureOnThread = {LaTeXRefusedText, body.empty() ? refusedByteMessage() : tooLongMessage()};
    return false;
}

// What one engine run of a label gave.
struct Rendered {
    std::unique_ptr<DVI> dvi;
    LaTeXFailure failure;  // when dvi is null
};

// A label's text as one run typesets it: its body, its setting's text, and
// the key the cache knows it by (the body alone without a setting; a body
// never holds a zero byte, so the two kinds of key never meet).
struct Formula {
    std::string body;
    std::string setting;
    std::string key;
};

Formula formulaOf(std::string body, std::string setting) {
    std::string key = setting.empty() ? body : setting + '\0' + body;
    return {std::move(body), std::move(setting), std::move(key)};
}

// The key the disk cache knows a formula by: its whole document.
std::string diskKeyOf(const Formula& formula) {
    return diskCacheKey(buildLaTeXDocument(formula.body, formula.setting));
}

// A formula an earlier process typeset, as a new DVI the caller owns, kept in
// memory too; null when the disk cache is off or does not hold it.
DVI* fromDisk(const Formula& formula) {
    const std::shared_ptr<DVIDiskCache> disk = processDiskCache();
    std::vector<unsigned char> bytes;
    if (!disk || !disk->find(diskKeyOf(formula), bytes)) return nullptr;
    std::unique_ptr<DVI> dvi(new DVI(bytes.data(), bytes.size()));
    DVIRegistry::instance().store(formula.key, dvi.get());
    return dvi.release();
}

// Only successes go to disk: a failure is cheap to meet again, and its
// reason may be the machine's rather than the text's.
void toDisk(const Formula& formula, const DVI& dvi) {
    if (const std::shared_ptr<DVIDiskCache> disk = processDiskCache())
        disk->store(diskKeyOf(formula), dvi.getData(), dvi.getLength());
}

// The setting's text, or false with the reason set.
bool settingText(const LaTeXSetting* setting, std::string& text) {
    text.clear();
    if (setting == nullptr) return true;
    std::string error;
    if (latexSettingText(*setting, text, error)) return true;
    lastFailureOnThread = {LaTeXRefusedText, error};
    return false;
}

// One engine run for a formula alone, cached with its outcome when that is
// the text's own. Under the render lock, for a formula the cache does not
// hold; may run on several threads at once. With a deadline (a batch's), the
// run ends there if that comes before its time limit, and a stop there is not
// kept.
Rendered renderAlone(const Formula& formula, std::optional<Clock::time_point> deadline = std::nullopt) {
    Rendered result;
    bool cutShort = false;
    if (deadline) {
        if (Clock::now() >= *deadline) {
            result.failure = {LaTeXTimeLimit, kBatchDeadlineMessage};
            return result;
        }
        cutShort = *deadline < Clock::now() + host::texEngineSettings().timeLimit;
    }
    std::istringstream source(buildLaTeXDocument(formula.body, formula.setting));
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    if (deadline) {
        engine.setDeadline(*deadline);
        // A batch sends all it has at once: engines started for it would wait unused.
        engine.setStartsPool(false);
    }
    // A setting's documents share their head: the engine keeps it read in a
    // format of its own, so that a miss costs what one without a setting does.
    if (!formula.setting.empty()) engine.setHead(latexSettingHead(formula.setting));
    if (!engine.run()) {
        result.failure = rememberFailure(formula.key, engine.failure(), cutShort);
        return result;
    }
    const std::vector<unsigned char> written = outputNamed(engine, host::kTexDviOutput);
    std::vector<unsigned char> bytes = canonicalDVI(written.data(), written.size());
    if (bytes.empty()) {
        // Never kept: whatever made it is no verdict on the text.
        result.failure = {LaTeXEngineFailure, kMalformedDviMessage};
        return result;
    }
    std::unique_ptr<DVI> dvi(new DVI(bytes.data(), bytes.size()));
    DVIRegistry::instance().store(formula.key, dvi.get());
    toDisk(formula, *dvi);
    result.dvi = std::move(dvi);
    return result;
}

// A batch run takes at most this many labels and this much document text.
constexpr size_t kMaxBatchLabels = kMaxLabelsPerRun;
constexpr size_t kMaxBatchText = 32 * 1024;
// Labels that run alone in a batch run on this many engines at once, so that
// a few that loop hold up the others for one time limit, not one each.
constexpr size_t kAloneAtOnce = 4;
// A batch ends its runs this many time limits after it began.
constexpr int kBatchTimeLimits = 2;

struct BatchOutcome {
    explicit BatchOutcome(size_t count) : dvis(count, nullptr), failures(count) {}
    std::vector<DVI*> dvis;
    std::vector<LaTeXFailure> failures;
};

// A label to typeset: its body and the labels of the batch that have it.
struct Pending {
    Formula formula;
    std::vector<size_t> labels;
};

void handOut(BatchOutcome& outcome, const Pending& pending, const DVI* dvi, const LaTeXFailure& failure) {
    for (size_t label : pending.labels) {
        if (dvi != nullptr)
            outcome.dvis[label] = new DVI(dvi->getData(), dvi->getLength());
        else
            outcome.failures[label] = failure;
    }
}

// Typesets pending[first, end) in one run that ends by deadline at the
// latest. The labels whose pages the run wrote are done; the first without
// one is the label the run stopped in (an error, a limit), and runs alone, so
// that its result is its own; the labels after it are left for the next run.
// A run stopped by something no page tells the place of (a shell escape, a
// file, the output limit, a signal, a DVI that is not well formed) leaves
// every label of it to run alone. Returns where the next run starts.
size_t renderRun(BatchOutcome& outcome, const std::vector<Pending>& pending, size_t first, size_t end,
                 Clock::time_point deadline, std::vector<size_t>& alone) {
    std::vector<std::string> bodies;
    for (size_t i = first; i < end; ++i) bodies.push_back(pending[i].formula.body);
    std::istringstream source(buildLaTeXBatchDocument(bodies));
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    engine.setDeadline(deadline);
    engine.setStartsPool(false);
    const bool ok = engine.run();
    const host::TexStop stop = engine.failure().stop;
    // TeX's own error, or the interrupt at the time limit, stops it in the
    // label whose page is missing.
    const std::string& message = engine.failure().message;
    const bool texStopped = message.rfind("! ", 0) == 0 || message.find("\n! ") != std::string::npos;
    // At the time limit TeX is interrupted and says so, having closed its DVI
    // with the pages it finished; killed, it may not have.
    const std::vector<unsigned char> log = outputNamed(engine, host::kTexLogOutput);
    const bool interrupted =
        stop == host::TexStop::TimeLimit && std::string(log.begin(), log.end()).find(kInterrupted) != std::string::npos;
    const std::vector<unsigned char> bytes = outputNamed(engine, host::kTexDviOutput);
    // A run that shipped no page wrote no DVI.
    const bool wellFormed = bytes.empty() || isWellFormedDVI(bytes.data(), bytes.size());
    const bool placed = (ok || texStopped || interrupted) && engine.failure().signal == 0 && wellFormed;
    if (!placed) {
        for (size_t i = first; i < end; ++i) alone.push_back(i);
        return end;
    }
    std::map<int32_t, std::vector<unsigned char>> pages = splitDVIByCount1(bytes.data(), bytes.size());
    DVIRegistry& registry = DVIRegistry::instance();
    for (size_t i = first; i < end; ++i) {
        auto page = pages.find(static_cast<int32_t>(i - first + 1));
        if (page == pages.end()) {
            alone.push_back(i);
            return i + 1;
        }
        const DVI dvi(page->second.data(), page->second.size());
        registry.store(pending[i].formula.key, &dvi);
        toDisk(pending[i].formula, dvi);
        handOut(outcome, pending[i], &dvi, LaTeXFailure());
    }
    return end;
}

// Calls work(i) for every i below count, on up to atOnce threads (this one
// among them); the first exception any call threw is rethrown once all have
// ended.
template <typename Work>
void runAtOnce(size_t count, size_t atOnce, const Work& work) {
    std::atomic<size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto drain = [&] {
        for (size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t n = 1; n < std::min(count, atOnce); ++n) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // the threads started so far (and this one) do the work
        }
    }
    drain();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
}

// Runs each of labels alone, kAloneAtOnce at a time, all by deadline.
void renderEachAlone(BatchOutcome& outcome, const std::vector<const Pending*>& labels, Clock::time_point deadline) {
    std::vector<Rendered> results(labels.size());
    runAtOnce(labels.size(), kAloneAtOnce, [&](size_t i) { results[i] = renderAlone(labels[i]->formula, deadline); });
    for (size_t i = 0; i < labels.size(); ++i) handOut(outcome, *labels[i], results[i].dvi.get(), results[i].failure);
}

// Consecutive ranges of together, each at most cap labels and bounded in text.
std::vector<std::pair<size_t, size_t>> planRuns(const std::vector<Pending>& together, size_t cap) {
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t first = 0; first < together.size();) {
        size_t end = first, text = 0;
        while (end < together.size() && end - first < cap) {
            text += together[end].formula.body.size() + batchLabelOverhead(end - first);
            if (end > first && text > kMaxBatchText) break;
            ++end;
        }
        ranges.emplace_back(first, end);
        first = end;
    }
    return ranges;
}

// Typesets together in runs bounded in labels and text, as many under way at
// once as the engine finds worth it: each run is a process of its own, so
// running them side by side changes no label's result. The runs are as few
// as the bounds allow and share the labels evenly, since the longest decides
// when the batch is done. A run that stops in a label leaves the rest of its
// range to a further run of the same thread. Returns the labels that are to
// run alone, in order.
std::vector<size_t> renderTogether(BatchOutcome& outcome, const std::vector<Pending>& together,
                                   Clock::time_point deadline) {
    std::vector<std::pair<size_t, size_t>> ranges = planRuns(together, kMaxBatchLabels);
    if (ranges.size() > 1) {
        std::vector<std::pair<size_t, size_t>> even =
            planRuns(together, (together.size() + ranges.size() - 1) / ranges.size());
        if (even.size() == ranges.size()) ranges = std::move(even);
    }
    std::vector<std::vector<size_t>> stopped(ranges.size());
    const size_t atOnce = static_cast<size_t>(host::texRunsAtOnce(host::texEngineSettings()));
    runAtOnce(ranges.size(), atOnce, [&](size_t r) {
        for (size_t next = ranges[r].first; next < ranges[r].second;)
            next = renderRun(outcome, together, next, ranges[r].second, deadline, stopped[r]);
    });
    std::vector<size_t> alone;
    for (const std::vector<size_t>& s : stopped) alone.insert(alone.end(), s.begin(), s.end());
    return alone;
}

// True when every line of the label may share a run with other labels.
bool batchSafe(const LaTeXLabel& label) {
    std::vector<std::string> lines;
    if (!buildLaTeXLines(label.strings, label.count, lines)) return false;
    return std::all_of(lines.begin(), lines.end(), isBatchSafeLine);
}

void renderBatch(const LaTeXLabel* labels, BatchOutcome& outcome) {
    const Clock::time_point deadline = Clock::now() + kBatchTimeLimits * host::texEngineSettings().timeLimit;
    DVIRegistry& registry = DVIRegistry::instance();
    registry.flushIfFull();
    std::vector<Pending> together, apart;
    std::map<std::string, std::pair<bool, size_t>> index;  // key -> together or not, its entry there
    for (size_t i = 0; i < outcome.dvis.size(); ++i) {
        std::string body = buildLaTeXBody(labels[i].strings, labels[i].count, labels[i].align);
        lastFailureOnThread = LaTeXFailure();
        std::string setting;
        if (!acceptable(body) || !settingText(labels[i].setting, setting)) {
            outcome.failures[i] = lastFailureOnThread;
            continue;
        }
        Formula formula = formulaOf(std::move(body), std::move(setting));
        const auto known = index.find(formula.key);
        if (known != index.end()) {
            (known->second.first ? together : apart)[known->second.second].labels.push_back(i);
            continue;
        }
        LaTeXFailure kept;
        if (registry.find(formula.key, &outcome.dvis[i], &kept)) {
            if (outcome.dvis[i] == nullptr) {
                recallFailure(kept);
                outcome.failures[i] = lastFailureOnThread;
            }
            continue;
        }
        if ((outcome.dvis[i] = fromDisk(formula)) != nullptr) continue;
        const bool safe = formula.setting.empty() && batchSafe(labels[i]);
        std::vector<Pending>& list = safe ? together : apart;
        index.emplace(formula.key, std::make_pair(safe, list.size()));
        list.push_back({std::move(formula), {i}});
    }
    const std::vector<size_t> stopped = renderTogether(outcome, together, deadline);  // into together
    std::vector<const Pending*> alone;
    for (size_t i : stopped) alone.push_back(&together[i]);
    for (const Pending& p : apart) alone.push_back(&p);
    // In the order the caller gave them.
    std::sort(alone.begin(), alone.end(),
              [](const Pending* a, const Pending* b) { return a->labels.front() < b->labels.front(); });
    renderEachAlone(outcome, alone, deadline);
}

}  // namespace

LaTeXParser::LaTeXParser() = default;
LaTeXParser::LaTeXParser(const LaTeXParser&) = default;
LaTeXParser& LaTeXParser::operator=(const LaTeXParser&) = default;
LaTeXParser::~LaTeXParser() = default;

int LaTeXParser::parse(const unsigned char** strings, int count, DVI** out, HAlign align) {
    return parse(strings, count, out, align, LaTeXSetting());
}

int LaTeXParser::parse(const unsigned char** strings, int count, DVI** out, HAlign align, const LaTeXSetting& setting) {
    if (out == nullptr) return 0;
    *out = nullptr;
    const FairLockGuard lock(renderLock(), renderDeadline());
    if (!lock.owns()) {
        lastFailureOnThread = {LaTeXWaitLimit, kWaitLimitMessage};
        return 0;
    }
    lastFailureOnThread = LaTeXFailure();

    std::string body = buildLaTeXBody(strings, count, align);
    std::string text;
    if (!acceptable(body) || !settingText(&setting, text)) return 0;
    const Formula formula = formulaOf(std::move(body), std::move(text));
    DVIRegistry& registry = DVIRegistry::instance();
    LaTeXFailure kept;
    if (registry.find(formula.key, out, &kept)) {
        if (*out != nullptr) return 1;
        recallFailure(kept);
        return 0;
    }
    registry.flushIfFull();
    if ((*out = fromDisk(formula)) != nullptr) return 1;
    Rendered rendered = renderAlone(formula);
    lastFailureOnThread = rendered.failure;
    // Handed over only once cached, so an exception leaves *out null.
    *out = rendered.dvi.release();
    return *out != nullptr ? 1 : 0;
}

int LaTeXParser::parseBatch(const LaTeXLabel* labels, int count, DVI** outs, LaTeXFailure* failures) {
    if (count <= 0) return 0;
    if (labels == nullptr || outs == nullptr) return 0;
    for (int i = 0; i < count; ++i) outs[i] = nullptr;
    const FairLockGuard lock(renderLock(), renderDeadline());
    if (!lock.owns()) {
        lastFailureOnThread = {LaTeXWaitLimit, kWaitLimitMessage};
        if (failures != nullptr)
            for (int i = 0; i < count; ++i) failures[i] = lastFailureOnThread;
        return 0;
    }
    BatchOutcome outcome(static_cast<size_t>(count));
    try {
        renderBatch(labels, outcome);
    } catch (...) {
        for (DVI*& dvi : outcome.dvis) {
            delete dvi;
            dvi = nullptr;
        }
        throw;
    }
    int made = 0;
    for (int i = 0; i < count; ++i) {
        outs[i] = outcome.dvis[static_cast<size_t>(i)];
        if (outs[i] != nullptr) ++made;
        if (failures != nullptr) failures[i] = outcome.failures[static_cast<size_t>(i)];
    }
    lastFailureOnThread = outcome.failures.back();
    return made;
}

LaTeXFailure LaTeXParser::lastFailure() const { return lastFailureOnThread; }

void LaTeXParser::destroyDVI(DVI* dvi) { delete dvi; }

TexRect LaTeXParser::getExtents(const DVI& dvi) {
    BoundsDVICallbacks sink;
    DVIParser parser(sink);
    parser.process(dvi);
    return sink.bounds;
}

}  // namespace qvlatex
