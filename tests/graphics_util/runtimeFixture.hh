#pragma once
// A fixture that gives each test the host's default settings and, on request,
// a process session of this machine's runtime with a few instances.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/core/demangle.hpp>
#include <boost/thread/future.hpp>

#include "graphics/ui/graphics_util/contextIDs.h"
#include "host/interpreter.h"
#include "host/runtime.h"
#include "host/runtime/processSession.hh"

namespace graphics_util {
inline void PrintTo(WexID id, std::ostream* os) { *os << "WexID(" << id.value() << ")"; }
}  // namespace graphics_util

namespace qvtest {

using graphics_util::WexID;
using graphics_util::ZelID;

inline const char* scheduleName(host::InterpreterSchedule schedule) {
    return schedule == host::InterpreterSchedule::SharedThread ? "SharedThread" : "ThreadPerInstance";
}

// Instances of the standard session.
inline constexpr WexID kX{1};
inline constexpr WexID kY{2};
inline constexpr WexID kNoDistributor{3};
inline constexpr WexID kShutDown{4};
inline constexpr WexID kUnknown{99};

// What a callback throws, to tell its exception from the library's own.
struct CallbackFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The type and message of what `act` throws, or "returned".
inline std::string outcomeOf(const std::function<void()>& act) {
    try {
        act();
        return "returned";
    } catch (const host::HostRuntimeFailure& failure) {
        return "HostRuntimeFailure " + std::to_string(failure.status()) + ": " + failure.what();
    } catch (const boost::future_uninitialized&) {
        return "boost::future_uninitialized";
    } catch (const std::exception& failure) {
        return boost::core::demangle(typeid(failure).name()) + ": " + failure.what();
    } catch (...) {
        return "exception of unknown type";
    }
}

// Waits for work that must not deadlock; a hang ends the program with a
// message rather than at the test runner's time limit.
template <typename Future>
void awaitBounded(Future& future, const std::string& what) {
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "still waiting after 120 s for %s\n", what.c_str());
        std::abort();
    }
}

class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override { resetSettings(); }

    void TearDown() override {
        if (session_) session_->end();
        session_.reset();
        resetSettings();
    }

    static void resetSettings() {
        host::setGraphicsProductionMode(false);
        host::setStandaloneMode(false);
        host::setDiagnosticTerminateEnabled(true);
        host::HostContextRegistry::clearIDs();
    }

    // X and Y take requests, kNoDistributor takes none, kShutDown has shut down.
    host::ProcessSession& startSession(host::InterpreterSchedule schedule) {
        session_ = host::ProcessSession::start(schedule);
        x_ = session_->addInstance(kX);
        y_ = session_->addInstance(kY);
        session_->addInstanceWithoutDistributor(kNoDistributor);
        session_->addInstance(kShutDown);
        session_->shutDownInstance(kShutDown);
        return *session_;
    }

    // Runs `work` as a command of `instance` and rethrows what it raised.
    void runOn(WexID instance, std::function<void()> work) {
        std::future<void> done = session_->runOnInterpreter(instance, std::move(work));
        awaitBounded(done, "a command on instance " + std::to_string(instance.value()));
        done.get();
    }

    std::shared_ptr<host::ProcessSession> session_;
    std::shared_ptr<host::ZelInstance> x_;
    std::shared_ptr<host::ZelInstance> y_;
};

// The same tests in both schedules.
class ScheduleTest : public RuntimeTest, public ::testing::WithParamInterface<host::InterpreterSchedule> {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        startSession(GetParam());
    }
};

inline std::string scheduleTestName(const ::testing::TestParamInfo<host::InterpreterSchedule>& info) {
    return scheduleName(info.param);
}

#define QVTEST_BOTH_SCHEDULES(suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                                     \
        Schedules, suite,                                                                                         \
        ::testing::Values(host::InterpreterSchedule::ThreadPerInstance, host::InterpreterSchedule::SharedThread), \
        ::qvtest::scheduleTestName)

}  // namespace qvtest
