#include "host/tex/texPool.hh"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"
#include "host/tex/texPoolCeiling.hh"
#include "host/tex/texProcess.hh"
#include "host/tex/texSyscallFilter.hh"
#include "support/Sanitizers.hh"
#include "support/WaitFor.hh"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;
using qvgraphics::test::waitFor;

// True until the process is reaped: a zombie still answers.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A process state from /proc: 'Z' for a zombie, 0 when the process is gone.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// How long ago the process started (its start time in /proc, in clock
// ticks after boot); zero when it is gone.
std::chrono::milliseconds processAge(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::chrono::milliseconds(0);
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) fields >> field;  // the state is field 3, the start time 22
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return std::chrono::milliseconds(static_cast<long long>((uptime - started) * 1000));
}

// Runs the calling thread (and so the pool's workers it starts, and their
// engines) on the first count of the CPUs it may use, for as long as it
// lives; false when it may use fewer.
class CpuLimit {
  public:
    bool limit(int count) {
        if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < count) return false;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &fewer);
            ++taken;
        }
        limited_ = ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
        return limited_;
    }
    ~CpuLimit() {
        if (limited_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }

  private:
    cpu_set_t saved_;
    bool limited_ = false;
};

class TexPoolTest : public TexEngineTest {
  protected:
    void usePool(int size) {
        change([&](host::TexEngineSettings& s) {
            s.poolSize = size;
            s.poolFromFirstRun = true;
        });
    }
    // New formulas one after another, as a user typing a title sends them;
    // each must be typeset, by the pool or fresh.
    void backToBack(int count) {
        for (int i = 0; i < count; ++i) {
            TreeOpener opener;
            const TexRun run = render("$a_{" + std::to_string(i) + "}$", opener);
            ASSERT_TRUE(run.ok) << i << ": " << run.failure.message;
        }
    }
    // A first, fresh run starts the pool.
    void prime() {
        TreeOpener opener;
        const TexRun run = render("$x$", opener);
        ASSERT_TRUE(run.ok) << run.failure.message;
        ASSERT_FALSE(run.pooled);
        ASSERT_EQ(host::TexEnginePool::instance().waitingPids().size(),
                  static_cast<std::size_t>(host::texEngineSettings().poolSize));
    }
};

TEST_F(TexPoolTest, PooledAndFreshRunsWriteTheSameDvi) {
    const std::vector<std::string> bodies = {
        "$x$",
        "$\\frac{a+b}{c}$",
        "$\\displaystyle \\int_0^1 f(x)\\,dx$",
        "\\vbox{\\halign{\\hfil#\\hfil\\cr\\hbox{$a^2$}\\cr\\hbox{$b_{ij}$}\\cr}}",
        "Hello \\textbf{bold}",
    };
    // Fresh and pooled runs alike are answered from their exit notices.
    const unsigned long perRun = host::texExitNoticeFilter().empty() ? 0 : 1;
    unsigned long notices = host::texExitNotices();
    std::vector<std::string> fresh;
    for (const std::string& body : bodies) {
        TreeOpener opener;
        const TexRun run = render(body, opener);
        ASSERT_TRUE(run.ok) << body;
        ASSERT_FALSE(run.pooled);
        fresh.push_back(run.output(kDvi));
        EXPECT_EQ(host::texExitNotices() - notices, perRun) << body;
        notices = host::texExitNotices();
    }
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    notices = host::texExitNotices();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        TreeOpener opener;
        const TexRun run = render(bodies[i], opener);
        ASSERT_TRUE(run.ok) << bodies[i];
        EXPECT_TRUE(run.pooled) << bodies[i];
        EXPECT_TRUE(opener.asked.empty()) << bodies[i];
        // Byte for byte, the preamble's date too: every run's clock reads the
        // same fixed time.
        EXPECT_EQ(run.output(kDvi), fresh[i]) << bodies[i];
        EXPECT_TRUE(contains(run.output(kLog), "Output written on")) << bodies[i];
        EXPECT_EQ(host::texExitNotices() - notices, perRun) << bodies[i];
        notices = host::texExitNotices();
    }
}

TEST_F(TexPoolTest, UnsafeDocumentsFailTheSameWayThroughThePool) {
    if (!filesWalledOff()) GTEST_SKIP() << kNoWall;
    // The pool serves only runs under the time limit it was primed with.
    change([](host::TexEngineSettings& s) { s.timeLimit = kLoopTimeLimit; });
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    const std::string pwned = scratch_ + "/pwned";
    const std::string written = scratch_ + "/written.tex";
    struct Case {
        const char* label;
        std::string body;
        host::TexStop stop;
    };
    const Case cases[] = {
        {"shell escape", "\\immediate\\write18{touch " + pwned + "}", host::TexStop::ShellEscape},
        {"input of a system file", "\\input{/etc/passwd}", host::TexStop::FileAccess},
        {"input of a system package", "\\input{graphicx.sty}", host::TexStop::FileAccess},
        {"openout outside", "\\immediate\\openout3=" + written + " \\immediate\\write3{x}\\immediate\\closeout3",
         host::TexStop::FileAccess},
        {"openout inside", "\\immediate\\openout3=written.tex \\immediate\\write3{x}\\immediate\\closeout3",
         host::TexStop::FileAccess},
        {"file dump", "\\edef\\x{\\pdffiledump offset0 length4{/etc/passwd}}\\ifx\\x\\empty\\errmessage{none}\\fi",
         host::TexStop::Error},
        {"endless loop", "\\def\\x{\\x}\\x", host::TexStop::TimeLimit},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        EXPECT_FALSE(run.ok) << c.label;
        EXPECT_TRUE(run.pooled) << c.label;
        EXPECT_EQ(run.failure.stop, c.stop) << c.label << ": " << run.failure.message;
        // One time limit for the request, whichever processes served it.
        EXPECT_LT(run.took, kLoopTimeLimit + kLateStop) << c.label;
        EXPECT_FALSE(fs::exists(pwned)) << c.label;
        EXPECT_FALSE(fs::exists(written)) << c.label;
    }
    host::TexEnginePool::instance().shutdown();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(noChildLeft());
}

TEST_F(TexPoolTest, PreStartedEngineClockStartsAtTheHandOff) {
    usePool(1);
    ASSERT_NO_FATAL_FAILURE(prime());
    // A waiting engine's timer would tell how long it waited (and so when
    // the run before ended); its date, when it started. Once it has waited
    // longer than a run takes, a timer that started before the hand-off
    // reads more than the whole request took.
    const pid_t waiting = host::TexEnginePool::instance().waitingPids().at(0);
    ASSERT_TRUE(waitFor([&] { return processAge(waiting) >= std::chrono::seconds(2); },
                        "the waiting engine to have waited two seconds"));
    TreeOpener opener;
    // Nor may the dates of the files it is given: its configuration, its
    // document pipe and the DVI made ready for it read the fixed date.
    const TexRun run = render(R"(\immediate\write-1{[elapsed \the\pdfelapsedtime]})"
                              R"(\ifnum\time=0 \else\errmessage{time \the\time}\fi)"
                              R"(\ifnum\year=1970 \else\errmessage{year \the\year}\fi)"
                              R"(\def\fixed#1{\ifnum\pdfstrcmp{\pdffilemoddate{#1}}{D:19700101000000Z}=0 )"
                              R"(\else\errmessage{#1 dated \pdffilemoddate{#1}}\fi})"
                              R"(\fixed{./texmf.cnf}\fixed{$SELFAUTOPARENT/proc/self/fd/3})"
                              R"(\ifnum\pdfstrcmp{\pdffilemoddate{direvivuz.dvi}}{}=0 \else\fixed{direvivuz.dvi}\fi)",
                              opener);
    EXPECT_TRUE(run.pooled);
    ASSERT_TRUE(run.ok) << run.failure.message;
    const std::string log = run.output(kLog);
    const auto at = log.find("[elapsed ");
    ASSERT_NE(at, std::string::npos) << log;
    const double elapsed = std::strtod(log.c_str() + at + 9, nullptr) / 65536;  // TeX's timer counts 1/65536 s
    EXPECT_LE(elapsed, std::chrono::duration<double>(run.took).count()) << log.substr(at, 40);
}

// The engine's tables asked for on huge pages: a process that has loaded a
// format ends several times faster. Only where the machine gives them on
// request; whether it has free ones at the moment is its own affair.
bool asksForHugePages(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    for (std::string line; std::getline(maps, line);)
        if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) return true;
    return false;
}

TEST_F(TexPoolTest, WaitingEngineAsksForHugePages) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
    if (modes.empty() || modes.find("[never]") != std::string::npos) GTEST_SKIP() << "no huge pages here";
    // The settings the C library reads are copies made for the view.
    if (!host::texCanIsolate(scratch_))
        GTEST_SKIP() << "without a view of its own the engine is shown no huge page settings, and asks for none";
    usePool(1);
    ASSERT_NO_FATAL_FAILURE(prime());
    const pid_t waiting = host::TexEnginePool::instance().waitingPids().at(0);
    // It asks once its format is being loaded.
    EXPECT_TRUE(waitFor([&] { return asksForHugePages(waiting); }, "the waiting engine to ask for huge pages"));
}

TEST_F(TexPoolTest, EngineThatCrashesOnTheDocumentFailsWithinOneTimeLimit) {
    change([](host::TexEngineSettings& s) { s.timeLimit = kLoopTimeLimit; });
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    // Busy for a while, then boxes nested so deep that shipping them out
    // overflows pdfTeX's C stack (SIGSEGV): handed to engine after engine,
    // it would take many time limits.
    const std::string body =
        R"(\count255=0 \loop\advance\count255 1 \ifnum\count255<300000 \repeat)"
        R"(\count255=0 \loop\setbox2\hbox{\box2}\advance\count255 1 \ifnum\count255<200000 \repeat)"
        R"(\shipout\box2)";
    TreeOpener opener;
    const TexRun run = render(body, opener);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.pooled);
    // The crash is the answer, well within the one time limit.
    EXPECT_EQ(run.failure.stop, host::TexStop::MemoryLimit) << run.failure.message;
    EXPECT_LT(run.took, kLoopTimeLimit);
}

TEST_F(TexPoolTest, KilledWaitingProcessIsSurvived) {
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    const std::vector<pid_t> waiting = pool.waitingPids();
    // Killed just before the run: it may still look alive when it is taken,
    // and the next one then serves.
    ASSERT_EQ(::kill(waiting[0], SIGKILL), 0);
    TreeOpener opener;
    const TexRun run = render("$y$", opener);
    EXPECT_TRUE(run.ok) << static_cast<int>(run.failure.stop) << ": " << run.failure.message;
    EXPECT_TRUE(run.pooled);
    // Reaped by the pool's worker, after the run has its answer.
    EXPECT_TRUE(waitFor([&] { return !alive(waiting[0]); }, "the killed engine to be reaped"));
    EXPECT_EQ(pool.waitingPids().size(), 2u);
}

TEST_F(TexPoolTest, ProcessKilledFromOutsideWhileTypesettingIsReplaced) {
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    const pid_t first = pool.waitingPids().at(0);
    // Busy for two seconds of its own clock before it writes anything, so
    // that it is killed with the document handed over and nothing yet
    // written of its log, however late this thread gets to the kill; the
    // replacement typesets the same document.
    TexRun run;
    std::thread request([&] {
        TreeOpener opener;
        run = render(R"(\loop\ifnum\pdfelapsedtime<131072 \repeat $x$)", opener);
    });
    const ::testing::AssertionResult taken = waitFor(
        [&] {
            const std::vector<pid_t> now = pool.waitingPids();
            return std::find(now.begin(), now.end(), first) == now.end();
        },
        "the request to take the oldest engine");
    EXPECT_TRUE(taken);  // the request is joined either way
    if (taken) {
        EXPECT_EQ(::kill(first, SIGKILL), 0);
    }
    request.join();
    EXPECT_TRUE(run.ok) << static_cast<int>(run.failure.stop) << ": " << run.failure.message;
    EXPECT_TRUE(run.pooled);
    EXPECT_TRUE(waitFor([&] { return !alive(first); }, "the killed engine to be reaped"));
}

TEST_F(TexPoolTest, ProcessThatDiedWhileWaitingFallsBackToAFreshRun) {
    usePool(1);
    ASSERT_NO_FATAL_FAILURE(prime());
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    const pid_t waiting = pool.waitingPids().at(0);
    ASSERT_EQ(::kill(waiting, SIGKILL), 0);
    // Dead and not yet reaped: the pool sees it ended.
    ASSERT_TRUE(waitFor([&] { return processState(waiting) == 'Z'; }, "the killed engine to become a zombie"));
    TreeOpener opener;
    const TexRun run = render("$z$", opener);
    EXPECT_TRUE(run.ok);
    EXPECT_FALSE(run.pooled);
    EXPECT_TRUE(waitFor([&] { return !alive(waiting); }, "the dead engine to be reaped"));
    ASSERT_EQ(pool.waitingPids().size(), 1u);
    EXPECT_NE(pool.waitingPids()[0], waiting);
}

TEST_F(TexPoolTest, OtherFormatOrTreeRunsFresh) {
    usePool(1);
    ASSERT_NO_FATAL_FAILURE(prime());
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    const std::vector<pid_t> waiting = pool.waitingPids();
    TreeOpener opener;
    // The tree has no other format: a fresh run asks the opener for it.
    EXPECT_THROW(runSource("%&plain \\relax", opener), std::runtime_error);
    EXPECT_EQ(opener.asked, std::vector<std::string>{"plain.fmt"});
    EXPECT_EQ(pool.waitingPids(), waiting);
    // A tree elsewhere is another configuration.
    char pattern[] = "/tmp/qvtexpool-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string copy = pattern;
    fs::copy(host::toNativePath(root_) / "sys", fs::path(copy) / "sys", fs::copy_options::recursive);
    host::setInstallPath(std::u16string(copy.begin(), copy.end()));
    const TexRun moved = render("$x$", opener);
    EXPECT_TRUE(moved.ok);
    EXPECT_FALSE(moved.pooled);
    host::setInstallPath(root_);
    host::TexEnginePool::instance().shutdown();
    fs::remove_all(copy);
}

TEST_F(TexPoolTest, PoolThatCannotStartLeavesRunsToFreshProcesses) {
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    // Without the kept format no replacement can start.
    for (const auto& entry : fs::directory_iterator(scratch_)) {
        if (entry.path().filename().string().rfind("qvtexfmt-", 0) == 0) fs::remove_all(entry.path());
    }
    for (const pid_t pid : pool.waitingPids()) ::kill(pid, SIGKILL);
    TreeOpener opener;
    const TexRun run = render("$w$", opener);
    EXPECT_TRUE(run.ok) << run.failure.message;
    EXPECT_FALSE(run.pooled);
    EXPECT_EQ(opener.asked, std::vector<std::string>{"latex-preloaded.fmt"});
}

TEST_F(TexPoolTest, NothingOutlivesAProcessThatUsedThePool) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The application: renders through the pool, then exits normally.
        ::close(report[0]);
        host::TexEngineSettings s = host::texEngineSettings();
        s.poolSize = 2;
        s.poolFromFirstRun = true;
        host::setTexEngineSettings(s);
        TreeOpener opener;
        bool ok = render("$x$", opener).ok;
        const TexRun pooled = render("$y$", opener);
        ok = ok && pooled.ok && pooled.pooled;
        std::vector<pid_t> pids = host::TexEnginePool::instance().waitingPids();
        pids.insert(pids.begin(), ok ? 1 : 0);
        ssize_t ignored = ::write(report[1], pids.data(), pids.size() * sizeof(pid_t));
        (void)ignored;
        std::exit(0);
    }
    ::close(report[1]);
    std::vector<pid_t> pids(8);
    const ssize_t got = ::read(report[0], pids.data(), pids.size() * sizeof(pid_t));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Not 0 also when a sanitizer found fault with the child's exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's wait status " << status;
    ASSERT_GE(got, static_cast<ssize_t>(3 * sizeof(pid_t)));
    pids.resize(static_cast<std::size_t>(got) / sizeof(pid_t));
    EXPECT_EQ(pids[0], 1) << "the child's renders";
    for (std::size_t i = 1; i < pids.size(); ++i) EXPECT_FALSE(alive(pids[i])) << pids[i];
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(scratch_)) all.push_back(entry.path().filename().string());
    EXPECT_EQ(all, std::vector<std::string>{});
}

// The threads of this process, by the kernel's ids.
std::vector<std::string> threadIds() {
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) ids.push_back(entry.path().filename().string());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A fork of an application whose pool has run takes over none of the
// parent's pool: it renders through a pool of its own, and at its exit it has
// destroyed nothing of the parent's and left nothing of it behind unreachable.
TEST_F(TexPoolTest, AForkOfAProcessWhosePoolRanExitsCleanly) {
    // The child holds the record of the parent's worker, a thread it cannot
    // join; the thread sanitizer reports that record as a leaked thread.
    if (qvgraphics::test::kThreadSanitizer) GTEST_SKIP() << "the thread sanitizer reports the parent's pool worker";
    // A thread started first brings up whatever threads a sanitizer starts
    // with the first, so that they count as there before the pool.
    std::thread([] {}).join();
    const std::vector<std::string> before = threadIds();
    usePool(2);
    ASSERT_NO_FATAL_FAILURE(prime());
    // Forked once the worker's thread has ended, so that the child is a fork
    // of no thread of the pool's, holding the record of a worker never joined.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<std::string> now = threadIds();
            return std::includes(before.begin(), before.end(), now.begin(), now.end());
        },
        "the pool's worker to end"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TreeOpener opener;
        const TexRun run = render("$y$", opener);
        std::exit(run.ok && !run.pooled && host::TexEnginePool::instance().waitingPids().size() == 2 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // 3: the render; any other: a sanitizer's report on the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's wait status " << status;
}

TEST_F(TexPoolTest, PoolGrowsUnderBackToBackMissesWithinItsCeiling) {
    const std::size_t estimate = host::kTexPoolProcessEstimate;
    struct Case {
        const char* label;
        int poolSize;
        int cpus;  // 0: all this thread may use
        std::size_t budget;
        // It must have grown past its size: where the budget binds, a start
        // also waits for the last run's process to be reaped, which the next
        // request may or may not leave time for.
        bool grows;
    };
    const Case cases[] = {
        {"two cores bound it", 1, 2, std::size_t{4} << 30, true},
        {"two cores cut its size", 4, 2, std::size_t{4} << 30, false},
        {"a budget of one process", 2, 0, estimate, false},
        {"a budget of two processes", 1, 0, 2 * estimate + estimate / 2, false},
    };
    for (const Case& c : cases) {
        CpuLimit cpus;
        if (c.cpus > 0 && !cpus.limit(c.cpus)) {
            std::cout << c.label << ": skipped, fewer CPUs here\n";
            continue;
        }
        change([&](host::TexEngineSettings& s) {
            s.poolSize = c.poolSize;
            s.poolFromFirstRun = true;
            s.poolMemoryBudget = c.budget;
        });
        host::TexEnginePool& pool = host::TexEnginePool::instance();
        ASSERT_NO_FATAL_FAILURE(backToBack(12)) << c.label;
        // What the budget holds at what the pool has measured a process to take.
        const host::TexPoolStats grown = pool.stats();
        const int cores = host::texUsableCores();
        const int ceiling = std::max<int>(
            1, static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(cores), c.budget / grown.processBytes,
                                                       static_cast<std::size_t>(host::kMaxTexPoolSize)})));
        EXPECT_EQ(grown.ceiling, ceiling) << c.label;
        EXPECT_EQ(grown.idleSize, std::min(c.poolSize, ceiling)) << c.label;
        EXPECT_LE(grown.peak, ceiling) << c.label;
        // The budget holds its typesetting and unreaped processes too.
        EXPECT_EQ(static_cast<std::size_t>(grown.budgetProcesses),
                  std::max<std::size_t>(1, c.budget / grown.processBytes))
            << c.label;
        EXPECT_LE(grown.peakEngines, grown.budgetProcesses) << c.label;
        EXPECT_LE(grown.target, ceiling) << c.label;
        // Twelve misses back to back outrun a pool below its ceiling: each
        // start and format load takes several runs' time.
        if (c.grows) {
            EXPECT_GT(grown.peak, grown.idleSize) << c.label;
        }
        EXPECT_LE(pool.waitingPids().size(), static_cast<std::size_t>(ceiling)) << c.label;
        host::TexEnginePool::instance().shutdown();
    }
}

TEST_F(TexPoolTest, GrownPoolFallsBackToItsSizeOnceIdle) {
    if (host::texUsableCores() < 2) GTEST_SKIP() << "one core: the pool cannot grow past one process";
    usePool(1);
    ASSERT_NO_FATAL_FAILURE(backToBack(12));
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    ASSERT_GT(pool.stats().peak, 1);
    const std::vector<pid_t> grown = pool.waitingPids();
    ASSERT_FALSE(grown.empty());
    // Without requests for a while, the extra processes end and one waits.
    EXPECT_TRUE(waitFor(
        [&] {
            const host::TexPoolStats now = pool.stats();
            return now.target == 1 && now.waiting == 1 && now.starting == 0;
        },
        "the pool to fall back to one waiting process"));
    const std::vector<pid_t> idle = pool.waitingPids();
    ASSERT_EQ(idle.size(), 1u);
    // The oldest serves on; the others were ended and reaped.
    EXPECT_EQ(idle[0], grown[0]);
    for (std::size_t i = 1; i < grown.size(); ++i)
        EXPECT_TRUE(waitFor([&] { return !alive(grown[i]); }, "an extra waiting engine to be ended")) << grown[i];
    // And it still serves, from its one process.
    TreeOpener opener;
    const TexRun run = render("$q$", opener);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.pooled);
}

TEST_F(TexPoolTest, PoolOffStaysOffUnderBackToBackMisses) {
    change([](host::TexEngineSettings& s) {
        s.poolSize = 0;
        s.poolFromFirstRun = true;
    });
    for (int i = 0; i < 6; ++i) {
        TreeOpener opener;
        const TexRun run = render("$b_{" + std::to_string(i) + "}$", opener);
        ASSERT_TRUE(run.ok) << i;
        EXPECT_FALSE(run.pooled) << i;
    }
    host::TexEnginePool& pool = host::TexEnginePool::instance();
    EXPECT_EQ(pool.waitingPids(), std::vector<pid_t>{});
    const host::TexPoolStats stats = pool.stats();
    EXPECT_EQ(stats.peak, 0);
    EXPECT_EQ(stats.target, 0);
}

TEST_F(TexPoolTest, PoolSettingsOutOfRangeAreRejected) {
    const std::size_t estimate = host::kTexPoolProcessEstimate;
    struct Case {
        const char* label;
        int poolSize;
        std::size_t budget;
        bool accepted;
    };
    const Case cases[] = {
        {"pool size below 0", -1, estimate, false},
        {"pool size above 16", 17, estimate, false},
        {"no budget", 2, 0, false},
        {"a budget under one process", 2, estimate - 1, false},
        {"no budget with the pool off", 0, 0, false},
        {"a budget of one process", 2, estimate, true},
        {"sixteen with a budget of one", 16, estimate, true},
    };
    for (const Case& c : cases) {
        host::TexEngineSettings s = host::texEngineSettings();
        s.poolSize = c.poolSize;
        s.poolMemoryBudget = c.budget;
        if (c.accepted) {
            EXPECT_NO_THROW(host::setTexEngineSettings(s)) << c.label;
            EXPECT_EQ(host::texEngineSettings().poolMemoryBudget, c.budget) << c.label;
        } else {
            EXPECT_THROW(host::setTexEngineSettings(s), std::invalid_argument) << c.label;
        }
    }
}

}  // namespace
