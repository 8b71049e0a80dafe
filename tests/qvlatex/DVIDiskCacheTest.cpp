#include "qvlatex/DVIDiskCache.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/installation.h"
#include "host/texEngine.h"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"
#include "support/TmpfsChild.hh"
#include "support/WaitFor.hh"

extern char** environ;

namespace qvlatex {
namespace {

namespace fs = std::filesystem;

// What a child run of this program is told through its environment.
constexpr char kDirVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_DIR";
constexpr char kFileVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_FILE";
constexpr char kFormula[] = "$\\sum_{k=1}^{n} k^{disk} = \\frac{n(n+1)}{2}$";
constexpr size_t kSharedEntries = 200;
// The budget test's writers: each stores its own entries, all at once, into
// a directory whose budget holds fewer than all of theirs together but more
// than one writer's.
constexpr char kWriterVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_WRITER";
constexpr char kReadyVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_READY";
constexpr size_t kWriters = 6, kEntriesPerWriter = 6, kBudgetEntries = 10;
// Which spoilt disk a child meets, and the file it writes once it has
// checked everything, so that a child cut short or skipped is no success.
constexpr char kDiskVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_DISK";
constexpr char kDoneVariable[] = "QVGRAPHICS_TEST_DISK_CACHE_DONE";
constexpr char kDone[] = "done";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qvgraphics-disk-cache.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Switches the process's disk cache on at dir for one test, off after it.
struct CacheAt {
    explicit CacheAt(const fs::path& dir, std::vector<std::string>* warnings = nullptr) {
        DiskCacheSettings settings;
        settings.enabled = true;
        settings.directory = dir.string();
        if (warnings) settings.warn = [warnings](const std::string& w) { warnings->push_back(w); };
        setDiskCacheSettings(settings);
    }
    ~CacheAt() { setDiskCacheSettings(DiskCacheSettings()); }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string bytesOf(const DVI& dvi) {
    return std::string(reinterpret_cast<const char*>(dvi.getData()), dvi.getLength());
}

// The DVI of text, typeset with the disk cache as it is set; empty on failure.
std::string typeset(const std::string& text) {
    const unsigned char* lines[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    LaTeXParser parser;
    DVI* dvi = nullptr;
    if (parser.parse(lines, 1, &dvi, HAlignLeft) != 1 || dvi == nullptr) return {};
    std::string bytes = bytesOf(*dvi);
    parser.destroyDVI(dvi);
    return bytes;
}

// A DVI TeX wrote, for the tests that store entries by hand.
const std::string& sampleDvi() {
    static const std::string dvi = typeset("$x^{sample} + y$");
    return dvi;
}

size_t entriesIn(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".dvic";
    return n;
}

size_t entryBytesIn(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == DVIDiskCache::kEntrySuffix) n += fs::file_size(e.path());
    return n;
}

// This test program started again to run one DVIDiskCacheChildProcess test.
// Its output goes to a log of its own: in the parent's output gtest's lines
// would read as the parent's, a child's skip making ctest report the parent
// skipped whatever it found.
struct Child {
    pid_t pid = -1;
    fs::path log;
};

// Starts the child running test, told dir and file (and the NAME=value
// entries of more); its log goes beside file.
Child spawnChild(const std::string& test, const fs::path& dir, const fs::path& file,
                 const std::vector<std::string>& more = {}) {
    static int serial = 0;
    Child child;
    child.log = file.parent_path() / (test + "-" + std::to_string(++serial) + ".log");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(std::string(kDirVariable) + "=" + dir.string());
    env.push_back(std::string(kFileVariable) + "=" + file.string());
    env.insert(env.end(), more.begin(), more.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=DVIDiskCacheChildProcess." + test;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t output;
    if (posix_spawn_file_actions_init(&output) != 0) return child;
    pid_t pid = 0;
    if (posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600) == 0 &&
        posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO) == 0 &&
        posix_spawn(&pid, self.c_str(), &output, nullptr, argv, envp.data()) == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&output);
    return child;
}

// Waits for the child: a success when it exited 0, else what it wrote. One
// that has not ended within the suite's patience is killed.
::testing::AssertionResult exitedCleanly(const Child& child) {
    if (child.pid <= 0) return ::testing::AssertionFailure() << "the child could not be started";
    int status = 0;
    pid_t reaped = 0;
    const ::testing::AssertionResult ended = qvgraphics::test::waitFor(
        [&] { return (reaped = waitpid(child.pid, &status, WNOHANG)) != 0; }, "the child to exit");
    if (!ended) {
        ::kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        return ::testing::AssertionFailure() << ended.message() << ", killed it; it wrote:\n" << readFile(child.log);
    }
    if (reaped != child.pid) return ::testing::AssertionFailure() << "the child was lost";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child ended with status " << status << ", writing:\n"
                                         << readFile(child.log);
}

// The child side of the tests below: only run by them.
TEST(DVIDiskCacheChildProcess, TypesetsFromDisk) {
    const char* dir = std::getenv(kDirVariable);
    if (dir == nullptr) GTEST_SKIP() << "run by SecondProcessFindsTheFormulaOnDisk";
    const CacheAt cache(dir);
    const unsigned long before = host::TexEngine::runCount();
    const std::string dvi = typeset(kFormula);
    EXPECT_EQ(host::TexEngine::runCount(), before) << "the child ran TeX";
    writeFile(std::getenv(kFileVariable), dvi);
}

TEST(DVIDiskCacheChildProcess, StoresManyEntries) {
    const char* dir = std::getenv(kDirVariable);
    if (dir == nullptr) GTEST_SKIP() << "run by TwoProcessesWritingTheSameEntriesLoseNothing";
    const std::string dvi = readFile(std::getenv(kFileVariable));
    DVIDiskCache cache(dir, size_t(1) << 30);
    ASSERT_TRUE(cache.usable());
    for (size_t i = 0; i < kSharedEntries; ++i)
        cache.store("shared " + std::to_string(i), reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
}

TEST(DVIDiskCacheTest, SecondProcessFindsTheFormulaOnDisk) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache";
    std::string first;
    {
        const CacheAt cache(cacheDir);
        first = typeset(kFormula);
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(entriesIn(cacheDir), 1u);
    EXPECT_EQ(fs::status(cacheDir).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path out = dir.path() / "child.dvi";
    ASSERT_TRUE(exitedCleanly(spawnChild("TypesetsFromDisk", cacheDir, out)));
    EXPECT_EQ(readFile(out), first);
}

TEST(DVIDiskCacheTest, TwoProcessesWritingTheSameEntriesLoseNothing) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache";
    const fs::path sample = dir.path() / "sample.dvi";
    ASSERT_FALSE(sampleDvi().empty());
    writeFile(sample, sampleDvi());
    const Child a = spawnChild("StoresManyEntries", cacheDir, sample);
    const Child b = spawnChild("StoresManyEntries", cacheDir, sample);
    EXPECT_TRUE(exitedCleanly(a));
    EXPECT_TRUE(exitedCleanly(b));
    DVIDiskCache cache(cacheDir.string(), size_t(1) << 30);
    for (size_t i = 0; i < kSharedEntries; ++i) {
        std::vector<unsigned char> dvi;
        ASSERT_TRUE(cache.find("shared " + std::to_string(i), dvi)) << i;
        EXPECT_EQ(std::string(dvi.begin(), dvi.end()), sampleDvi()) << i;
    }
    // Nothing half-written is left: the entries, their sum and the one
    // secret both used, nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), long(kSharedEntries) + 2);
    EXPECT_TRUE(fs::is_regular_file(cacheDir / DVIDiskCache::kUsageFile));
    EXPECT_TRUE(fs::is_regular_file(cacheDir / DVIDiskCache::kSecretFile));
}

std::string writerKey(size_t writer, size_t entry) {
    char key[64];
    std::snprintf(key, sizeof key, "writer %02zu entry %02zu", writer, entry);
    return key;
}

// The size on disk of an entry of writerKey's with dvi.
size_t writerEntrySize(const std::string& dvi) {
    return DVIDiskCache::kHeaderSize + writerKey(0, 0).size() + dvi.size();
}

TEST(DVIDiskCacheChildProcess, StoresOverASmallBudget) {
    const char* dir = std::getenv(kDirVariable);
    if (dir == nullptr) GTEST_SKIP() << "run by TheByteBudgetHoldsAcrossProcessesWritingAtOnce";
    const std::string dvi = readFile(std::getenv(kFileVariable));
    const size_t writer = std::stoul(std::getenv(kWriterVariable));
    const fs::path ready = std::getenv(kReadyVariable);
    DVIDiskCache cache(dir, kBudgetEntries * writerEntrySize(dvi));
    ASSERT_TRUE(cache.usable());
    // Every writer has stored (and so counted the directory) once before any
    // stores the rest: processes that have been running a while, all storing
    // at once.
    cache.store(writerKey(writer, 0), reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
    writeFile(ready / std::to_string(writer), "");
    ASSERT_TRUE(qvgraphics::test::waitFor(
        [&] { return size_t(std::distance(fs::directory_iterator(ready), fs::directory_iterator())) == kWriters; },
        "every writer's first store"));
    for (size_t i = 1; i < kEntriesPerWriter; ++i)
        cache.store(writerKey(writer, i), reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
}

// Each process trims what it sees when it stores: the directory holds no
// more than the budget once they are done, whoever stored last, and what it
// holds are whole entries.
TEST(DVIDiskCacheTest, TheByteBudgetHoldsAcrossProcessesWritingAtOnce) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache";
    const fs::path sample = dir.path() / "sample.dvi";
    const fs::path ready = dir.path() / "ready";
    ASSERT_FALSE(sampleDvi().empty());
    writeFile(sample, sampleDvi());
    fs::create_directory(ready);
    std::vector<Child> writers;
    for (size_t w = 0; w < kWriters; ++w)
        writers.push_back(spawnChild("StoresOverASmallBudget", cacheDir, sample,
                                     {std::string(kWriterVariable) + "=" + std::to_string(w),
                                      std::string(kReadyVariable) + "=" + ready.string()}));
    for (const Child& writer : writers) EXPECT_TRUE(exitedCleanly(writer));
    const size_t budget = kBudgetEntries * writerEntrySize(sampleDvi());
    size_t entryFiles = 0;
    for (const auto& e : fs::directory_iterator(cacheDir)) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name.rfind(DVIDiskCache::kTemporaryPrefix, 0), 0u) << "left behind: " << name;
        entryFiles += e.path().extension() == DVIDiskCache::kEntrySuffix;
    }
    EXPECT_LE(entryBytesIn(cacheDir), budget) << entryFiles << " entries";
    EXPECT_GE(entryFiles, 1u);
    // Every entry left is one a writer stored, whole.
    DVIDiskCache cache(cacheDir.string(), budget);
    size_t found = 0;
    for (size_t w = 0; w < kWriters; ++w)
        for (size_t i = 0; i < kEntriesPerWriter; ++i) {
            std::vector<unsigned char> dvi;
            if (!cache.find(writerKey(w, i), dvi)) continue;
            ++found;
            EXPECT_EQ(std::string(dvi.begin(), dvi.end()), sampleDvi()) << writerKey(w, i);
        }
    EXPECT_EQ(found, entryFiles);
}

TEST(DVIDiskCacheTest, DamagedTruncatedOversizedAndForeignEntriesAreRemovedMisses) {
    const std::string& dvi = sampleDvi();
    ASSERT_FALSE(dvi.empty());
    const size_t budget = size_t(1) << 20;
    const std::string key = "a key";
    struct Case {
        const char* what;
        // Spoils the stored entry at path (held by dir).
        void (*spoil)(const fs::path& path, const fs::path& dir);
        bool removed;  // the name is gone afterwards
    };
    const Case cases[] = {
        {"a flipped DVI byte",
         [](const fs::path& p, const fs::path&) {
             std::string b = readFile(p);
             b[b.size() - 20] ^= 0x40;
             writeFile(p, b);
         },
         true},
        {"truncated", [](const fs::path& p, const fs::path&) { fs::resize_file(p, fs::file_size(p) - 7); }, true},
        {"only a header", [](const fs::path& p, const fs::path&) { fs::resize_file(p, DVIDiskCache::kHeaderSize); },
         true},
        {"longer than an entry may be",
         [](const fs::path& p, const fs::path&) { fs::resize_file(p, (size_t(1) << 20) / 4 + 1); }, true},
        {"another format",
         [](const fs::path& p, const fs::path&) { writeFile(p, "\x89PNG\r\n\x1a\n" + std::string(64, 'x')); }, true},
        {"another version",
         [](const fs::path& p, const fs::path&) {
             std::string b = readFile(p);
             b[8] = 2;
             writeFile(p, b);
         },
         true},
        {"a link to a sound entry",
         [](const fs::path& p, const fs::path& d) {
             fs::rename(p, d / "elsewhere");
             fs::create_symlink(d / "elsewhere", p);
         },
         true},
        {"a directory",
         [](const fs::path& p, const fs::path&) {
             fs::remove(p);
             fs::create_directory(p);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DVIDiskCache cache(dir.path().string(), budget);
        ASSERT_TRUE(cache.usable());
        cache.store(key, reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
        const fs::path entry = dir.path() / cache.entryName(key);
        std::vector<unsigned char> found;
        ASSERT_TRUE(cache.find(key, found));
        ASSERT_EQ(std::string(found.begin(), found.end()), dvi);
        c.spoil(entry, dir.path());
        found.clear();
        EXPECT_FALSE(cache.find(key, found));
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
        // What a link led to is not the cache's to remove.
        if (std::string(c.what) == "a link to a sound entry") {
            EXPECT_TRUE(fs::exists(dir.path() / "elsewhere"));
        }
        // Stored again, it is found again.
        if (c.removed) {
            cache.store(key, reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
            EXPECT_TRUE(cache.find(key, found));
        }
    }
}

TEST(DVIDiskCacheTest, ACheckedEntryWhoseBytesAreNoDviIsARemovedMiss) {
    TempDir dir;
    DVIDiskCache cache(dir.path().string(), size_t(1) << 20);
    const std::string notDvi = "\xf7\x02 these bytes pass the checksum but not the DVI checker";
    cache.store("k", reinterpret_cast<const unsigned char*>(notDvi.data()), notDvi.size());
    ASSERT_EQ(entriesIn(dir.path()), 1u);
    std::vector<unsigned char> found;
    EXPECT_FALSE(cache.find("k", found));
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(DVIDiskCacheTest, AnotherUsersEntryIsARemovedMiss) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    DVIDiskCache cache(dir.path().string(), size_t(1) << 20);
    const std::string& dvi = sampleDvi();
    cache.store("k", reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
    const fs::path entry = dir.path() / cache.entryName("k");
    ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
    std::vector<unsigned char> found;
    EXPECT_FALSE(cache.find("k", found));
    EXPECT_FALSE(fs::exists(entry));
}

TEST(DVIDiskCacheTest, ADirectoryThatCannotBePrivateLeavesTheCacheOff) {
    TempDir dir;
    struct Case {
        const char* what;
        fs::path (*make)(const fs::path& base);
    };
    const Case cases[] = {
        {"a link to a directory",
         [](const fs::path& base) {
             fs::create_directory(base / "real");
             fs::create_directory_symlink(base / "real", base / "link");
             return base / "link";
         }},
        {"a file",
         [](const fs::path& base) {
             writeFile(base / "file", "x");
             return base / "file";
         }},
        {"under a file",
         [](const fs::path& base) {
             writeFile(base / "plain", "x");
             return base / "plain" / "cache";
         }},
        {"inside the TeX tree", [](const fs::path&) { return host::toNativePath(host::getInstallPath()) / "cache"; }},
        // Such as /tmp or a home named by mistake: its mode is another's
        // concern, never narrowed.
        {"a shared directory that holds more than the cache",
         [](const fs::path& base) {
             fs::create_directory(base / "shared");
             writeFile(base / "shared" / "notes.txt", "x");
             fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
             return base / "shared";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> warnings;
        DVIDiskCache cache(c.make(dir.path()).string(), size_t(1) << 20,
                           [&warnings](const std::string& w) { warnings.push_back(w); });
        EXPECT_FALSE(cache.usable());
        EXPECT_EQ(warnings.size(), 1u);
    }
    EXPECT_FALSE(fs::exists(host::toNativePath(host::getInstallPath()) / "cache"));
    EXPECT_EQ(fs::status(dir.path() / "shared").permissions(), fs::perms::all | fs::perms::sticky_bit);
    // A directory of the user's own that others could reach, holding nothing
    // or only what a cache keeps, is narrowed.
    struct Wide {
        const char* what;
        void (*fill)(const fs::path& dir);
    };
    const Wide wides[] = {
        {"empty", [](const fs::path&) {}},
        {"holding a cache",
         [](const fs::path& d) {
             DVIDiskCache(d.string(), size_t(1) << 20)
                 .store("k", reinterpret_cast<const unsigned char*>(sampleDvi().data()), sampleDvi().size());
             writeFile(d / (std::string(DVIDiskCache::kTemporaryPrefix) + "left"), "x");
         }},
    };
    for (const Wide& w : wides) {
        SCOPED_TRACE(w.what);
        const fs::path wide = dir.path() / w.what;
        fs::create_directory(wide);
        w.fill(wide);
        fs::permissions(wide, fs::perms::all);
        DVIDiskCache cache(wide.string(), size_t(1) << 20);
        EXPECT_TRUE(cache.usable());
        EXPECT_EQ(fs::status(wide).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST(DVIDiskCacheTest, TheByteBudgetHoldsAndTheLeastRecentlyReadGoFirst) {
    const std::string& dvi = sampleDvi();
    ASSERT_FALSE(dvi.empty());
    TempDir dir;
    const size_t entry = DVIDiskCache::kHeaderSize + std::string("entry 00").size() + dvi.size();
    const size_t budget = 10 * entry;
    DVIDiskCache cache(dir.path().string(), budget);
    std::vector<unsigned char> found;
    for (int i = 0; i < 40; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "entry %02d", i);
        cache.store(key, reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
        // The first entry, read after every store, is never the least recent.
        ASSERT_TRUE(cache.find("entry 00", found)) << "after " << key;
        EXPECT_LE(entryBytesIn(dir.path()), budget) << "after " << key;
    }
    EXPECT_EQ(entriesIn(dir.path()), 10u);
    EXPECT_TRUE(cache.find("entry 39", found));
    EXPECT_FALSE(cache.find("entry 01", found));
}

// A usage file that is missing or spoilt is no sum: the next store counts the
// directory, and the budget holds.
TEST(DVIDiskCacheTest, ASpoiltUsageFileIsCountedAgain) {
    const std::string& dvi = sampleDvi();
    ASSERT_FALSE(dvi.empty());
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& usage);
    };
    const Case cases[] = {
        {"removed", [](const fs::path& u) { fs::remove(u); }},
        {"emptied", [](const fs::path& u) { fs::resize_file(u, 0); }},
        {"cut short", [](const fs::path& u) { fs::resize_file(u, 9); }},
        {"another format", [](const fs::path& u) { writeFile(u, std::string(16, '\0')); }},
        {"a sum past any budget",
         [](const fs::path& u) {
             std::string b = readFile(u);
             for (size_t i = 8; i < 16; ++i) b[i] = '\xff';
             writeFile(u, b);
         }},
    };
    const size_t entry = DVIDiskCache::kHeaderSize + std::string("entry 00").size() + dvi.size();
    const size_t budget = 10 * entry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DVIDiskCache cache(dir.path().string(), budget);
        char key[16];
        for (int i = 0; i < 10; ++i) {
            std::snprintf(key, sizeof key, "entry %02d", i);
            cache.store(key, reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
        }
        ASSERT_EQ(entriesIn(dir.path()), 10u);
        c.spoil(dir.path() / DVIDiskCache::kUsageFile);
        // Another process's store, as this one's would be.
        DVIDiskCache other(dir.path().string(), budget);
        other.store("entry 10", reinterpret_cast<const unsigned char*>(dvi.data()), dvi.size());
        EXPECT_LE(entryBytesIn(dir.path()), budget);
        std::vector<unsigned char> found;
        EXPECT_TRUE(cache.find("entry 10", found));
    }
}

// A process stopped while it holds the directory's lock (a script suspended
// at the terminal) keeps no other from storing: the store goes on after a
// bounded wait, and the bytes it could not sum are summed at its next
// store, so the budget still holds.
TEST(DVIDiskCacheTest, AStoreGoesOnWhileAnotherHoldsTheLockAndSumsItLater) {
    const std::string& dvi = sampleDvi();
    ASSERT_FALSE(dvi.empty());
    const auto* bytes = reinterpret_cast<const unsigned char*>(dvi.data());
    const size_t entry = DVIDiskCache::kHeaderSize + std::string("entry 00").size() + dvi.size();
    const size_t budget = 10 * entry;
    const auto key = [](int i) {
        char k[16];
        std::snprintf(k, sizeof k, "entry %02d", i);
        return std::string(k);
    };
    TempDir dir;
    DVIDiskCache cache(dir.path().string(), budget);
    cache.store(key(0), bytes, dvi.size());
    // The other process's lock, on a descriptor of its own.
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::atomic<bool> stored{false};
    std::thread writer([&] {
        for (int i = 1; i <= 6; ++i) cache.store(key(i), bytes, dvi.size());
        stored = true;
    });
    EXPECT_TRUE(qvgraphics::test::waitFor([&] { return stored.load(); }, "six stores while another holds the lock"));
    // Let go before joining, so that a writer still waiting can finish.
    ::flock(other, LOCK_UN);
    ::close(other);
    writer.join();
    EXPECT_EQ(entriesIn(dir.path()), 7u);
    // This one's next store sums what it owes; another's three more then
    // pass the budget, and it holds.
    cache.store(key(7), bytes, dvi.size());
    DVIDiskCache another(dir.path().string(), budget);
    for (int i = 8; i <= 10; ++i) another.store(key(i), bytes, dvi.size());
    EXPECT_LE(entryBytesIn(dir.path()), budget) << entriesIn(dir.path()) << " entries";
}

TEST(DVIDiskCacheTest, SwitchedOffItWritesNothing) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache";
    DiskCacheSettings settings;
    settings.enabled = false;
    settings.directory = cacheDir.string();
    setDiskCacheSettings(settings);
    EXPECT_FALSE(typeset("$x^{off} + 1$").empty());
    EXPECT_FALSE(fs::exists(cacheDir));
    setDiskCacheSettings(DiskCacheSettings());
}

// The DVIs of texts typeset by TeX with no disk cache and the in-memory one
// emptied: what a cache that failed must still give.
std::vector<std::string> typesetWithoutCache(const std::vector<std::string>& texts) {
    setDiskCacheSettings(DiskCacheSettings());
    DVIRegistry::instance().clear();
    std::vector<std::string> dvis;
    for (const std::string& t : texts) dvis.push_back(typeset(t));
    return dvis;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one warning of a cache at dir that could not write an entry, for why.
::testing::AssertionResult warnedOnceOfWriting(const std::vector<std::string>& warnings, const fs::path& dir,
                                               const char* why) {
    if (warnings.size() != 1) {
        auto failure = ::testing::AssertionFailure() << warnings.size() << " warnings:";
        for (const std::string& w : warnings) failure << "\n  " << w;
        return failure;
    }
    const std::string& w = warnings[0];
    if (!contains(w, "cannot write an entry") || !contains(w, dir.string()) || !contains(w, why))
        return ::testing::AssertionFailure() << "the warning \"" << w << "\" does not say \"" << why << "\" of " << dir;
    return ::testing::AssertionSuccess();
}

// Names in dir that a writer left half-done.
std::vector<std::string> temporariesIn(const fs::path& dir) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(DVIDiskCache::kTemporaryPrefix, 0) == 0) left.push_back(name);
    }
    return left;
}

// A directory removed under a running process: a formula kept there before
// and formulas new since are typeset by TeX, as without the cache, and the
// caller hears of it once.
TEST(DVIDiskCacheTest, ADirectoryRemovedWhileRunningWarnsOnceAndTeXGoesOn) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache";
    std::vector<std::string> warnings;
    const std::vector<std::string> texts = {"$a^{removed}$", "$b^{removed}$", "$c^{removed}$"};
    std::vector<std::string> got;
    {
        const CacheAt cache(cacheDir, &warnings);
        EXPECT_FALSE(typeset(texts[0]).empty());
        ASSERT_EQ(entriesIn(cacheDir), 1u);
        fs::remove_all(cacheDir);
        DVIRegistry::instance().clear();
        const unsigned long before = host::TexEngine::runCount();
        for (const std::string& t : texts) got.push_back(typeset(t));
        EXPECT_EQ(host::TexEngine::runCount() - before, texts.size()) << "each formula from TeX";
    }
    EXPECT_TRUE(warnedOnceOfWriting(warnings, cacheDir, std::strerror(ENOENT)));
    EXPECT_FALSE(fs::exists(cacheDir));
    EXPECT_EQ(got, typesetWithoutCache(texts));
}

// How a disk turns unusable under a running cache: the tmpfs it is, and
// what a store then meets.
struct SpoiltDisk {
    const char* name;
    const char* options;
    int error;
};
constexpr SpoiltDisk kSpoiltDisks[] = {
    {"full", "size=64k,mode=0700", ENOSPC},
    {"out of inodes", "size=1m,nr_inodes=16,mode=0700", ENOSPC},
    {"read-only", "size=1m,mode=0700", EROFS},
};

const SpoiltDisk* spoiltDisk(const std::string& name) {
    for (const SpoiltDisk& d : kSpoiltDisks)
        if (name == d.name) return &d;
    return nullptr;
}

// Spoils the tmpfs at disk as its case says, or mends it again.
::testing::AssertionResult spoil(const SpoiltDisk& disk, const fs::path& at, bool mend) {
    const std::string name = disk.name;
    if (name == "read-only") {
        const unsigned long flags = MS_REMOUNT | MS_BIND | (mend ? 0 : MS_RDONLY);
        if (::mount(nullptr, at.c_str(), nullptr, flags, nullptr) != 0)
            return ::testing::AssertionFailure() << "remount: " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }
    const fs::path fillers = at / "fillers";
    if (mend) {
        fs::remove_all(fillers);
        return ::testing::AssertionSuccess();
    }
    fs::create_directory(fillers);
    // Bounded by the tmpfs's size; the last write or file fails for want of
    // room, as the next store will.
    for (int i = 0; i < 100000; ++i) {
        if (name == "full") {
            const int fd = ::open((fillers / "bytes").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const std::string page(4096, 'x');
            const bool wrote = fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size());
            const int error = errno;
            if (fd >= 0) ::close(fd);
            if (!wrote)
                return error == ENOSPC ? ::testing::AssertionSuccess()
                                       : ::testing::AssertionFailure() << "filling: " << std::strerror(error);
        } else {
            const int fd = ::open((fillers / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno == ENOSPC ? ::testing::AssertionSuccess()
                                       : ::testing::AssertionFailure() << "filling: " << std::strerror(errno);
            ::close(fd);
        }
    }
    return ::testing::AssertionFailure() << "the disk never filled";
}

// The child side of AFullOrReadOnlyDiskWarnsOnceAndTeXGoesOn, in a mount
// namespace of its own where its directory is a fresh tmpfs.
TEST(DVIDiskCacheChildProcess, TypesetsOnASpoiltDisk) {
    const char* dir = std::getenv(kDirVariable);
    if (dir == nullptr) GTEST_SKIP() << "run by AFullOrReadOnlyDiskWarnsOnceAndTeXGoesOn";
    const SpoiltDisk* disk = spoiltDisk(std::getenv(kDiskVariable));
    ASSERT_NE(disk, nullptr);
    const fs::path cacheDir = fs::path(dir) / "cache";
    const std::string kept = "$k^{spoilt}_{disk}$";
    const std::vector<std::string> texts = {"$a^{spoilt}$", "$b^{spoilt}$", "$c^{spoilt}$"};
    std::vector<std::string> warnings, got;
    std::string keptDvi;
    {
        const CacheAt cache(cacheDir, &warnings);
        keptDvi = typeset(kept);
        ASSERT_FALSE(keptDvi.empty());
        ASSERT_EQ(entriesIn(cacheDir), 1u);
        ASSERT_TRUE(spoil(*disk, dir, false));
        // What was kept is still read; what is new comes from TeX, each time.
        DVIRegistry::instance().clear();
        unsigned long before = host::TexEngine::runCount();
        EXPECT_EQ(typeset(kept), keptDvi);
        EXPECT_EQ(host::TexEngine::runCount(), before) << "the kept formula was not read from disk";
        before = host::TexEngine::runCount();
        for (const std::string& t : texts) got.push_back(typeset(t));
        EXPECT_EQ(host::TexEngine::runCount() - before, texts.size());
        EXPECT_TRUE(warnedOnceOfWriting(warnings, cacheDir, std::strerror(disk->error)));
        EXPECT_EQ(entriesIn(cacheDir), 1u);
        EXPECT_EQ(temporariesIn(cacheDir), std::vector<std::string>());
        // Mended, the disk takes entries again, and nothing more is told.
        ASSERT_TRUE(spoil(*disk, dir, true));
        EXPECT_FALSE(typeset("$d^{mended}$").empty());
        EXPECT_EQ(entriesIn(cacheDir), 2u);
        EXPECT_EQ(warnings.size(), 1u);
    }
    EXPECT_EQ(got, typesetWithoutCache(texts));
    writeFile(std::getenv(kDoneVariable), kDone);
}

// A cache directory on a disk that fills up (of bytes or of inodes) or turns
// read-only while formulas are typeset: TeX typesets what the disk cannot
// keep, the caller hears of it once, no part of an entry is left, and what
// was kept before is still read. Made real in a tmpfs of the child's own.
TEST(DVIDiskCacheTest, AFullOrReadOnlyDiskWarnsOnceAndTeXGoesOn) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const SpoiltDisk& disk : kSpoiltDisks) {
        SCOPED_TRACE(disk.name);
        TempDir dir;
        const fs::path at = dir.path() / "disk", done = dir.path() / "done", log = dir.path() / "child.log";
        fs::create_directory(at);
        std::vector<std::string> childEnv = env;
        childEnv.push_back(std::string(kDirVariable) + "=" + at.string());
        childEnv.push_back(std::string(kDiskVariable) + "=" + disk.name);
        childEnv.push_back(std::string(kDoneVariable) + "=" + done.string());
        const qvgraphics::test::TmpfsChildStart start = qvgraphics::test::startInTmpfs(
            self, {self, "--gtest_filter=DVIDiskCacheChildProcess.TypesetsOnASpoiltDisk"}, childEnv, at.string(),
            disk.options, log.string());
        if (!start.refusal.empty()) GTEST_SKIP() << start.refusal;
        ASSERT_EQ(start.failure, "");
        EXPECT_TRUE(exitedCleanly(Child{start.pid, log}));
        EXPECT_EQ(readFile(done), kDone);
        // The child's disk was its own.
        EXPECT_TRUE(fs::is_empty(at));
    }
}

// The child side of AWriteCutShortLeavesNoPartOfTheEntry: a file size limit
// makes the kernel cut an entry's write short, as a disk filling up
// mid-write does.
TEST(DVIDiskCacheChildProcess, StoresPastAFileSizeLimit) {
    const char* dir = std::getenv(kDirVariable);
    if (dir == nullptr) GTEST_SKIP() << "run by AWriteCutShortLeavesNoPartOfTheEntry";
    const std::string dvi = readFile(std::getenv(kFileVariable));
    ASSERT_FALSE(dvi.empty());
    const auto* bytes = reinterpret_cast<const unsigned char*>(dvi.data());
    std::vector<std::string> warnings;
    DVIDiskCache cache(dir, size_t(1) << 20, [&warnings](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(cache.usable());
    cache.store("kept", bytes, dvi.size());
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_NE(::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    // Room for the header and a little more: each write stops part-way.
    const struct rlimit limit = {DVIDiskCache::kHeaderSize + 8, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    cache.store("cut short", bytes, dvi.size());
    cache.store("cut short too", bytes, dvi.size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_TRUE(warnedOnceOfWriting(warnings, dir, std::strerror(EFBIG)));
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>());
    EXPECT_EQ(entriesIn(dir), 1u);
    std::vector<unsigned char> found;
    EXPECT_FALSE(cache.find("cut short", found));
    ASSERT_TRUE(cache.find("kept", found));
    EXPECT_EQ(std::string(found.begin(), found.end()), dvi);
    // Past the limit, entries are kept again, without another warning.
    cache.store("after", bytes, dvi.size());
    EXPECT_TRUE(cache.find("after", found));
    EXPECT_EQ(warnings.size(), 1u);
    writeFile(std::getenv(kDoneVariable), kDone);
}

// An entry's write the kernel cuts short leaves nothing of it behind, keeps
// what was there, and is told once; this runs wherever the suite runs.
TEST(DVIDiskCacheTest, AWriteCutShortLeavesNoPartOfTheEntry) {
    TempDir dir;
    const fs::path cacheDir = dir.path() / "cache", sample = dir.path() / "sample.dvi", done = dir.path() / "done";
    ASSERT_FALSE(sampleDvi().empty());
    writeFile(sample, sampleDvi());
    EXPECT_TRUE(exitedCleanly(
        spawnChild("StoresPastAFileSizeLimit", cacheDir, sample, {std::string(kDoneVariable) + "=" + done.string()})));
    EXPECT_EQ(readFile(done), kDone);
}

// What a formula's run gives: its DVI, or why there is none.
struct Typeset {
    int made = 0;
    std::string dvi;
    std::string failure;
};

Typeset typesetAfresh(const std::string& text) {
    DVIRegistry::instance().clear();
    const unsigned char* lines[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    LaTeXParser parser;
    DVI* dvi = nullptr;
    Typeset t;
    t.made = parser.parse(lines, 1, &dvi, HAlignLeft);
    if (dvi != nullptr) t.dvi = bytesOf(*dvi);
    t.failure = parser.lastFailure().message;
    parser.destroyDVI(dvi);
    return t;
}

// A formula that stops its run when what probe expands to is not empty.
std::string unlessEmpty(const std::string& probe) {
    return "\\edef\\seen{" + probe + "}\\ifx\\seen\\empty\\else\\errmessage{seen: \\seen}\\fi$x$";
}

// A formula learns nothing of the cache from inside TeX. The cache is kept
// where a user's is (under a home's .cache) and holds entries; each probe is
// a formula whose run stops on anything it learns of the path it names, in
// every way a formula can name a file. Aimed at a file of the tree, the same
// probes stop the run; aimed at the cache, every probe gives the same page
// (or, read whole, the same failure) with the cache on and off, TeX running
// it each time.
TEST(DVIDiskCacheTest, AFormulaSeesNothingOfTheCache) {
    if (!host::texEngineConfinement().isolation)
        GTEST_SKIP() << "this kernel gives the engine no view of its own, where a path's existence shows";
    TempDir dir;
    const fs::path cacheDir = dir.path() / "home" / ".cache" / "qvgraphics";
    {
        const CacheAt cache(cacheDir);
        ASSERT_FALSE(typeset("$e^{kept}_1$").empty());
        ASSERT_FALSE(typeset("$e^{kept}_2$").empty());
    }
    fs::path entry;
    for (const auto& e : fs::directory_iterator(cacheDir))
        if (e.path().extension() == DVIDiskCache::kEntrySuffix) entry = e.path();
    ASSERT_EQ(entriesIn(cacheDir), 2u);
    ASSERT_TRUE(fs::exists(cacheDir / DVIDiskCache::kUsageFile));
    // Ways to name a file: its absolute path (which the engine's own file
    // rules refuse), through the engine's prefix (expanded after that check,
    // so it reaches what the view holds), its bare name (as the tree's files
    // are found).
    struct Form {
        const char* what;
        std::string (*name)(const fs::path& file);
        bool reachesTheTree;
    };
    const Form forms[] = {
        {"absolute", [](const fs::path& f) { return f.string(); }, false},
        {"through $SELFAUTOPARENT", [](const fs::path& f) { return "$SELFAUTOPARENT" + f.string(); }, true},
        {"by bare name", [](const fs::path& f) { return f.filename().string(); }, true},
    };
    // Each stops the run on anything it learns of the file it is given.
    struct Probe {
        const char* what;
        std::string (*formula)(const std::string& name);
    };
    const Probe probes[] = {
        {"size", [](const std::string& n) { return unlessEmpty("\\pdffilesize{" + n + "}"); }},
        {"time", [](const std::string& n) { return unlessEmpty("\\pdffilemoddate{" + n + "}"); }},
        {"digest", [](const std::string& n) { return unlessEmpty("\\pdfmdfivesum file{" + n + "}"); }},
        {"existence", [](const std::string& n) { return "\\IfFileExists{" + n + "}{\\errmessage{seen: it}}{}$x$"; }},
        {"openin",
         [](const std::string& n) {
             return "\\newread\\r\\openin\\r=" + n + " \\ifeof\\r\\else\\errmessage{seen: it}\\fi$x$";
         }},
    };
    const auto input = [](const std::string& n) { return "\\input{" + n + "}$x$"; };
    const fs::path treeFile = fs::canonical(host::toNativePath(host::getInstallPath())) / "sys/tex/qvarticle.cls";
    ASSERT_TRUE(fs::exists(treeFile));
    for (const Form& form : forms) {
        if (!form.reachesTheTree) continue;
        SCOPED_TRACE(form.what);
        for (const Probe& probe : probes) {
            const Typeset control = typesetAfresh(probe.formula(form.name(treeFile)));
            EXPECT_EQ(control.made, 0) << probe.what;
            EXPECT_TRUE(contains(control.failure, "seen: ")) << probe.what << ": " << control.failure;
        }
        const Typeset read = typesetAfresh(input(form.name(treeFile)));
        EXPECT_FALSE(contains(read.failure, "not found")) << read.failure;
    }
    // The cache's directory, its parent, an entry and the usage file.
    const fs::path targets[] = {cacheDir, cacheDir.parent_path(), entry, cacheDir / DVIDiskCache::kUsageFile};
    std::vector<std::string> formulas, inputs;
    for (const Form& form : forms)
        for (const fs::path& target : targets) {
            for (const Probe& probe : probes) formulas.push_back(probe.formula(form.name(target)));
            inputs.push_back(input(form.name(target)));
        }
    std::vector<Typeset> off, offInputs;
    for (const std::string& f : formulas) off.push_back(typesetAfresh(f));
    for (const std::string& f : inputs) offInputs.push_back(typesetAfresh(f));
    const CacheAt cache(cacheDir);
    for (size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i]);
        const unsigned long before = host::TexEngine::runCount();
        const Typeset on = typesetAfresh(formulas[i]);
        EXPECT_EQ(host::TexEngine::runCount(), before + 1) << "not typeset by TeX";
        EXPECT_EQ(off[i].made, 1) << off[i].failure;
        EXPECT_EQ(on.made, 1) << on.failure;
        EXPECT_EQ(on.dvi, off[i].dvi);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const Typeset on = typesetAfresh(inputs[i]);
        EXPECT_EQ(on.made, 0);
        EXPECT_EQ(on.failure, offInputs[i].failure);
        EXPECT_TRUE(contains(on.failure, "not found")) << on.failure;
    }
}

// A batch takes what the disk holds before typesetting the rest together,
// and the pages of a shared run are kept as a formula alone would be.
TEST(DVIDiskCacheTest, ABatchReadsAndKeepsEntriesLikeParse) {
    TempDir dir;
    const CacheAt cache(dir.path() / "cache");
    const std::vector<std::string> texts = {"$p^{batch}_1$", "$p^{batch}_2$", "$p^{batch}_3$"};
    std::vector<const unsigned char*> strings;
    for (const std::string& t : texts) strings.push_back(reinterpret_cast<const unsigned char*>(t.c_str()));
    std::vector<LaTeXLabel> labels;
    for (const unsigned char*& s : strings) labels.push_back({&s, 1, HAlignLeft});
    LaTeXParser parser;
    std::vector<DVI*> outs(labels.size(), nullptr);
    ASSERT_EQ(parser.parseBatch(labels.data(), int(labels.size()), outs.data()), int(labels.size()));
    std::vector<std::string> first;
    for (DVI* dvi : outs) {
        first.push_back(bytesOf(*dvi));
        parser.destroyDVI(dvi);
    }
    EXPECT_EQ(entriesIn(dir.path() / "cache"), labels.size());
    DVIRegistry::instance().clear();
    const unsigned long before = host::TexEngine::runCount();
    ASSERT_EQ(parser.parseBatch(labels.data(), int(labels.size()), outs.data()), int(labels.size()));
    EXPECT_EQ(host::TexEngine::runCount(), before);
    for (size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(bytesOf(*outs[i]), first[i]) << i;
        parser.destroyDVI(outs[i]);
    }
    // The same bytes as the formula typeset alone.
    DVIRegistry::instance().clear();
    setDiskCacheSettings(DiskCacheSettings());
    EXPECT_EQ(typeset(texts[1]), first[1]);
}

TEST(DVIDiskCacheTest, KeysDifferInTheDocumentAndKeepItWhole) {
    const std::string a = diskCacheKey("document a");
    const std::string b = diskCacheKey("document b");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, diskCacheKey("document a"));
    EXPECT_EQ(a.substr(a.size() - 10), "document a");
    TempDir dir;
    const DVIDiskCache cache(dir.path().string(), size_t(1) << 20);
    EXPECT_NE(cache.entryName(a), cache.entryName(b));
}

// Where the kernel gives a formula's run no view of its own, it can ask
// whether a path exists; an entry's name is made with the directory's
// secret, which the run cannot read, so it cannot name an entry.
TEST(DVIDiskCacheTest, EntryNamesComeFromTheDirectorysSecret) {
    const std::string key = diskCacheKey("document a");
    TempDir one, other;
    std::string name;
    {
        const DVIDiskCache cache(one.path().string(), size_t(1) << 20);
        ASSERT_TRUE(cache.usable());
        name = cache.entryName(key);
        EXPECT_NE(name, DVIDiskCache(other.path().string(), size_t(1) << 20).entryName(key));
    }
    const fs::path secret = one.path() / DVIDiskCache::kSecretFile;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(secret)));
    EXPECT_EQ(fs::file_size(secret), DVIDiskCache::kSecretSize);
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(DVIDiskCache(one.path().string(), size_t(1) << 20).entryName(key), name);

    // A damaged secret is replaced, a link's target left as it was.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
    };
    const fs::path target = other.path() / "target";
    const Case cases[] = {
        {"too short", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "short"; }},
        {"a link",
         [&](const fs::path& p) {
             std::ofstream(target) << "0123456789abcdef";
             fs::remove(p);
             fs::create_symlink(target, p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(secret);
        const DVIDiskCache cache(one.path().string(), size_t(1) << 20);
        ASSERT_TRUE(cache.usable());
        EXPECT_NE(cache.entryName(key), name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(secret)));
        EXPECT_EQ(fs::file_size(secret), DVIDiskCache::kSecretSize);
        name = cache.entryName(key);
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789abcdef");
}

}  // namespace
}  // namespace qvlatex
