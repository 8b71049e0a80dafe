#include "tools/BatchRunner.hh"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>

#include "tools/LabelCommand.hh"

namespace qvlabel {
namespace {

using Clock = std::chrono::steady_clock;

// How often the progress bar is redrawn at most, and how wide its bar is.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kProgressBarWidth = 30;
// Returns to the start of the line and clears it, on a terminal.
const char kClearLine[] = "\r\033[K";
const char kUnexpected[] = "unexpected failure";
// The most lines a worker takes at once.
constexpr size_t kMaxGroup = 32;

struct Slot {
    BatchLine line;
    bool done = false;
    LineOutcome outcome;
};

class Batch {
  public:
    Batch(const BatchSettings& settings, std::ostream& out, std::ostream& err)
        : settings_(settings),
          limit_(std::max<size_t>(1, settings.threads) * std::max<size_t>(1, settings.aheadPerThread)),
          out_(out),
          err_(err),
          start_(Clock::now()) {}

    // Called by the reading thread; blocks while the window is full.
    void add(BatchLine&& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (window_.size() >= limit_) {
            readerWaiting_ = true;
            space_.wait(lock, [&] { return window_.size() < limit_; });
            readerWaiting_ = false;
        }
        window_.emplace_back();
        window_.back().line = std::move(line);
        // Waking only a waiting thread keeps a flood of cheap lines from
        // costing a system call each.
        if (idleWorkers_ > 0) work_.notify_one();
    }

    void finishInput() {
        std::lock_guard<std::mutex> lock(mutex_);
        inputDone_ = true;
        work_.notify_all();
    }

    void work(const std::function<std::unique_ptr<BatchWorker>()>& makeWorker) {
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
            if (!(taken_ < first_ + window_.size() || inputDone_)) {
                ++idleWorkers_;
                work_.wait(lock, [&] { return taken_ < first_ + window_.size() || inputDone_; });
                --idleWorkers_;
            }
            const size_t untaken = first_ + window_.size() - taken_;
            if (untaken == 0) return;
            // A share of what waits, so that a worker can take lines together
            // while every thread still finds work.
            const size_t count = std::clamp<size_t>(untaken / std::max(1u, settings_.threads), 1, kMaxGroup);
            // Deque elements keep their place while others come and go at the ends.
            std::vector<Slot*> slots;
            std::vector<const BatchLine*> lines;
            for (size_t i = 0; i < count; ++i) {
                slots.push_back(&window_[taken_++ - first_]);
                lines.push_back(&slots.back()->line);
            }
            lock.unlock();
            std::vector<LineOutcome> outcomes = runGroup(worker.get(), startFailure, lines);
            lock.lock();
            for (size_t i = 0; i < count; ++i) {
                slots[i]->outcome = std::move(outcomes[i]);
                slots[i]->done = true;
            }
            flush();
        }
    }

    BatchSummary finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (settings_.progress) err_ << kClearLine;
        summary_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        err_.flush();
        return summary_;
    }

  private:
    // One outcome per line, whatever the worker does.
    static std::vector<LineOutcome> runGroup(BatchWorker* worker, const std::string& startFailure,
                                             const std::vector<const BatchLine*>& lines) {
        std::string failure = "cannot start a worker: " + startFailure;
        if (worker) {
            try {
                std::vector<LineOutcome> outcomes = worker->runGroup(lines);
                if (outcomes.size() == lines.size()) return outcomes;
                failure = "the worker lost track of its lines";
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = kUnexpected;
            }
        }
        LineOutcome failed;
        failed.failed = true;
        failed.messages.push_back(failure);
        return std::vector<LineOutcome>(lines.size(), failed);
    }

    // Writes the finished lines at the front of the window, in input order.
    void flush() {
        bool wrote = false;
        while (!window_.empty() && window_.front().done) {
            const Slot& s = window_.front();
            // One write per line: standard error is unbuffered, and a batch
            // of failing lines would otherwise cost a system call per word.
            std::string messages;
            // The bar is cleared before anything else shares its terminal line.
            if (settings_.progress && (!s.outcome.messages.empty() || !s.outcome.out.empty())) messages = kClearLine;
            const std::string prefix = kErrorPrefix + ("line " + std::to_string(s.line.number)) + ": ";
            for (const std::string& m : s.outcome.messages) messages += prefix + m + "\n";
            err_.write(messages.data(), static_cast<std::streamsize>(messages.size()));
            out_ << s.outcome.out;
            ++summary_.labels;
            if (s.outcome.failed) ++summary_.failures;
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
        text << " labels";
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
    size_t first_ = 0;  // input position of window_.front()
    size_t taken_ = 0;  // input position of the next line to hand out
    bool inputDone_ = false;
    int idleWorkers_ = 0;         // waiting on work_
    bool readerWaiting_ = false;  // waiting on space_
    BatchSummary summary_;
};

}  // namespace

BatchWorker::~BatchWorker() = default;

std::vector<LineOutcome> BatchWorker::runGroup(const std::vector<const BatchLine*>& lines) {
    std::vector<LineOutcome> outcomes(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        try {
            outcomes[i] = run(*lines[i]);
        } catch (const std::exception& e) {
            outcomes[i] = LineOutcome{true, {}, {e.what()}};
        } catch (...) {
            outcomes[i] = LineOutcome{true, {}, {kUnexpected}};
        }
    }
    return outcomes;
}

BatchSummary runBatch(std::istream& in, const BatchSettings& settings,
                      const std::function<std::unique_ptr<BatchWorker>()>& makeWorker, std::ostream& out,
                      std::ostream& err) {
    Batch batch(settings, out, err);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::max(1u, settings.threads); ++i)
        threads.emplace_back([&batch, &makeWorker] { batch.work(makeWorker); });
    BatchReader reader(in);
    BatchLine line;
    while (reader.next(line)) batch.add(std::move(line));
    batch.finishInput();
    for (std::thread& t : threads) t.join();
    return batch.finish();
}

std::string summaryLine(const BatchSummary& summary) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", summary.seconds);
    return std::string(kErrorPrefix) + std::to_string(summary.labels) + " labels, " + std::to_string(summary.failures) +
           " failed, " + seconds + " s";
}

}  // namespace qvlabel
