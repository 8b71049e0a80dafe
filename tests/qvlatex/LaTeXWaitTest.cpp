// A render waits for the renders ahead of it only as long as its wait limit,
// and a render that gave up is not remembered as a failure.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {
namespace {

int render(const std::string& text, LaTeXFailure* failure = nullptr) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser parser;
    const int result = parser.parse(strings, 1, &out, HAlignCenter);
    parser.destroyDVI(out);
    if (failure != nullptr) *failure = parser.lastFailure();
    return result;
}

TEST(LaTeXWaitTest, DefaultWaitIsAFewTimeLimits) {
    struct Case {
        long long timeLimitMs, waitLimitMs, expectedMs;
    };
    const Case cases[] = {{10000, 0, 30000}, {2000, 0, 6000}, {2000, 500, 500}, {100, 60000, 60000}};
    for (const Case& c : cases) {
        host::TexEngineSettings s;
        s.timeLimit = std::chrono::milliseconds(c.timeLimitMs);
        s.waitLimit = std::chrono::milliseconds(c.waitLimitMs);
        EXPECT_EQ(host::texRenderWaitLimit(s).count(), c.expectedMs) << c.timeLimitMs << " " << c.waitLimitMs;
    }
}

TEST(LaTeXWaitTest, ACallerBehindAnEndlessFormulaGivesUpAtItsBoundAndTriesAgainLater) {
    const host::TexEngineSettings saved = host::texEngineSettings();
    host::TexEngineSettings s = saved;
    // The endless formula holds the lock for its whole time limit, many
    // times the other caller's bound.
    s.timeLimit = std::chrono::milliseconds(4000);
    s.waitLimit = std::chrono::milliseconds(50);
    host::setTexEngineSettings(s);

    const unsigned long runsBefore = host::TexEngine::runCount();
    std::atomic<bool> endlessDone{false};
    LaTeXFailure endlessFailure;
    std::thread endless([&] {
        render("\\def\\waittestloop{\\waittestloop}\\waittestloop", &endlessFailure);
        endlessDone = true;
    });
    // The endless run has started once the engine counts it; it is under the
    // render lock from then on.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (host::TexEngine::runCount() == runsBefore && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_GT(host::TexEngine::runCount(), runsBefore) << "waited for the endless formula's run to start";

    LaTeXFailure behind;
    EXPECT_EQ(render("$w_{a} i^{t}$", &behind), 0);
    EXPECT_EQ(behind.kind, LaTeXWaitLimit) << behind.message;
    EXPECT_NE(behind.message.find("waitLimit"), std::string::npos) << behind.message;
    // It gave up while the endless run still held the lock.
    EXPECT_FALSE(endlessDone);
    endless.join();
    EXPECT_EQ(endlessFailure.kind, LaTeXTimeLimit) << endlessFailure.message;

    // Not remembered: with the lock free the same text typesets.
    LaTeXFailure after;
    EXPECT_EQ(render("$w_{a} i^{t}$", &after), 1) << after.message;
    EXPECT_EQ(after.kind, LaTeXNoFailure);
    host::setTexEngineSettings(saved);
}

}  // namespace
}  // namespace qvlatex
