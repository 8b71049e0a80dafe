// Cost of running a callback through callbackHandler: a direct call, and a
// dispatched round trip (submit, run on the target's interpreter, wake the
// caller) in both schedules, beside a bare Boost promise/future hand-off
// between two threads. Each iteration is a batch; "per_call" is the time of
// one call or round trip.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/thread/future.hpp>

#include "graphics/ui/graphics_util/callbackHandler.h"
#include "host/runtime.h"
#include "host/runtime/processSession.hh"

namespace {

using graphics_util::WexID;

constexpr int kBatch = 1000;
constexpr WexID kCaller{1};
constexpr WexID kTarget{2};

void reportPerCall(benchmark::State& state) {
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DirectCall(benchmark::State& state) {
    host::setGraphicsProductionMode(false);
    int calls = 0;
    const std::function<void()> callback = [&calls] { ++calls; };
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) graphics_util::callbackHandler(kTarget, callback);
    }
    benchmark::DoNotOptimize(calls);
    reportPerCall(state);
}
BENCHMARK(BM_DirectCall);

// The batch runs as a command of the calling instance, timed inside it, so the
// command's own hand-off is not counted.
void BM_DispatchedRoundTrip(benchmark::State& state) {
    const auto schedule = static_cast<host::InterpreterSchedule>(state.range(0));
    std::shared_ptr<host::ProcessSession> session = host::ProcessSession::start(schedule);
    session->addInstance(kCaller);
    session->addInstance(kTarget);
    host::setGraphicsProductionMode(true);
    int calls = 0;
    const std::function<void()> callback = [&calls] { ++calls; };
    for (auto _ : state) {
        double seconds = 0;
        session
            ->runOnInterpreter(kCaller,
                               [&] {
                                   const auto start = std::chrono::steady_clock::now();
                                   for (int i = 0; i < kBatch; ++i) graphics_util::callbackHandler(kTarget, callback);
                                   seconds =
                                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                               })
            .get();
        state.SetIterationTime(seconds);
    }
    host::setGraphicsProductionMode(false);
    session->end();
    if (calls != static_cast<int>(state.iterations()) * kBatch) state.SkipWithError("a callback did not run");
    reportPerCall(state);
}
BENCHMARK(BM_DispatchedRoundTrip)
    ->Arg(static_cast<int>(host::InterpreterSchedule::ThreadPerInstance))
    ->Arg(static_cast<int>(host::InterpreterSchedule::SharedThread))
    ->ArgName("shared_thread")
    ->UseManualTime();

// A round trip with nothing but Boost: the caller sets a request promise, the
// other thread waits for it and sets the reply promise the caller waits for.
void BM_BoostPromiseHandOff(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<boost::promise<void>> requests(kBatch), replies(kBatch);
        std::vector<boost::future<void>> requestFutures, replyFutures;
        for (int i = 0; i < kBatch; ++i) {
            requestFutures.push_back(requests[i].get_future());
            replyFutures.push_back(replies[i].get_future());
        }
        std::thread other([&] {
            for (int i = 0; i < kBatch; ++i) {
                requestFutures[i].get();
                replies[i].set_value();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            requests[i].set_value();
            replyFutures[i].get();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        other.join();
    }
    reportPerCall(state);
}
BENCHMARK(BM_BoostPromiseHandOff)->UseManualTime();

}  // namespace
