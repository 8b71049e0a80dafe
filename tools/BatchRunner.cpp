#include "tools/BatchRunner.hh"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "tools/LabelCommand.hh"
#include "tools/StopSignals.hh"

namespace qvlabel {
namespace {

using Clock = std::chrono::steady_clock;

// How often the progress bar is redrawn at most, and how wide its bar is.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kProgressBarWidth = 30;
// Returns to the start of the line and clears it, on a terminal.
const char kClearLine[] = "\r\033[K";
// The most lines a worker takes at once, and the reader hands over at once.
constexpr size_t kMaxGroup = 32;
constexpr size_t kMaxLinesHandedOver = 256;
// How long a worker waits for the reader to complete a group to prepare.
constexpr auto kGroupWait = std::chrono::milliseconds(500);

struct Slot {
    BatchLine line;
    bool done = false;
    LineOutcome outcome;
};

class Batch {
  public:
    Batch(const BatchSettings& settings, std::ostream& out, std::ostream& err)
        : settings_(settings),
          limit_(std::max(std::max<size_t>(1, settings.threads) * std::max<size_t>(1, settings.aheadPerThread),
                          2 * settings.prepareTogether)),
          out_(out),
          err_(err),
          start_(Clock::now()) {}

    // Called by the reading thread with the lines read together; blocks
    // while the window is full.
    // more: the reader has further lines at hand, rather than waiting for
    // its input.
    void add(std::vector<BatchLine>& lines, bool more = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Lines of this hand-over wait while the window is full.
        readerHasMore_ = true;
        for (BatchLine& line : lines) {
            if (window_.size() >= limit_) {
                readerWaiting_ = true;
                if (idleWorkers_ > 0) work_.notify_all();
                space_.wait(lock, [&] { return window_.size() < limit_ || stopping(); });
                readerWaiting_ = false;
                if (stopping()) break;
            }
            window_.emplace_back();
            window_.back().line = std::move(line);
        }
        lines.clear();
        readerHasMore_ = more;
        // Waking only waiting threads keeps a flood of cheap lines from
        // costing a system call each.
        if (idleWorkers_ > 0) work_.notify_all();
    }

    void finishInput() {
        std::lock_guard<std::mutex> lock(mutex_);
        inputDone_ = true;
        work_.notify_all();
    }

    // Lines for a worker that reads them itself, when no thread could be
    // started to read them: false at the end of the input.
    using Pull = std::function<bool(BatchLine&)>;

    void work(const std::function<std::unique_ptr<BatchWorker>()>& makeWorker, const Pull& pull = nullptr) {
        std::unique_ptr<BatchWorker> worker;
        std::string startFailure;
        try {
            // One at a time: starting the font libraries in parallel threads
            // races inside them.
            std::lock_guard<std::mutex> making(making_);
            worker = makeWorker();
        } catch (const std::exception& e) {
            startFailure = e.what();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopping()) {
                // The reader may wait for room that no line will make now.
                space_.notify_all();
                return;
            }
            if (pull && taken_ == first_ + window_.size() && !inputDone_) {
                lock.unlock();
                std::vector<BatchLine> lines;
                for (BatchLine line; lines.size() < limit_ && !stopped() && pull(line);) lines.push_back(line);
                const bool ended = lines.size() < limit_;
                add(lines);
                lock.lock();
                if (ended) inputDone_ = true;
                continue;
            }
            if (!(taken_ < first_ + window_.size() || inputDone_)) {
                ++idleWorkers_;
                work_.wait(lock, [&] { return taken_ < first_ + window_.size() || inputDone_; });
                --idleWorkers_;
            }
            const size_t end = first_ + window_.size();
            const size_t untaken = end - taken_;
            if (untaken == 0) return;
            // A share of what waits, so that cheap lines cost fewer hand-overs
            // while every thread still finds work.
            const size_t count = std::clamp<size_t>(untaken / std::max(1u, settings_.threads), 1, kMaxGroup);
            // Copies: other workers may run and retire these lines meanwhile.
            // Held back while fewer than prepareTogether wait, so that one
            // thread's batch still hands over full groups; never past the
            // point where a line would run unprepared.
            std::vector<BatchLine> ahead;
            const size_t from = std::max(prepared_, taken_);
            const bool unprepared = from < taken_ + count;
            if (unprepared && end - from < settings_.prepareTogether && !inputDone_ && readerHasMore_ &&
                window_.size() < limit_) {
                // The reader is handing lines over: wait a moment for a full
                // group rather than prepare a few now and the rest apart. The
                // bound covers a reader that had only part of a line at hand
                // and now waits for its input.
                ++idleWorkers_;
                if (!work_.wait_for(lock, kGroupWait,
                                    [&] { return first_ + window_.size() > end || inputDone_ || !readerHasMore_; }))
                    readerHasMore_ = false;
                --idleWorkers_;
                continue;
            }
            if (end - from >= settings_.prepareTogether || inputDone_ || unprepared) {
                for (size_t i = from; i < end; ++i) ahead.push_back(window_[i - first_].line);
                prepared_ = end;
            }
            // Deque elements keep their place while others come and go at the
            // ends, and a line is not retired before it is done.
            std::vector<Slot*> slots;
            for (size_t i = 0; i < count; ++i) slots.push_back(&window_[taken_++ - first_]);
            lock.unlock();
            if (worker && !ahead.empty()) prepare(*worker, ahead);
            std::vector<LineOutcome> outcomes;
            for (Slot* slot : slots) outcomes.push_back(runOne(worker.get(), startFailure, slot->line));
            lock.lock();
            for (size_t i = 0; i < count; ++i) {
                slots[i]->outcome = std::move(outcomes[i]);
                slots[i]->done = true;
            }
            flush();
        }
    }

    // Whether the batch is to stop: asked, or its output is gone. Sets
    // stoppedBy once.
    bool stopping() {
        if (summary_.stoppedBy == 0 && settings_.stopRequested) summary_.stoppedBy = settings_.stopRequested();
        return summary_.stoppedBy != 0;
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping();
    }

    BatchSummary finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stopped, the lines that were begun are all done: they are reported
        // (and their pictures put in place) past those never begun.
        for (Slot& s : window_)
            if (s.done) report(s);
        window_.clear();
        // A stop that came as the input ended (a signal ends standard input)
        // is the batch's too.
        stopping();
        if (settings_.progress) err_ << kClearLine;
        summary_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        err_.flush();
        return summary_;
    }

  private:
    // Preparing is only a head start: what fails there fails again, and is
    // reported, when the line runs.
    static void prepare(BatchWorker& worker, const std::vector<BatchLine>& lines) {
        try {
            worker.prepare(lines);
        } catch (...) {
        }
    }

    static LineOutcome runOne(BatchWorker* worker, const std::string& startFailure, const BatchLine& line) {
        LineOutcome failed;
        failed.failed = true;
        if (!worker) {
            failed.messages.push_back("cannot start a worker: " + startFailure);
            return failed;
        }
        try {
            return worker->run(line);
        } catch (const std::exception& e) {
            failed.messages.push_back(e.what());
        } catch (...) {
            failed.messages.push_back(kUnexpectedFailure);
        }
        return failed;
    }

    void report(Slot& s) {
        if (s.outcome.finish) std::exchange(s.outcome.finish, nullptr)(s.outcome);
        // One write per line: standard error is unbuffered, and a batch
        // of failing lines would otherwise cost a system call per word.
        std::string messages;
        // The bar is cleared before anything else shares its terminal line.
        if (settings_.progress && (!s.outcome.messages.empty() || !s.outcome.out.empty())) messages = kClearLine;
        const std::string prefix = kErrorPrefix + ("line " + std::to_string(s.line.number)) + ": ";
        for (const std::string& m : s.outcome.messages) messages += prefix + m + "\n";
        err_.write(messages.data(), static_cast<std::streamsize>(messages.size()));
        if (!s.outcome.out.empty()) {
            out_ << s.outcome.out;
            // A reader that went away takes the rest of the batch's output
            // with it (found when the stream's buffer is written out).
            if (!out_ && summary_.stoppedBy == 0) summary_.stoppedBy = SIGPIPE;
        }
        ++summary_.labels;
        if (s.outcome.failed) ++summary_.failures;
    }

    // Writes the finished lines at the front of the window, in input order.
    void flush() {
        bool wrote = false;
        while (!window_.empty() && window_.front().done) {
            report(window_.front());
            window_.pop_front();
            ++first_;
            wrote = true;
        }
        if (!wrote) return;
        if (readerWaiting_) space_.notify_one();
        if (settings_.progress) drawProgress();
    }

    void drawProgress() {
        const auto now = Clock::now();
        if (now - lastDrawn_ < kProgressInterval) return;
        lastDrawn_ = now;
        err_ << kClearLine << progressText(summary_, settings_.expectedLabels) << std::flush;
    }

    static std::string progressText(const BatchSummary& s, size_t expected) {
        std::ostringstream text;
        if (expected > 0) {
            const size_t filled = std::min<size_t>(kProgressBarWidth, s.labels * kProgressBarWidth / expected);
            text << "[" << std::string(filled, '#') << std::string(kProgressBarWidth - filled, '.') << "] " << s.labels
                 << "/" << expected;
        } else {
            text << s.labels;
        }
        text << (s.labels == 1 ? " label" : " labels");
        if (s.failures) text << ", " << s.failures << " failed";
        return text.str();
    }

    const BatchSettings settings_;
    const size_t limit_;
    std::ostream& out_;
    std::ostream& err_;
    const Clock::time_point start_;
    Clock::time_point lastDrawn_{};

    std::mutex making_;
    std::mutex mutex_;
    std::condition_variable work_, space_;
    std::deque<Slot> window_;
    size_t first_ = 0;     // input position of window_.front()
    size_t taken_ = 0;     // input position of the next line to hand out
    size_t prepared_ = 0;  // input position of the first line no worker prepared
    bool inputDone_ = false;
    int idleWorkers_ = 0;         // waiting on work_
    bool readerWaiting_ = false;  // waiting on space_
    bool readerHasMore_ = false;  // the reader's last hand-over stopped short of what it had read
    BatchSummary summary_;
};

// What a thread may take of the address space: its stack, an arena of the
// allocator (64 MiB reserved) and room to draw.
constexpr uint64_t kThreadAddressSpace = uint64_t(128) << 20;

// Bytes of address space the process may still map, as its soft limit says.
uint64_t addressSpaceLeft() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (!(statm >> pages)) return UINT64_MAX;
    const uint64_t used = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return used < limit.rlim_cur ? limit.rlim_cur - used : 0;
}

}  // namespace

BatchWorker::~BatchWorker() = default;

void BatchWorker::prepare(const std::vector<BatchLine>&) {}

BatchSummary runBatch(std::istream& in, const BatchSettings& settings,
                      const std::function<std::unique_ptr<BatchWorker>()>& makeWorker, std::ostream& out,
                      std::ostream& err) {
    Batch batch(settings, out, err);
    std::vector<std::thread> threads;
    const unsigned wanted = std::max(1u, settings.threads);
    std::string refused;
    {
        std::optional<StopSignalsBlocked> blocked;
        if (settings.stopRequested) blocked.emplace();
        for (unsigned i = 0; i < wanted; ++i) {
            // A thread takes its stack and, once it allocates, an arena of
            // the allocator; under a tight address-space limit the libraries
            // it draws with fail allocations they do not check.
            if (!threads.empty() && addressSpaceLeft() < kThreadAddressSpace) {
                refused = "the address-space limit leaves no room for more";
                break;
            }
            try {
                threads.emplace_back([&batch, &makeWorker] { batch.work(makeWorker); });
            } catch (const std::exception& e) {  // no thread (EAGAIN), or no memory for one
                refused = e.what();
                break;
            }
        }
    }
    if (threads.size() < wanted)
        err << kErrorPrefix << "could start only " << threads.size() << " of " << wanted << " threads (" << refused
            << "); the batch runs on " << std::max<size_t>(threads.size(), 1)
            << (threads.empty() ? " thread, the one reading it" : "") << "\n";
    // Lines already buffered are handed over together, so that the workers
    // see (and can prepare) many at once; a pipe that delivers slowly is
    // still served line by line.
    const auto finish = [&] {
        batch.finishInput();
        for (std::thread& t : threads) t.join();
    };
    try {
        BatchReader reader(in);
        if (threads.empty()) {
            batch.work(makeWorker, [&reader](BatchLine& line) { return reader.next(line); });
        } else {
            std::vector<BatchLine> lines(1);
            while (!batch.stopped() && reader.next(lines.back())) {
                const bool more = in.rdbuf()->in_avail() > 0;
                if (!more || lines.size() >= kMaxLinesHandedOver) batch.add(lines, more);
                lines.emplace_back();
            }
            lines.pop_back();
            batch.add(lines);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return batch.finish();
}

std::string summaryLine(const BatchSummary& summary) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", summary.seconds);
    return std::string(kErrorPrefix) + std::to_string(summary.labels) +
           (summary.labels == 1 ? " label, " : " labels, ") + std::to_string(summary.failures) + " failed, " + seconds +
           " s";
}

}  // namespace qvlabel
