// A process that cannot be started, whichever step fails, leaves no
// descriptor open and no child behind, and names the step.
#include "host/tex/texProcess.hh"

#include "host/tex/texLandlock.hh"
#include "host/tex/texProcessChild.hh"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/WaitFor.hh"

namespace {

namespace fs = std::filesystem;

// This process's open descriptors and what each refers to.
std::map<int, std::string> openDescriptors() {
    std::map<int, std::string> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return open;
    for (const dirent* entry; (entry = ::readdir(dir)) != nullptr;) {
        // Skips "." and "..", which atoi would turn into 0 and so overwrite the entry of standard
        // input.
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        // The listing holds a descriptor of its own, which is closed before the return and must
        // not count as open.
        if (fd == ::dirfd(dir)) continue;
        char target[4096];
        // readlinkat writes no terminating zero, so the string is built from the returned length;
        // a target over 4095 bytes is cut.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        // A descriptor whose link cannot be read still gets an entry, so a leaked one shows by its
        // number.
        open[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    }
    ::closedir(dir);
    return open;
}

// With WNOHANG, waitpid gives 0 while a child still runs and a pid when it has just reaped one;
// both make this false. Only -1 with ECHILD means that no child exists, running or zombie.
bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class TexProcessStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/qvtexstart-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        host::texFailNoStart();  // a case that ended early leaves none armed
        fs::remove_all(dir_);
    }

    // A launch that takes every step this kernel offers: file rules, a view
    // that hands its directory over, the system-call filter.
    host::TexLaunch launch() const {
        host::TexLaunch launch;
        launch.program = "/bin/sh";
        launch.arguments = {"-c", "exit 0"};
        launch.environment = {"PATH=/usr/bin:/bin"};
        launch.workDir = dir_;
        launch.cpuSeconds = 10;
        launch.fileSizeLimit = std::uint64_t{1} << 30;
        // 4 << 30 does not fit a 32-bit int, hence the 64-bit operand.
        launch.addressSpaceLimit = std::uint64_t{4} << 30;
        launch.filterSyscalls = true;
        host::TexFileRules rules;
        rules.execute = {"/"};  // the shell and its loader
        rules.write = {dir_};
        launch.ruleset = host::makeTexRuleset(rules);
        launch.writeRights = host::texWriteRights();
        // Without isolation the view stays empty, and the launch runs with the rules and the
        // filter alone.
        if (host::texCanIsolate(dir_)) {
            host::TexViewStep allow, send;
            allow.kind = host::TexViewStep::AllowWrite;
            allow.target = dir_;
            send.kind = host::TexViewStep::SendDir;
            send.target = dir_;
            launch.view = {allow, send};
        }
        return launch;
    }

    // Made anew for each test: the working directory, the one place the rules let the child write,
    // and the directory the view hands over.
    std::string dir_;
};

TEST_F(TexProcessStartTest, AFailureAtAnyStepLeavesNothingOpen) {
    using Step = host::TexStartStep;
    using Child = host::TexChildStep;
    // Case::childStep is a plain int so that -1 can stand for "not a child's step".
    const auto in = [](Child step) { return static_cast<int>(step); };
    struct Case {
        Step step;
        int childStep;     // with Step::Child: the child's step
        const char* says;  // the step as the message names it
    };
    // The parentheses belong to the match, so a bare word elsewhere in the message does not
    // satisfy it. "(system-call filter)" occurs twice, once for the parent's step and once for the
    // child's.
    const Case cases[] = {
        {Step::Ruleset, -1, "(rule set)"},
        {Step::DocumentPipe, -1, "(document pipe)"},
        {Step::NullDevice, -1, "(null device)"},
        {Step::ErrorOutput, -1, "(standard error pipe)"},
        {Step::HandoverSocket, -1, "(hand-over socket)"},
        {Step::SyscallFilter, -1, "(system-call filter)"},
        {Step::ErrorPipe, -1, "(failure pipe)"},
        {Step::Spawn, -1, "(spawn)"},
        {Step::ProcessHandle, -1, "(process handle)"},
        {Step::Child, in(Child::Signals), "(signals)"},
        {Step::Child, in(Child::Namespaces), "(namespaces)"},
        {Step::Child, in(Child::ProcessGroup), "(process group)"},
        {Step::Child, in(Child::Descriptors), "(descriptors)"},
        {Step::Child, in(Child::View), "(view)"},
        {Step::Child, in(Child::WorkingDirectory), "(working directory)"},
        {Step::Child, in(Child::Limits), "(limits)"},
        {Step::Child, in(Child::Privileges), "(privileges)"},
        {Step::Child, in(Child::FileRules), "(file rules)"},
        {Step::Child, in(Child::ExitNotice), "(exit notice)"},
        {Step::Child, in(Child::SyscallFilter), "(system-call filter)"},
        {Step::Child, in(Child::SignalMask), "(signal mask)"},
        {Step::Child, in(Child::Exec), "(exec)"},
    };
    // If the test process already had a child, ECHILD could not be expected later, so the check
    // for leftover children is then skipped.
    const bool childrenBefore = !noChildLeft();
    // Taken before the first launch; comparing numbers and targets also catches a descriptor that
    // was closed and reopened on something else.
    const std::map<int, std::string> before = openDescriptors();
    {
        // Unharmed, the same launch starts and ends well, closing all it opened.
        host::TexProcess process(launch());
        EXPECT_TRUE(process.finish("", std::chrono::steady_clock::now() + qvgraphics::test::kPatience).succeeded());
    }
    EXPECT_EQ(openDescriptors(), before) << "after a process that ran";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        host::TexLaunch l = launch();
        // Armed after launch() has returned, so that the constructor below is the start that meets
        // the failure.
        host::texFailNextStart(c.step, c.childStep);
        std::string message;
        try {
            // l is still in scope when the descriptors are compared, so anything left open in it
            // would count as a leak.
            host::TexProcess process(std::move(l));
            // Not fatal: the remaining cases still run, and the empty message fails the two
            // searches below.
            ADD_FAILURE() << "started in spite of the failure";
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // The text of EMFILE, expected even for steps such as exec: the error number has to travel
        // from the failing step, in the child too, into the message.
        EXPECT_NE(message.find("Too many open files"), std::string::npos) << message;
        EXPECT_EQ(openDescriptors(), before);
        if (!childrenBefore) {
            // A zombie would fail this as well, so the constructor must have reaped its child
            // before throwing.
            EXPECT_TRUE(noChildLeft());
        }
    }
}

}  // namespace
