#pragma once
// Runs the labels of a batch on several threads: lines are read as the
// workers need them, at most a bounded number ahead of the oldest unfinished
// one, and every line's outcome is written in input order.

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/BatchInput.hh"

namespace qvlabel {

struct LineOutcome {
    bool failed = false;
    std::string out;                    // written to the output as it is, e.g. a JSON line
    std::vector<std::string> messages;  // one line each, without the tool's prefix
    // Called once, in input order, when the line's turn to be reported comes,
    // before it is: the last step of a line that must not race with the lines
    // before it (putting a picture in place under a name an earlier line may
    // have taken). Runs under the batch's lock, so it must be short and must
    // not throw; it may change the outcome.
    std::function<void(LineOutcome&)> finish;
    bool outputClosed = false;  // standard output was closed under it (a broken pipe)
};

// What one thread renders with: its own objects, never shared.
class BatchWorker {
  public:
    virtual ~BatchWorker();
    virtual LineOutcome run(const BatchLine& line) = 0;
    // Lines read but not run yet, each handed to one worker's prepare once,
    // by the first worker to see it (its run may start before that prepare
    // ends): a head start for work that costs less done for many lines
    // together (TeX typesetting many formulas in one run). Whatever it throws
    // is ignored; the default does nothing.
    virtual void prepare(const std::vector<BatchLine>& lines);
};

struct BatchSummary {
    size_t labels = 0;
    size_t failures = 0;
    double seconds = 0.0;
    int stoppedBy = 0;  // what stopRequested answered, when it stopped the batch
};

struct BatchSettings {
    unsigned threads = 1;
    // Lines read ahead of the oldest unfinished one, per thread: the bound on
    // the memory the batch holds, whatever its length.
    size_t aheadPerThread = 8;
    // Lines a worker's prepare does best with at once (the most one TeX run
    // takes), or 0 to prepare whatever waits. The batch then reads at least
    // twice this many ahead, and holds lines back from prepare until this
    // many wait, the input has ended, or a worker is about to run one.
    size_t prepareTogether = 0;
    // Labels the progress bar counts to, or 0 when unknown.
    size_t expectedLabels = 0;
    bool progress = false;  // redraw a progress bar on err
    // Asked between lines: not 0 stops the batch at a line boundary (the
    // lines begun are finished and reported, no other is begun). While it
    // is set, the worker threads block SIGINT and SIGTERM, so that those
    // reach the thread calling runBatch.
    std::function<int()> stopRequested;
};

// Reads in to its end and runs each line on one of settings.threads
// workers made by makeWorker (called once per thread, on that thread, one
// thread at a time). Writes each outcome's out to out and its messages to err
// as "qvlabel: line N: ...". A worker that throws fails its line with the
// exception's message. When fewer threads can be started than asked for, the
// batch runs on those it has (on the calling thread when none), saying so on
// err. A write to out that fails (a closed pipe) stops the batch as
// stopRequested would, with SIGPIPE.
BatchSummary runBatch(std::istream& in, const BatchSettings& settings,
                      const std::function<std::unique_ptr<BatchWorker>()>& makeWorker, std::ostream& out,
                      std::ostream& err);

// "qvlabel: 1000 labels, 2 failed, 3.14 s" ("1 label, ..." for one).
std::string summaryLine(const BatchSummary& summary);

}  // namespace qvlabel
