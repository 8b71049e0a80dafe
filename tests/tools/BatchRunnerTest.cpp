#include "tools/BatchRunner.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qvlabel {
namespace {

// Echoes each line, taking longer for earlier lines so that threads finish
// out of order; "fail" fails its line, "throw" throws.
class EchoWorker : public BatchWorker {
  public:
    explicit EchoWorker(std::atomic<int>& made) { ++made; }
    LineOutcome run(const BatchLine& line) override {
        if (line.text == "throw") throw std::runtime_error("worker broke");
        std::this_thread::sleep_for(std::chrono::microseconds(line.number % 7 * 200));
        LineOutcome outcome;
        outcome.failed = line.text == "fail";
        if (outcome.failed) outcome.messages.push_back("asked to fail");
        outcome.out = line.text + "\n";
        return outcome;
    }
};

TEST(BatchRunnerTest, OutcomesComeInInputOrderWhateverTheThreads) {
    std::string input, expected;
    for (int i = 0; i < 300; ++i) {
        const std::string text = i == 17 ? "fail" : i == 40 ? "throw" : "label " + std::to_string(i);
        input += text + "\n";
        if (i != 40) expected += text + "\n";
    }
    for (unsigned threads : {1u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        std::istringstream in(input + "\n# a comment\n");
        std::ostringstream out, err;
        std::atomic<int> made{0};
        BatchSettings settings;
        settings.threads = threads;
        settings.aheadPerThread = 2;
        const BatchSummary summary = runBatch(
            in, settings, [&made] { return std::make_unique<EchoWorker>(made); }, out, err);
        EXPECT_EQ(made.load(), static_cast<int>(threads));
        EXPECT_EQ(out.str(), expected);
        EXPECT_EQ(err.str(), "qvlabel: line 18: asked to fail\nqvlabel: line 41: worker broke\n");
        EXPECT_EQ(summary.labels, 300u);
        EXPECT_EQ(summary.failures, 2u);
    }
}

// Takes lines together; a group holding "throw" fails as a whole.
class GroupWorker : public BatchWorker {
  public:
    explicit GroupWorker(size_t& largest) : largest_(largest) {}
    LineOutcome run(const BatchLine&) override { throw std::logic_error("run alone"); }
    std::vector<LineOutcome> runGroup(const std::vector<const BatchLine*>& lines) override {
        largest_ = std::max(largest_, lines.size());
        std::vector<LineOutcome> outcomes;
        for (const BatchLine* line : lines) {
            if (line->text == "throw") throw std::runtime_error("group broke");
            outcomes.push_back({false, line->text + "\n", {}});
        }
        return outcomes;
    }

  private:
    size_t& largest_;
};

TEST(BatchRunnerTest, WorkersMayTakeLinesTogether) {
    std::string input;
    for (int i = 0; i < 100; ++i) input += std::to_string(i) + "\n";
    std::istringstream in(input + "throw\n");
    std::ostringstream out, err;
    size_t largest = 0;
    BatchSettings settings;
    settings.aheadPerThread = 16;
    const BatchSummary summary = runBatch(
        in, settings, [&largest] { return std::make_unique<GroupWorker>(largest); }, out, err);
    EXPECT_GT(largest, 1u);
    EXPECT_EQ(summary.labels, 101u);
    // The last group fails whole, and only it.
    const size_t failed = summary.failures;
    EXPECT_GE(failed, 1u);
    EXPECT_LE(failed, largest);
    const std::string written = out.str();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), static_cast<long>(101 - failed));
    EXPECT_NE(err.str().find("qvlabel: line 101: group broke\n"), std::string::npos) << err.str();
}

TEST(BatchRunnerTest, AWorkerThatCannotStartFailsItsLines) {
    std::istringstream in("a\nb\n");
    std::ostringstream out, err;
    BatchSettings settings;
    const BatchSummary summary = runBatch(
        in, settings, []() -> std::unique_ptr<BatchWorker> { throw std::runtime_error("no fonts"); }, out, err);
    EXPECT_EQ(summary.failures, 2u);
    EXPECT_EQ(err.str(),
              "qvlabel: line 1: cannot start a worker: no fonts\nqvlabel: line 2: cannot start a worker: no fonts\n");
    EXPECT_EQ(summaryLine({1000, 2, 3.14159}), "qvlabel: 1000 labels, 2 failed, 3.14 s");
}

}  // namespace
}  // namespace qvlabel
