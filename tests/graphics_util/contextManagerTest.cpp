/*
 * Checks which identifier getContextWEXID reports, and how getContextIndex turns it into an
 * unsigned index, when the identifier comes from a running session, from the test hook or from
 * neither. Cases that need a process untouched by the hook, or that end the process, run inside
 * death tests, so what they install stays in the child. The others install identifiers through the
 * hook and read them back in this process. Two host switches steer the failing paths: production
 * mode makes the hook's own check fail, and the diagnostics switch decides whether a failed check
 * ends the process or lets the call carry on.
 */
#include "graphics/ui/graphics_util/contextManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::getContextIndex;
using graphics_util::getContextWEXID;
namespace hook = graphics_util::test;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Turns the service enumerator into the position of its counter in serviceCallCounts().
std::size_t slot(host::HostService service) { return static_cast<std::size_t>(service); }

class ContextManagerTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Death tests re-run the test in a fresh process; that is also how the
        // tests of a process that never saw the test hook get one.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// Before any session and any test hook the registry is not consulted, even
// when it holds something else for this thread.
TEST_F(ContextManagerTest, WithoutSessionOrTestIDsReportsTheBlessedInstance) {
    // The registry holds 7 while both calls must answer 0, and the query counter must not move
    // between the two readings. EXPECT_EXIT compares the exit code and the text on stderr, so the
    // child prints what it saw before leaving.
    EXPECT_EXIT(
        {
            host::HostContextRegistry::setIDs(WexID(7), ZelID(1));
            const std::uint64_t asked = host::serviceCallCounts()[slot(host::HostService::RegistryQuery)];
            const WexID id = getContextWEXID();
            const std::uint32_t index = getContextIndex();
            const std::uint64_t askedAfter = host::serviceCallCounts()[slot(host::HostService::RegistryQuery)];
            std::fprintf(stderr, "id %d index %u registry queries %llu\n", id.value(), index,
                         static_cast<unsigned long long>(askedAfter - asked));
            std::_Exit(id == host::BlessedWexID && index == 0 && askedAfter == asked ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "id 0 index 0 registry queries 0");
}

TEST_F(ContextManagerTest, WithASessionReportsWhatTheRegistryHolds) {
    // The identifier is read while the session is live. The session is then ended explicitly,
    // because _Exit runs no destructors.
    EXPECT_EXIT(
        {
            std::shared_ptr<host::ProcessSession> session =
                host::ProcessSession::start(host::InterpreterSchedule::SharedThread);
            host::HostContextRegistry::setIDs(WexID(7), ZelID(1));
            const WexID id = getContextWEXID();
            session->end();
            std::fprintf(stderr, "id %d\n", id.value());
            std::_Exit(id == WexID(7) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "id 7");
}

TEST_F(ContextManagerTest, TestHookInstallsBothIdentifiersWithoutSession) {
    // Every byte of the 64-bit identifier differs, so a truncated or reordered value could not
    // compare equal.
    hook::setContextIDs(WexID(9), ZelID(0x0102030405060708));
    EXPECT_EQ(getContextWEXID(), WexID(9));
    EXPECT_EQ(host::HostContextRegistry::currentZelID(), ZelID(0x0102030405060708));
    EXPECT_EQ(getContextIndex(), 9u);
}

TEST_F(ContextManagerTest, IndexIsTheIdentifiersOwnInteger) {
    struct Case {
        std::int32_t id;
        bool diagnostics;
        std::uint32_t index;
    };
    // A negative identifier wraps modulo 2^32: -1 becomes 4294967296 - 1 = 4294967295, and kMin
    // becomes 4294967296 - 2147483648 = 2147483648.
    const Case cases[] = {
        {0, true, 0u},  // the blessed instance itself is valid
        {1, true, 1u},
        {kMax, true, 2147483647u},
        {-1, false, 4294967295u},  // invalid, diagnostics off: wrapped
        {kMin, false, 2147483648u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        host::setDiagnosticTerminateEnabled(c.diagnostics);
        hook::setContextIDs(WexID(c.id), ZelID());
        EXPECT_EQ(getContextWEXID(), WexID(c.id));
        EXPECT_EQ(getContextIndex(), c.index);
    }
}

TEST_F(ContextManagerTest, InvalidIdentifierEndsTheProcessWithItsDecimalText) {
    struct Case {
        std::int32_t id;
        const char* report;
    };
    const Case cases[] = {
        {-1, "Internal check failed: \"-1\"\n  at .*contextManager\\.cpp:[0-9]+\n  in .*getContextIndex"},
        {kMin, "Internal check failed: \"-2147483648\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The report quotes the identifier itself as the failed check's message. The first pattern
        // also names getContextIndex, so installing -1 passes and only asking for its index ends
        // the process.
        EXPECT_DEATH(
            {
                hook::setContextIDs(WexID(c.id), ZelID());
                getContextIndex();
            },
            c.report);
    }
}

TEST_F(ContextManagerTest, TestHookInProductionModeEndsTheProcess) {
    // Production mode is switched on inside the statement, so only the child process sees it.
    EXPECT_DEATH(
        {
            host::setGraphicsProductionMode(true);
            hook::setContextIDs(WexID(5), ZelID());
        },
        "Internal check failed: \"graphics production mode must be off\"\n  at .*contextManager\\.cpp:[0-9]+\n  in "
        ".*setContextIDs");
}

TEST_F(ContextManagerTest, TestHookInProductionModeWithoutDiagnosticsInstallsAnyway) {
    host::setGraphicsProductionMode(true);
    // With termination off, the failed production check does not stop the hook, and both
    // identifiers still get installed.
    host::setDiagnosticTerminateEnabled(false);
    hook::setContextIDs(WexID(5), ZelID(3));
    EXPECT_EQ(getContextWEXID(), WexID(5));
    EXPECT_EQ(host::HostContextRegistry::currentZelID(), ZelID(3));
}

}  // namespace
}  // namespace qvtest
