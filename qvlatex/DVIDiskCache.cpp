#include "qvlatex/DVIDiskCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/crc.hpp>

#include "host/installation.h"
#include "host/texEngine.h"
#include "qvgraphics_version.h"
#include "qvlatex/DVIPages.hh"

namespace qvlatex {

namespace {

namespace fs = std::filesystem;

// CRC-64 (the ECMA polynomial, as xz uses it): the entry's file name from its
// key and the checksum of its contents. A name shared by two keys is no
// harm: the entry holds its whole key, and the other key misses.
using Crc64 = boost::crc_optimal<64, 0x42F0E1EBA9EA3693ULL, ~0ULL, ~0ULL, true, true>;

uint64_t crcOf(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength) {
    Crc64 crc;
    crc.process_bytes(a, aLength);
    crc.process_bytes(b, bLength);
    return crc.checksum();
}

// Header fields, little-endian, after the 8-byte magic.
constexpr size_t kVersionAt = 8, kKeyLengthAt = 12, kDviLengthAt = 16, kChecksumAt = 24;
// The largest entry read at all, whatever the budget: bounds the memory a
// planted file can make a reader take.
constexpr size_t kLargestEntry = size_t(64) << 20;
// A temporary older than this is what a writer that died left behind.
constexpr auto kStaleTemporary = std::chrono::minutes(10);

void putLE(unsigned char* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint64_t getLE(const unsigned char* at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// Closes a descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The usage file: its magic, then the bytes the entries hold, little-endian.
constexpr char kUsageMagic[8] = {'Q', 'V', 'D', 'V', 'I', 'U', '\r', '\n'};
constexpr size_t kUsageSize = 16;

// How long a store waits for another's count and trim before it leaves its
// bytes to its next store: a process stopped while it holds the lock (a
// plot script suspended at the terminal) slows the others' rendering once,
// never stops it.
constexpr auto kLockPatience = std::chrono::seconds(1);

// The advisory lock on a directory that every process sharing it takes to
// sum, count and trim it, on a descriptor of its own (so that two threads'
// locks exclude each other too), waited for up to patience. A directory
// that cannot be locked at all (a file system without locks) is summed and
// trimmed all the same, as a process alone would.
class DirectoryLock {
  public:
    DirectoryLock(int dirFd, std::chrono::steady_clock::duration patience)
        : fd_(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        const auto until = std::chrono::steady_clock::now() + patience;
        std::chrono::microseconds pause{100};
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) break;
            if (std::chrono::steady_clock::now() >= until) {
                busy_ = true;
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds{10000});
        }
        ::close(fd_);
        fd_ = -1;
    }
    ~DirectoryLock() {
        if (fd_ >= 0) ::close(fd_);  // which lets the lock go
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Another holds the lock, and held it past the patience.
    bool busy() const { return busy_; }

  private:
    int fd_;
    bool busy_ = false;
};

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, length);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        length -= size_t(wrote);
    }
    return true;
}

bool readAll(int fd, unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(fd, data, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        length -= size_t(got);
    }
    return true;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Makes path and its missing parents, each 0700.
void makeDirectories(const fs::path& path) {
    if (path.empty() || path == path.root_path()) return;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return;
    makeDirectories(path.parent_path());
    ::mkdir(path.c_str(), 0700);
}

// True when path is tree or lies under it (both canonical).
bool isWithin(const fs::path& path, const fs::path& tree) {
    auto p = path.begin();
    for (auto t = tree.begin(); t != tree.end(); ++t, ++p) {
        if (t->empty()) continue;  // the trailing slash's empty part
        if (p == path.end() || *p != *t) return false;
    }
    return true;
}

// True when the directory open at fd holds nothing but what a cache keeps
// there: entries, temporaries and the usage file.
bool holdsOnlyACache(int fd) {
    const int listed = ::dup(fd);
    if (listed < 0) return false;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return false;
    }
    ::rewinddir(dir);
    bool only = true;
    while (const struct dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == ".." || endsWith(name, DVIDiskCache::kEntrySuffix) ||
            name.rfind(DVIDiskCache::kTemporaryPrefix, 0) == 0 || name == DVIDiskCache::kUsageFile ||
            name == DVIDiskCache::kSecretFile)
            continue;
        only = false;
        break;
    }
    ::closedir(dir);
    return only;
}

std::string defaultDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // XDG's base directory rules ignore a relative path.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/qvgraphics";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/qvgraphics";
    return {};
}

std::mutex settingsMutex;
DiskCacheSettings& currentSettings() {
    static DiskCacheSettings settings;
    return settings;
}
std::shared_ptr<DVIDiskCache>& currentCache() {
    static std::shared_ptr<DVIDiskCache> cache;
    return cache;
}
bool cacheOpened = false;

// Each file of the tree by path, size and modification time, and the engine
// program as configured: what a run's DVI depends on besides the document.
std::string treeIdentity(const std::u16string& root, const std::string& program) {
    std::string identity = std::string("qvgraphics ") + QVGRAPHICS_VERSION_STRING + "\nprogram " + program + "\n";
    std::map<std::string, std::string> files;  // in a fixed order, whatever the directory listing's
    std::error_code ec;
    for (const std::u16string& dir : host::texSearchDirs(root)) {
        const fs::path native = host::toNativePath(dir);
        identity += "dir " + native.string() + "\n";
        for (fs::recursive_directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st;
            if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            files[it->path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                         std::to_string(st.st_mtim.tv_nsec);
        }
    }
    for (const auto& [path, stamp] : files) identity += path + " " + stamp + "\n";
    // Kept in every entry's key as a digest: the list runs to tens of kilobytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(identity.data());
    boost::crc_32_type crc32;
    crc32.process_bytes(bytes, identity.size());
    return std::string(QVGRAPHICS_VERSION_STRING) + " " + std::to_string(crcOf(bytes, identity.size(), nullptr, 0)) +
           " " + std::to_string(crc32.checksum()) + " " + std::to_string(identity.size());
}

}  // namespace

constexpr char DVIDiskCache::kMagic[8];
constexpr char DVIDiskCache::kEntrySuffix[];
constexpr char DVIDiskCache::kTemporaryPrefix[];
constexpr char DVIDiskCache::kUsageFile[];
constexpr char DVIDiskCache::kSecretFile[];

DVIDiskCache::DVIDiskCache(const std::string& directory, size_t byteBudget,
                           std::function<void(const std::string&)> warn)
    : directory_(directory), budget_(byteBudget), warn_(std::move(warn)) {
    if (directory_.empty()) {
        warnOnce("formula cache off: no cache directory (neither XDG_CACHE_HOME nor HOME is set)");
        return;
    }
    // Entries never lie where a formula's TeX run can read them.
    std::error_code ec;
    const fs::path where = fs::weakly_canonical(directory_, ec);
    const fs::path tree = fs::weakly_canonical(host::toNativePath(host::getInstallPath()), ec);
    if (!ec && !tree.empty() && isWithin(where, tree)) {
        warnOnce("formula cache off: \"" + directory_ + "\" lies inside the TeX tree, which formulas read");
        return;
    }
    makeDirectories(directory_);
    const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        warnOnce("formula cache off: cannot open \"" + directory_ + "\": " + std::strerror(errno));
        return;
    }
    struct stat st;
    // Private: the user's own, reachable by nobody else. A directory of the
    // user's own with a wider mode is narrowed, if it holds nothing but a
    // cache's files: one that holds others' (a home, /tmp named by mistake)
    // has a mode that is not the cache's to change.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 &&
         (!holdsOnlyACache(fd) || ::fchmod(fd, 0700) != 0 || ::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0))) {
        ::close(fd);
        warnOnce("formula cache off: \"" + directory_ + "\" is not a private directory of this user's");
        return;
    }
    dirFd_ = fd;
    if (!readSecret()) {
        warnOnce("formula cache off: cannot keep a secret in \"" + directory_ + "\": " + std::strerror(errno));
        ::close(dirFd_);
        dirFd_ = -1;
    }
}

bool DVIDiskCache::readSecret() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Fd in{::openat(dirFd_, kSecretFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        const bool missing = in.fd < 0 && errno == ENOENT;
        struct stat st;
        if (in.fd >= 0 && ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == off_t(kSecretSize) && readAll(in.fd, secret_, kSecretSize))
            return true;
        // Missing or damaged (a link, another owner's, the wrong size): a
        // new one, written whole under a name of its own and put in place
        // at once. A missing one is linked, so that of two processes making
        // it at once both use the one that won; a damaged one is renamed over.
        std::random_device random;
        for (size_t i = 0; i < kSecretSize; ++i) secret_[i] = static_cast<unsigned char>(random());
        const std::string temporary =
            std::string(kTemporaryPrefix) + "secret-" + std::to_string(::getpid()) + "-" + std::to_string(random());
        Fd out{::openat(dirFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (out.fd < 0) return false;
        const bool written = writeAll(out.fd, secret_, kSecretSize) && ::fsync(out.fd) == 0;
        const bool placed = written && (missing ? ::linkat(dirFd_, temporary.c_str(), dirFd_, kSecretFile, 0) == 0
                                                : ::renameat(dirFd_, temporary.c_str(), dirFd_, kSecretFile) == 0);
        const int error = errno;
        ::unlinkat(dirFd_, temporary.c_str(), 0);
        if (placed) return true;
        errno = error;
        if (!written || !missing || error != EEXIST) return false;
        // Another process made it first: read theirs.
    }
    return false;
}

DVIDiskCache::~DVIDiskCache() {
    if (dirFd_ >= 0) ::close(dirFd_);
}

void DVIDiskCache::warnOnce(const std::string& text) {
    if (warned_) return;
    warned_ = true;
    if (warn_) warn_(text);
}

std::string DVIDiskCache::entryName(const std::string& key) const {
    const uint64_t hash = crcOf(secret_, kSecretSize, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    static const char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 0; i < 16; ++i) name[size_t(i)] = digits[(hash >> (60 - 4 * i)) & 0xF];
    return name + kEntrySuffix;
}

bool DVIDiskCache::find(const std::string& key, std::vector<unsigned char>& dvi) {
    if (dirFd_ < 0) return false;
    const std::string name = entryName(key);
    // No link is followed and no device or pipe is waited on.
    Fd file{::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ELOOP) ::unlinkat(dirFd_, name.c_str(), 0);
        return false;
    }
    struct stat st;
    const size_t largest = std::min(kLargestEntry, budget_ / 4);
    bool good = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                size_t(st.st_size) >= kHeaderSize && size_t(st.st_size) <= largest;
    std::vector<unsigned char> bytes;
    if (good) {
        bytes.resize(size_t(st.st_size));
        good = readAll(file.fd, bytes.data(), bytes.size());
    }
    size_t keyLength = 0, dviLength = 0;
    if (good) {
        good = std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 && getLE(&bytes[kVersionAt], 4) == kVersion;
        keyLength = getLE(&bytes[kKeyLengthAt], 4);
        dviLength = getLE(&bytes[kDviLengthAt], 8);
        good = good && keyLength <= bytes.size() && dviLength <= bytes.size() &&
               kHeaderSize + keyLength + dviLength == bytes.size();
    }
    if (good) {
        const unsigned char* keyAt = bytes.data() + kHeaderSize;
        good = getLE(&bytes[kChecksumAt], 8) == crcOf(keyAt, keyLength, keyAt + keyLength, dviLength) &&
               isWellFormedDVI(keyAt + keyLength, dviLength);
        // Another key's entry under the same name is sound: a miss, kept.
        if (good && (keyLength != key.size() || std::memcmp(keyAt, key.data(), keyLength) != 0)) return false;
    }
    if (!good) {
        // Removed only while the name is still this file: a writer may have
        // put a sound entry in its place meanwhile.
        struct stat now;
        if (::fstatat(dirFd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            ::unlinkat(dirFd_, name.c_str(), 0);
        return false;
    }
    // The access time orders entries for eviction, whatever the mount's
    // atime policy.
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::futimens(file.fd, times);
    dvi.assign(bytes.begin() + std::ptrdiff_t(kHeaderSize + keyLength), bytes.end());
    return true;
}

void DVIDiskCache::store(const std::string& key, const unsigned char* dvi, size_t length) {
    if (dirFd_ < 0) return;
    const size_t total = kHeaderSize + key.size() + length;
    if (total > std::min(kLargestEntry, budget_ / 4) || key.size() > UINT32_MAX) return;
    std::vector<unsigned char> bytes(total);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    putLE(&bytes[kVersionAt], kVersion, 4);
    putLE(&bytes[kKeyLengthAt], key.size(), 4);
    putLE(&bytes[kDviLengthAt], length, 8);
    std::memcpy(&bytes[kHeaderSize], key.data(), key.size());
    if (length > 0) std::memcpy(&bytes[kHeaderSize + key.size()], dvi, length);
    putLE(&bytes[kChecksumAt], crcOf(&bytes[kHeaderSize], key.size(), &bytes[kHeaderSize + key.size()], length), 8);

    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::string temporary = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++) + "-" + std::to_string(random());
    const std::string name = entryName(key);
    bool written = false;
    int error = 0;
    {
        Fd file{::openat(dirFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        written = file.fd >= 0 && writeAll(file.fd, bytes.data(), bytes.size()) && ::fsync(file.fd) == 0;
        if (!written) error = errno;
    }
    if (written && ::renameat(dirFd_, temporary.c_str(), dirFd_, name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(dirFd_, temporary.c_str(), 0);
        const std::lock_guard<std::mutex> lock(mutex_);
        warnOnce("formula cache \"" + directory_ + "\": cannot write an entry (" + std::strerror(error) +
                 "); formulas are typeset without it");
        return;
    }
    account(total);
}

// Every process adds what it stored to the directory's usage file under the
// directory's lock, and counts and trims when the sum passes the budget, so
// the budget holds whoever stores. The sum never falls short of what is held
// while writers live: each adds its entry after renaming it into place, and
// what is removed elsewhere (a damaged entry, one replaced under the same
// name) only leaves it high, which costs an early count. A writer that died
// between its rename and its sum leaves it short by that entry until the
// next count, which comes at the latest once an eighth of the budget more
// has been stored. A store that cannot have the lock in time leaves its
// bytes owed to this object's next store, which waits no longer than once
// until it has had the lock again.
void DVIDiskCache::account(size_t added) {
    bool patient;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        owed_ += added;
        patient = !lockWasBusy_;
    }
    const DirectoryLock lock(dirFd_, patient ? std::chrono::steady_clock::duration(kLockPatience)
                                             : std::chrono::steady_clock::duration::zero());
    const std::lock_guard<std::mutex> guard(mutex_);
    lockWasBusy_ = lock.busy();
    if (lock.busy()) return;
    added = owed_;
    // Opened for each store, not kept: a file held open for writing would
    // keep the file system from being remounted read-only.
    Fd usage{::openat(dirFd_, kUsageFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
    struct stat st;
    if (usage.fd >= 0 && (::fstat(usage.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        ::close(usage.fd);
        usage.fd = -1;
    }
    // Without a usage file, this object's own sum serves, as for a process
    // alone, once it has counted.
    size_t held = estimate_;
    bool known = counted_;
    if (usage.fd >= 0) {
        unsigned char bytes[kUsageSize];
        known = ::pread(usage.fd, bytes, kUsageSize, 0) == ssize_t(kUsageSize) &&
                std::memcmp(bytes, kUsageMagic, sizeof kUsageMagic) == 0;
        if (known) held = size_t(getLE(bytes + sizeof kUsageMagic, 8));
    }
    // A sum past any budget is no sum.
    known = known && held <= SIZE_MAX - added;
    held += added;
    if (!known || held > budget_) {
        if (!evict(held)) return;
        counted_ = true;
    }
    owed_ = 0;
    estimate_ = held;
    if (usage.fd >= 0) {
        unsigned char bytes[kUsageSize];
        std::memcpy(bytes, kUsageMagic, sizeof kUsageMagic);
        putLE(bytes + sizeof kUsageMagic, held, 8);
        // A short write leaves a sum the next reader refuses, and counts.
        if (::pwrite(usage.fd, bytes, kUsageSize, 0) != ssize_t(kUsageSize)) ::ftruncate(usage.fd, 0);
    }
}

// Counts the directory into held and, once it is over the budget, removes
// the least recently read entries until it holds seven eighths of it (so
// that a full directory is walked once per eighth of the budget stored, not
// at every store), and temporaries that writers left behind; false when it
// cannot be listed.
bool DVIDiskCache::evict(size_t& held) {
    const int fd = ::dup(dirFd_);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    ::rewinddir(dir);
    struct Entry {
        struct timespec read;
        std::string name;
        size_t size;
    };
    std::vector<Entry> entries;
    held = 0;
    const auto staleBefore = std::chrono::system_clock::now() - kStaleTemporary;
    while (const struct dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        struct stat st;
        if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (name.rfind(kTemporaryPrefix, 0) == 0) {
            if (std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) < staleBefore)
                ::unlinkat(dirFd_, name.c_str(), 0);
            continue;
        }
        if (!endsWith(name, kEntrySuffix)) continue;
        entries.push_back({st.st_atim, name, size_t(st.st_size)});
        held += size_t(st.st_size);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.read.tv_sec != b.read.tv_sec ? a.read.tv_sec < b.read.tv_sec : a.read.tv_nsec < b.read.tv_nsec;
    });
    const size_t keep = held > budget_ ? budget_ - budget_ / 8 : budget_;
    for (const Entry& e : entries) {
        if (held <= keep) break;
        if (::unlinkat(dirFd_, e.name.c_str(), 0) == 0 || errno == ENOENT) held -= e.size;
    }
    return true;
}

std::string diskCacheKey(const std::string& document) {
    static std::mutex mutex;
    static std::u16string root;
    static std::string program, identity;
    static bool known = false;
    const std::u16string nowRoot = host::getInstallPath();
    const std::string nowProgram = host::texEngineSettings().program;
    std::string key;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!known || nowRoot != root || nowProgram != program) {
            identity = treeIdentity(nowRoot, nowProgram);
            root = nowRoot;
            program = nowProgram;
            known = true;
        }
        key = identity;
    }
    key += '\0';
    key += document;
    return key;
}

DiskCacheSettings diskCacheSettings() {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return currentSettings();
}

void setDiskCacheSettings(const DiskCacheSettings& settings) {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    currentSettings() = settings;
    currentCache().reset();
    cacheOpened = false;
}

std::shared_ptr<DVIDiskCache> processDiskCache() {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    const DiskCacheSettings& settings = currentSettings();
    if (!settings.enabled) return nullptr;
    if (!cacheOpened) {
        cacheOpened = true;
        auto cache = std::make_shared<DVIDiskCache>(
            settings.directory.empty() ? defaultDirectory() : settings.directory, settings.byteBudget, settings.warn);
        if (cache->usable()) currentCache() = std::move(cache);
    }
    return currentCache();
}

}  // namespace qvlatex
