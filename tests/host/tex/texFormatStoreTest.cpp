// How runs get their format: never a copy of the installation's, whoever owns
// the tree; a bounded number of run directories and processes however many
// threads render; a full scratch disk named as such.
#include "host/tex/texFormatStore.hh"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"
#include "host/tex/texPool.hh"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Bytes the regular files under dir take on the disk (links not followed).
std::uintmax_t diskBytes(const std::string& dir) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        struct stat info;
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += static_cast<std::uintmax_t>(info.st_blocks) * 512;
    }
    return bytes;
}

std::vector<std::string> runDirs(const std::string& scratch) {
    std::vector<std::string> dirs;
    std::error_code error;
    for (fs::directory_iterator it(scratch, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind("qvtexrun-", 0) == 0) dirs.push_back(it->path().string());
    return dirs;
}

// What the checks of a run as another user found; empty when all held.
std::string checkFormatsAreNotCopied(const std::string& scratch) {
    InstallationOpener opener;
    for (const char* body : {"$x$", "$y$", "$z$"}) {
        const TexRun run = render(body, opener);
        if (!run.ok) return std::string("render of ") + body + " failed: " + run.failure.message;
    }
    // The pool's waiting processes keep their sandboxes: each names its
    // format by a link into the tree, and none holds a copy. (Asked once the
    // pool's workers have removed the finished runs; runs back to back may
    // have grown the pool past its size.)
    const std::size_t waiting = host::TexEnginePool::instance().waitingPids().size();
    const std::vector<std::string> dirs = runDirs(scratch);
    if (waiting < static_cast<std::size_t>(host::texEngineSettings().poolSize) || dirs.size() != waiting)
        return "expected a sandbox per waiting process, found " + std::to_string(dirs.size());
    for (const std::string& dir : dirs) {
        std::size_t formats = 0;
        for (const auto& entry : fs::directory_iterator(dir + "/in")) {
            if (entry.path().extension() != ".fmt") continue;
            ++formats;
            if (!fs::is_symlink(fs::symlink_status(entry.path()))) return entry.path().string() + " is not a link";
        }
        if (formats != 1) return dir + " holds " + std::to_string(formats) + " formats";
    }
    const std::uintmax_t bytes = diskBytes(scratch);
    if (bytes > (std::uintmax_t{1} << 20)) return "scratch holds " + std::to_string(bytes) + " bytes";
    return "";
}

TEST_F(TexEngineTest, RunsReachTheInstallationsFormatWithoutACopyWhoeverOwnsTheTree) {
    change([](host::TexEngineSettings& s) {
        s.poolSize = 2;
        s.poolFromFirstRun = true;
    });
    struct Case {
        const char* label;
        bool asNobody;  // an unprivileged user the tree (owned by root here) does not belong to
    };
    const Case cases[] = {{"this user", false}, {"nobody", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.asNobody) {
            EXPECT_EQ(checkFormatsAreNotCopied(scratch_), "");
            host::shutdownTexEngine();
            continue;
        }
        if (::geteuid() != 0) continue;  // no other user to become
        const std::string own = scratch_ + "/nobody";
        ASSERT_TRUE(fs::create_directory(own));
        if (::chown(own.c_str(), kNobody, kNoGroup) != 0) {
            fs::remove(own);
            continue;  // root in name only (a user namespace): nobody is not there
        }
        fs::permissions(scratch_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            std::string found;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0 ||
                // As after an exec: a process that changed its user is
                // otherwise denied its own namespace's maps.
                ::prctl(PR_SET_DUMPABLE, 1) != 0) {
                found = "cannot become nobody";
            } else {
                host::TexEngineSettings s = host::texEngineSettings();
                s.scratchDirectory = own;
                host::setTexEngineSettings(s);
                try {
                    found = checkFormatsAreNotCopied(own);
                } catch (const std::exception& e) {
                    found = e.what();
                }
                host::shutdownTexEngine();
            }
            (void)!::write(pipeFds[1], found.data(), found.size());
            ::_exit(found.empty() ? 0 : 1);
        }
        ::close(pipeFds[1]);
        std::string found;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) found.append(buffer, size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(found, "");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(runDirs(own), std::vector<std::string>{});
        fs::remove_all(own);
    }
}

// The processes whose parent is this one, from every process's stat in
// /proc (a kernel may have no list of a thread's children).
std::size_t childCount() {
    const std::string self = std::to_string(::getpid());
    std::size_t children = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string text;
        // A process may go between the listing and the read.
        if (!std::getline(stat, text)) continue;
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state, parent;
        if (fields >> state >> parent && parent == self) ++children;
    }
    return children;
}

TEST_F(TexEngineTest, RunDirectoriesAndChildrenStayBoundedWhateverTheThreadCount) {
    constexpr int kPool = 2;
    change([](host::TexEngineSettings& s) {
        s.poolSize = kPool;
        s.poolFromFirstRun = true;
    });
    constexpr int kThreads = 16;
    constexpr int kRunsEach = 4;
    std::mutex renderLock;  // renders take turns, as the renderer's do
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::size_t peakDirs = 0, peakChildren = 0;
    std::thread sampler([&] {
        while (!done) {
            peakDirs = std::max(peakDirs, runDirs(scratch_).size());
            peakChildren = std::max(peakChildren, childCount());
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            InstallationOpener opener;
            for (int i = 0; i < kRunsEach; ++i) {
                const std::lock_guard<std::mutex> lock(renderLock);
                if (!render("$x_{" + std::to_string(t) + "}^{" + std::to_string(i) + "}$", opener).ok) ++failed;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    done = true;
    sampler.join();
    EXPECT_EQ(failed, 0);
    // The waiting and starting processes (the pool grows under such demand,
    // up to its ceiling), the finished ones left to the workers, the one
    // typesetting and the one its caller reaps.
    const host::TexPoolStats pool = host::TexEnginePool::instance().stats();
    EXPECT_LE(pool.peak, pool.ceiling);
    const std::size_t bound = static_cast<std::size_t>(pool.ceiling) + host::kMaxFinishedRuns + 2;
    EXPECT_LE(peakDirs, bound);
    EXPECT_LE(peakChildren, bound);
    // The sampler saw the children: at least the pool's first processes.
    EXPECT_GE(peakChildren, static_cast<std::size_t>(kPool));
}

// A scratch directory on a file system of its own that is full, for the
// installation's opener and for one that hands the format over.
TEST_F(TexEngineTest, AFullScratchDiskIsNamedAsTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a small file system needs root";
    const std::string small = scratch_ + "/small";
    ASSERT_TRUE(fs::create_directory(small));
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0) {
        fs::remove(small);
        GTEST_SKIP() << "cannot mount a file system here";
    }
    {
        std::ofstream filler(small + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    change([&](host::TexEngineSettings& s) { s.scratchDirectory = small; });
    class LargeFormatOpener : public host::TexFileOpener {
      public:
        std::iostream* open(const std::string&, std::ios_base::openmode mode) override {
            return new std::stringstream(std::string(std::size_t{2} << 20, 'f'), mode | std::ios::in | std::ios::out);
        }
    };
    InstallationOpener installation;
    LargeFormatOpener large;
    struct Case {
        const char* label;
        host::TexFileOpener& opener;
    };
    const Case cases[] = {{"installation", installation}, {"format handed over", large}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string message;
        try {
            render("$x$", c.opener);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_TRUE(contains(message, "No space left on device")) << message;
        EXPECT_TRUE(contains(message, "scratchDirectory")) << message;
        EXPECT_FALSE(contains(message, "not found")) << message;
    }
    host::shutdownTexEngine();
    // Nothing half-made is left on the full disk.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(small)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
    change([&](host::TexEngineSettings& s) { s.scratchDirectory = scratch_; });
    EXPECT_EQ(::umount2(small.c_str(), MNT_DETACH), 0);
    fs::remove_all(small);
}

}  // namespace
