// qvlabel as a process of its own: what it writes depends on the label alone,
// whatever the process drew before; signals, a closed output and limits on
// threads end or narrow it cleanly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Sanitizers.hh"
#include "tools/support/Process.hh"
#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LabelProcessTest, TwoProcessesWriteByteIdenticalVectorPictures) {
    if (!host::texEngineConfinement().fileRules) GTEST_SKIP() << "TeX does not run without the kernel's file rules";
    const TempDir temp("qvlabel-process-test");
    const fs::path& dir = temp.path();
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* text;
    };
    const Case cases[] = {
        // A TrueType face: Cairo's PostScript writer leaks with CFF fonts,
        // which the address sanitizer reports at the process's exit.
        {"markup", {"--font", "DejaVu Sans"}, "x^2 + \\alpha_i"},
        {"latex", {"--latex"}, "$\\frac{a}{b} + \\sqrt{x}$"},
    };
    for (const Case& c : cases) {
        for (const char* format : {"svg", "pdf", "eps"}) {
            SCOPED_TRACE(std::string(c.label) + " " + format);
            const std::string alone = (dir / (std::string("alone.") + format)).string();
            const std::string after = (dir / (std::string("after.") + format)).string();
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-o", alone, c.text});
            const ProcessResult first = runLabelProcess(args);
            ASSERT_TRUE(first.exited(0)) << first.err;
            // The second process draws other pictures of every kind first,
            // so any counter of the whole process has moved on.
            std::string opts;
            for (const std::string& o : c.options) opts += "'" + o + "' ";
            const std::string font = "--font 'DejaVu Sans' ";
            std::ofstream(dir / "batch.txt") << font << "-o " << (dir / "o1.svg").string() << " 'other'\n"
                                             << font << "-o " << (dir / "o2.pdf").string() << " 'y_3'\n"
                                             << font << "-o " << (dir / "o3.eps").string() << " 'z'\n"
                                             << opts << "-o " << after << " '" << c.text << "'\n";
            const ProcessResult second = runLabelProcess({"--jobs", "1", "--batch", (dir / "batch.txt").string()});
            ASSERT_TRUE(second.exited(0)) << second.err;
            const std::string a = readFile(alone), b = readFile(after);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a == b) << "the two processes' pictures differ";
        }
    }
}

TEST(LabelProcessTest, VectorDatesComeFromSourceDateEpochOrAreFixed) {
    const TempDir temp("qvlabel-process-test");
    struct Case {
        const char* epoch;  // null: not set
        const char* pdf;
        const char* eps;
    };
    const Case cases[] = {
        {nullptr, "/CreationDate (19700101000000Z)", "%%CreationDate: Thu Jan  1 00:00:00 1970"},
        {"31536000", "/CreationDate (19710101000000Z)", "%%CreationDate: Fri Jan  1 00:00:00 1971"},
        {"1700000000", "/CreationDate (20231114221320Z)", "%%CreationDate: Tue Nov 14 22:13:20 2023"},
        {"not a number", "/CreationDate (19700101000000Z)", "%%CreationDate: Thu Jan  1 00:00:00 1970"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch ? c.epoch : "unset");
        std::vector<std::string> env;
        // Unset is an empty value: the process's own environment may have one.
        env.push_back(std::string("SOURCE_DATE_EPOCH=") + (c.epoch ? c.epoch : ""));
        for (const char* format : {"pdf", "eps"}) {
            const std::string path = (temp.path() / (std::string("d.") + format)).string();
            const ProcessResult r = runLabelProcess({"--font", "DejaVu Sans", "-o", path, "x"}, env);
            ASSERT_TRUE(r.exited(0)) << r.err;
            const std::string bytes = readFile(path);
            EXPECT_TRUE(contains(bytes, format == std::string("pdf") ? c.pdf : c.eps)) << format;
        }
    }
}

// Hidden files (temporaries) and TeX run directories of process pid.
std::vector<std::string> leftovers(const fs::path& dir, pid_t pid) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
    const std::string runDir = "qvtexrun-" + std::to_string(pid) + "-";
    for (const auto& entry : fs::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind(runDir, 0) == 0) found.push_back(entry.path().string());
    return found;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(LabelProcessTest, StopSignalsEndABatchAtALineBoundaryAndLeaveNothingBehind) {
    if (!host::texEngineConfinement().fileRules) GTEST_SKIP() << "TeX does not run without the kernel's file rules";
    struct Case {
        const char* label;
        std::vector<int> signals;  // sent in this order
        void (*inChild)();
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"SIGINT", {SIGINT}, nullptr, 130, "stopped by SIGINT"},
        {"SIGTERM", {SIGTERM}, nullptr, 143, "stopped by SIGTERM"},
        // Started as a shell starts a background job: the SIGINT is lost
        // and the SIGTERM after it stops the batch.
        {"SIGINT ignored from the start",
         {SIGINT, SIGTERM},
         [] { ::signal(SIGINT, SIG_IGN); },
         143,
         "stopped by SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir out("qvlabel-signal-test");
        LabelProcess p({"--jobs", "2", "--output-dir", out.path().string(), "--batch", "-"}, {}, true, c.inChild);
        // Formulas, so that TeX's processes and their directories exist; the
        // failing third line is reported only after the two before it.
        ASSERT_TRUE(p.writeStdin("--latex -o a1.png '$x_1$'\n--latex -o a2.svg '$x_2$'\n--size -5 -o a3.png x\n"));
        ASSERT_TRUE(p.waitForErr("line 3:")) << "waited for the third line's report";
        // The batch now waits for a fourth line that never comes.
        for (const int signal : c.signals) ASSERT_EQ(::kill(p.pid(), signal), 0);
        const ProcessResult r = p.finish();
        EXPECT_TRUE(r.exited(c.status)) << r.status << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "qvlabel: 3 labels, 1 failed")) << r.err;
        EXPECT_EQ(names(out.path()), (std::vector<std::string>{"a1.png", "a2.svg"}));
        EXPECT_EQ(leftovers(out.path(), p.pid()), std::vector<std::string>{});
    }
}

TEST(LabelProcessTest, AClosedStandardOutputEndsWithItsStatusAndRemovesTheTemporary) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* says;
    };
    const TempDir work("qvlabel-pipe-test");
    const std::string batch = (work.path() / "batch.txt").string();
    {
        std::ofstream lines(batch);
        for (int i = 0; i < 2000; ++i) lines << "'x_{" << i << "}'\n";
    }
    const Case cases[] = {
        {"picture", {"-o", "-", "x^2 + \\alpha"}, "broken pipe"},
        {"batch of extents", {"--extent", "--batch", batch}, "stopped by a closed standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir tmp("qvlabel-pipe-tmp");
        LabelProcess p(c.args, {"TMPDIR=" + tmp.path().string()});
        p.closeStdout();
        const ProcessResult r = p.finish();
        EXPECT_TRUE(r.exited(141)) << r.status << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(names(tmp.path()), std::vector<std::string>{});
    }
}

// A user no other process runs as, so that its process limit counts this
// batch alone: the main thread and two more.
constexpr uid_t kLoneUser = 54321;
void asLoneUserWithThreeThreads() {
    const struct rlimit three = {3, 3};
    ::setrlimit(RLIMIT_NPROC, &three);
    ::setgroups(0, nullptr);
    if (::setresgid(kLoneUser, kLoneUser, kLoneUser) != 0 || ::setresuid(kLoneUser, kLoneUser, kLoneUser) != 0)
        ::_exit(126);
}
// Room for the program and its libraries and little more.
void inSmallAddressSpace() {
    const struct rlimit small = {rlim_t(200) << 20, rlim_t(200) << 20};
    ::setrlimit(RLIMIT_AS, &small);
}

TEST(LabelProcessTest, ABatchThatCannotStartAllItsThreadsRunsOnThoseItHas) {
    if (qvgraphics::test::kSanitized)
        GTEST_SKIP() << "the sanitizers' own threads and shadow memory do not fit these limits";
    struct Case {
        const char* label;
        void (*limit)();
        bool needsRoot;
    };
    const Case cases[] = {
        {"process limit of its user", asLoneUserWithThreeThreads, true},
        {"address-space limit", inSmallAddressSpace, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && ::geteuid() != 0) continue;  // no user of its own to become
        const TempDir out("qvlabel-threads-test");
        fs::permissions(out.path(), fs::perms::all);
        const std::string batch = (out.path() / "batch.txt").string();
        constexpr int kLines = 24;
        {
            std::ofstream lines(batch);
            for (int i = 0; i < kLines; ++i) lines << "-o o" << i << ".png 'x^{" << i << "}'\n";
        }
        fs::permissions(batch, fs::perms::all);
        const ProcessResult r =
            runLabelProcess({"--jobs", "8", "--output-dir", out.path().string(), "--batch", batch}, {}, c.limit);
        if (r.exited(126)) continue;  // root in name only (a user namespace): no other user to become
        EXPECT_TRUE(r.exited(0)) << r.status << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "could start only")) << r.err;
        EXPECT_TRUE(contains(r.err, "qvlabel: 24 labels, 0 failed")) << r.err;
        for (int i = 0; i < kLines; ++i) {
            std::error_code missing;
            EXPECT_GT(fs::file_size(out.path() / ("o" + std::to_string(i) + ".png"), missing), 0u) << i;
        }
    }
}

// Writes text to a file of /proc with system calls alone; false on failure.
bool writeProc(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    return ::close(fd) == 0 && written;
}

// A user namespace of its own in which no further one may be made: the
// engine finds no namespaces to isolate itself in. Exits 125 when this
// machine cannot make one.
void withoutUserNamespaces() {
    static char uidMap[64], gidMap[64];
    std::snprintf(uidMap, sizeof uidMap, "0 %u 1", static_cast<unsigned>(::geteuid()));
    std::snprintf(gidMap, sizeof gidMap, "0 %u 1", static_cast<unsigned>(::getegid()));
    if (::unshare(CLONE_NEWUSER) != 0 || !writeProc("/proc/self/setgroups", "deny") ||
        !writeProc("/proc/self/uid_map", uidMap) || !writeProc("/proc/self/gid_map", gidMap) ||
        !writeProc("/proc/sys/user/max_user_namespaces", "0"))
        ::_exit(125);
}

TEST(LabelProcessTest, WithoutUserNamespacesTheMessageNamesTheOptionThatRunsTex) {
    const TempDir out("qvlabel-userns-test");
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{}, 1, "--no-require-isolation"},
        {{"--no-require-isolation"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string picture = (out.path() / "f.png").string();
        args.insert(args.end(), {"--latex", "-o", picture, "$\\frac{a}{b}$"});
        fs::remove(picture);
        const ProcessResult r = runLabelProcess(args, {}, withoutUserNamespaces);
        if (r.exited(125)) GTEST_SKIP() << "this machine cannot make a user namespace";
        EXPECT_TRUE(r.exited(c.status)) << r.status << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(fs::exists(picture), c.status == 0);
    }
}

}  // namespace
}  // namespace qvlabel
