/*
 * Runs whole batches through runBatch with small fake workers, so that order, error reports and
 * grouping are tested without drawing a label. Each test builds an input stream, passes a factory
 * that makes the workers, and compares the two output streams and the summary with what the input
 * calls for. What the workers observe goes into objects owned by the test and shared by reference,
 * under a mutex or as an atomic, because several threads may write to them. Those objects must
 * outlive the runBatch call.
 */
#include "tools/BatchRunner.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qvlabel {
namespace {

// Echoes each line, taking longer for earlier lines so that threads finish
// out of order; "fail" fails its line, "throw" throws.
class EchoWorker : public BatchWorker {
  public:
    // The count belongs to the test, which uses it to check how many workers a run creates.
    explicit EchoWorker(std::atomic<int>& made) { ++made; }
    LineOutcome run(const BatchLine& line) override {
        if (line.text == "throw") throw std::runtime_error("worker broke");
        std::this_thread::sleep_for(std::chrono::microseconds(line.number % 7 * 200));
        LineOutcome outcome;
        // A failed line still returns its text, so the test can see that output and messages of
        // the same line are both passed on.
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
        // The line that throws has no outcome to print, so it alone is missing from the expected
        // output. The "fail" line stays in.
        if (i != 40) expected += text + "\n";
    }
    for (unsigned threads : {1u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        // The blank line and the comment at the end must not count as labels, which is why the
        // summary still says 300.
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

// Counts how often each line is prepared, and the most prepared at once.
class PreparingWorker : public BatchWorker {
  public:
    PreparingWorker(std::mutex& mutex, std::map<size_t, int>& prepared, size_t& largest)
        : mutex_(mutex), prepared_(prepared), largest_(largest) {}
    LineOutcome run(const BatchLine& line) override { return {false, line.text + "\n", {}, {}}; }
    void prepare(const std::vector<BatchLine>& lines) override {
        // All workers of a run share the map and the maximum, so both are changed under the one
        // mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        largest_ = std::max(largest_, lines.size());
        for (const BatchLine& line : lines) ++prepared_[line.number];
        // Thrown after the counting, so these lines are still recorded as prepared. The test
        // expects no failures: an exception from prepare must not fail a line that run can still
        // handle.
        if (lines.front().text == "throw") throw std::runtime_error("only a head start");
    }

  private:
    std::mutex& mutex_;
    std::map<size_t, int>& prepared_;
    size_t& largest_;
};

TEST(BatchRunnerTest, EveryLineIsPreparedOnceAndManyTogether) {
    std::string input = "throw\n";
    for (int i = 0; i < 500; ++i) input += std::to_string(i) + "\n";
    const std::string expected = input;
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        std::istringstream in(input);
        std::ostringstream out, err;
        std::mutex mutex;
        std::map<size_t, int> prepared;
        size_t largest = 0;
        BatchSettings settings;
        settings.threads = threads;
        const BatchSummary summary = runBatch(
            in, settings, [&] { return std::make_unique<PreparingWorker>(mutex, prepared, largest); }, out, err);
        EXPECT_EQ(summary.failures, 0u);
        EXPECT_EQ(out.str(), expected);
        // The "throw" line and the 500 numbers make 501.
        ASSERT_EQ(prepared.size(), 501u);
        for (const auto& [line, times] : prepared) EXPECT_EQ(times, 1) << "line " << line;
        // The input is all buffered, so lines are handed over together.
        EXPECT_GT(largest, 1u);
    }
}

// Records each prepare's size, and fails a line that runs before it was
// prepared.
class GroupingWorker : public BatchWorker {
  public:
    GroupingWorker(std::mutex& mutex, std::vector<size_t>& groups, std::map<size_t, int>& prepared)
        : mutex_(mutex), groups_(groups), prepared_(prepared) {}
    LineOutcome run(const BatchLine& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        LineOutcome outcome;
        // Reads the map under the same mutex that prepare writes it under. A line number not yet
        // in the map means that run came before prepare.
        outcome.failed = prepared_.count(line.number) == 0;
        if (outcome.failed) outcome.messages.push_back("ran unprepared");
        return outcome;
    }
    void prepare(const std::vector<BatchLine>& lines) override {
        std::lock_guard<std::mutex> lock(mutex_);
        groups_.push_back(lines.size());
        for (const BatchLine& line : lines) ++prepared_[line.number];
    }

  private:
    std::mutex& mutex_;
    std::vector<size_t>& groups_;
    std::map<size_t, int>& prepared_;
};

// One thread's batch hands prepare full groups, as many as one TeX run takes,
// and still prepares every line before it runs.
TEST(BatchRunnerTest, OneThreadPreparesLinesInFullGroups) {
    struct Case {
        size_t lines;
        size_t together;
    };
    // The sizes cover many groups, one full group with a rest, a single short group, and a limit
    // other than 64.
    const Case cases[] = {{1000, 64}, {100, 64}, {10, 64}, {300, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.together) + " together");
        std::string input;
        for (size_t i = 0; i < c.lines; ++i) input += "x" + std::to_string(i) + "\n";
        std::istringstream in(input);
        std::ostringstream out, err;
        std::mutex mutex;
        std::vector<size_t> groups;
        std::map<size_t, int> prepared;
        BatchSettings settings;
        settings.threads = 1;
        settings.prepareTogether = c.together;
        const BatchSummary summary = runBatch(
            in, settings, [&] { return std::make_unique<GroupingWorker>(mutex, groups, prepared); }, out, err);
        EXPECT_EQ(summary.failures, 0u) << err.str();
        ASSERT_EQ(prepared.size(), c.lines);
        for (const auto& [line, times] : prepared) EXPECT_EQ(times, 1) << "line " << line;
        ASSERT_FALSE(groups.empty());
        // Every group but the last is full; the last holds what was left.
        for (size_t i = 0; i + 1 < groups.size(); ++i) EXPECT_GE(groups[i], c.together) << "group " << i;
        // The division rounds up: 1000 lines by 64 allow 16 groups, 100 by 64 allow 2, 10 by 64
        // allow 1 and 300 by 16 allow 19.
        EXPECT_LE(groups.size(), (c.lines + c.together - 1) / c.together);
    }
}

// A factory that throws must not end the batch: each line is reported as failed with the factory's
// reason. The lambda names its return type because a body that only throws would otherwise be
// deduced as void.
TEST(BatchRunnerTest, AWorkerThatCannotStartFailsItsLines) {
    std::istringstream in("a\nb\n");
    std::ostringstream out, err;
    BatchSettings settings;
    const BatchSummary summary = runBatch(
        in, settings, []() -> std::unique_ptr<BatchWorker> { throw std::runtime_error("no fonts"); }, out, err);
    EXPECT_EQ(summary.failures, 2u);
    EXPECT_EQ(err.str(),
              "qvlabel: line 1: cannot start a worker: no fonts\nqvlabel: line 2: cannot start a worker: no fonts\n");
    // The time is printed with two decimals, so 3.14159 becomes 3.14.
    EXPECT_EQ(summaryLine({1000, 2, 3.14159}), "qvlabel: 1000 labels, 2 failed, 3.14 s");
}

}  // namespace
}  // namespace qvlabel
