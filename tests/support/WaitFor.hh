#pragma once
// Waiting for a state that another thread or process brings about (a process
// reaped, a pool refilled to its size, a file gone). The suite runs under
// sanitizers and on two busy cores, where such a state may come seconds late:
// a test asserts the state, not how soon it came, and when the bound passes
// the failure names what was awaited and for how long.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qvgraphics::test {

// The bound of a wait for something that normally takes milliseconds: far
// past any loaded machine, still well inside ctest's time-out.
inline constexpr std::chrono::seconds kPatience{60};

// Polls condition until it holds or bound has passed; use as
// EXPECT_TRUE(waitFor(...)) or ASSERT_TRUE(waitFor(...)).
template <typename Condition>
::testing::AssertionResult waitFor(Condition condition, std::chrono::steady_clock::duration bound,
                                   const std::string& what) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    microseconds pause{100};
    for (;;) {
        if (condition()) return ::testing::AssertionSuccess();
        const auto waited = steady_clock::now() - start;
        if (waited >= bound)
            return ::testing::AssertionFailure()
                   << "waited " << duration_cast<milliseconds>(waited).count() << " ms for " << what;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, microseconds{10000});
    }
}

template <typename Condition>
::testing::AssertionResult waitFor(Condition condition, const std::string& what) {
    return waitFor(condition, kPatience, what);
}

}  // namespace qvgraphics::test
