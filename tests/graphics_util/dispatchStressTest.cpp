// Many threads dispatching many callbacks to several instances at once, in
// both schedules: every callback runs exactly once, every exception reaches
// its own caller, nothing deadlocks.
#include <array>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "graphics/ui/graphics_util/callbackHandler.h"
#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::callbackHandler;

constexpr int kInstances = 4;
constexpr int kWorkers = 8;
constexpr int kCommandsPerWorker = 120;

WexID instance(int n) { return WexID(10 + n % kInstances); }

class DispatchStressTest : public RuntimeTest, public ::testing::WithParamInterface<host::InterpreterSchedule> {};

TEST_P(DispatchStressTest, EveryCallbackRunsOnceAndEveryFailureFindsItsCaller) {
    std::shared_ptr<host::ProcessSession> session = host::ProcessSession::start(GetParam());
    session_ = session;
    for (int n = 0; n < kInstances; ++n) session->addInstance(instance(n));
    host::setGraphicsProductionMode(true);

    struct Slot {
        std::atomic<int> outer{0};
        std::atomic<int> inner{0};
        std::string outcome;  // written by the command, read after it finished
    };
    std::vector<Slot> slots(kWorkers * kCommandsPerWorker);

    // Kinds, by command number: 0 throws, 1 dispatches once more from inside
    // the callback, the rest just count. Source and target cycle through the
    // instances, so some calls stay in their own context.
    auto command = [&](int worker, int i) {
        Slot& slot = slots[worker * kCommandsPerWorker + i];
        const WexID target = instance(worker * 7 + i * 3);
        const WexID further = instance(worker + i + 1);
        const std::string mine = std::to_string(worker) + ":" + std::to_string(i);
        return [&slot, target, further, mine, kind = i % 5] {
            try {
                callbackHandler(target, [&] {
                    ++slot.outer;
                    if (kind == 0) throw CallbackFailure(mine);
                    if (kind == 1) callbackHandler(further, [&] { ++slot.inner; });
                });
                slot.outcome = "returned";
            } catch (const CallbackFailure& failure) {
                slot.outcome = failure.what();
            }
        };
    };

    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            std::vector<std::future<void>> done;
            for (int i = 0; i < kCommandsPerWorker; ++i)
                done.push_back(session->runOnInterpreter(instance(worker + i), command(worker, i)));
            for (std::future<void>& future : done) awaitBounded(future, "a stress command");
        });
    }
    for (std::thread& worker : workers) worker.join();

    for (int worker = 0; worker < kWorkers; ++worker) {
        for (int i = 0; i < kCommandsPerWorker; ++i) {
            const Slot& slot = slots[worker * kCommandsPerWorker + i];
            SCOPED_TRACE(std::to_string(worker) + ":" + std::to_string(i));
            EXPECT_EQ(slot.outer.load(), 1);
            EXPECT_EQ(slot.inner.load(), i % 5 == 1 ? 1 : 0);
            EXPECT_EQ(slot.outcome, i % 5 == 0 ? std::to_string(worker) + ":" + std::to_string(i) : "returned");
        }
    }
}

QVTEST_BOTH_SCHEDULES(DispatchStressTest);

}  // namespace
}  // namespace qvtest
