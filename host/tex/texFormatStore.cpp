#include "host/tex/texFormatStore.hh"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/tex/texFormatInflate.hh"

namespace host {

namespace fs = std::filesystem;

namespace {

// A forked copy's condition from before the fork: the parent's waiters may be
// recorded in it, so it is never destroyed, and kept reachable, so that a
// leak check at the copy's exit does not report it.
std::condition_variable* volatile forsakenCondition = nullptr;

}  // namespace

TexFormatKey texFormatKey(const TexSite& site, const std::string& format, const TexFileOpener& opener,
                          const std::string& scratch) {
    TexFormatKey key;
    key.format = format;
    // The class itself, not its name: classes in different files' unnamed
    // namespaces may share a name.
    key.openerClass = typeid(opener);
    key.scratch = scratch;
    for (const std::string& dir : site.texDirs) {
        struct stat info;
        if (::stat((dir + format + ".fmt").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (opener.servesInstallationFiles()) key.file = dir + format + ".fmt";
            key.device = static_cast<std::uint64_t>(info.st_dev);
            key.inode = static_cast<std::uint64_t>(info.st_ino);
            key.size = static_cast<std::uint64_t>(info.st_size);
            key.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            break;
        }
    }
    return key;
}

TexFormatKey texHeadFormatKey(const TexFormatKey& base, const std::string& head) {
    TexFormatKey key = base;
    key.format = base.format + "-head";
    // Never linked from the installation: the store's own dump.
    key.file.clear();
    key.head = head;
    return key;
}

TexFormatStore& TexFormatStore::instance() {
    static TexFormatStore store;
    return store;
}

TexFormatStore::~TexFormatStore() { clear(); }

// A forked copy of the application forgets its parent's files rather than
// removing them.
void TexFormatStore::adoptForkLocked() {
    if (!owner_.adopt()) return;
    dirs_.clear();
    files_.clear();
    forgetHeadsLocked();
    dumping_.clear();
    forsakenCondition = dumped_.release();
    dumped_ = std::make_unique<std::condition_variable>();
}

void TexFormatStore::forgetHeadsLocked() {
    heads_.clear();
    failed_.clear();
    failedOrder_.clear();
    seen_.clear();
    seenOrder_.clear();
}

void TexFormatStore::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    for (const auto& entry : dirs_) {
        std::error_code ignored;
        fs::remove_all(entry.second, ignored);
    }
    dirs_.clear();
    files_.clear();
    forgetHeadsLocked();
}

std::string TexFormatStore::kept(const TexFormatKey& key) {
    if (!key.file.empty()) return key.file;
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    const auto it = files_.find(key);
    return it == files_.end() ? std::string() : it->second;
}

std::string TexFormatStore::keepLocked(const TexFormatKey& key, std::istream& bytes) {
    auto dir = dirs_.find(key.scratch);
    if (dir != dirs_.end() && ::access(dir->second.c_str(), F_OK) != 0) {
        dirs_.erase(dir);  // removed from outside: make another
        dir = dirs_.end();
    }
    if (dir == dirs_.end()) {
        dir = dirs_.emplace(key.scratch, makeTexPrivateDir(key.scratch, TexDirKind::Format)).first;
    }
    // A fresh name for every kept file: a run may still be linking the one
    // an installation change has just replaced.
    const std::string path = dir->second + "/" + std::to_string(++serial_) + "-" + key.format + ".fmt";
    if (!writeTexFile(path, bytes)) {
        const int cause = errno;
        throw std::runtime_error("TeX format store: cannot write " + path + ": " + std::strerror(cause) +
                                 (cause == ENOSPC || cause == EDQUOT ? kTexFullScratchAdvice : ""));
    }
    files_[key] = path;
    return path;
}

void TexFormatStore::stage(TexSandbox& sandbox, const TexFormatKey& key, TexFileOpener& opener) {
    if (!key.head.empty()) {
        // Linked under the lock, so that a head format removed to make room
        // is either linked whole or found missing; no opener has it.
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        const auto it = files_.find(key);
        struct stat info;
        if (it == files_.end() || ::stat(it->second.c_str(), &info) != 0)
            throw TexFormatMissing("TeX head format not kept: " + key.format);
        return sandbox.stageFormat(it->second);
    }
    const std::string path = kept(key);
    if (!path.empty()) {
        struct stat info;
        const bool there = ::stat(path.c_str(), &info) == 0;
        if (!key.file.empty() && !there) throw TexFormatMissing("TeX format not found: " + key.file);
        // Any other failure to stage it says its own cause (a full scratch
        // disk, no inodes left), never that the format is missing.
        if (there) return sandbox.stageFormat(path);
        // The kept copy has gone (removed from outside): ask the opener again.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (files_[key] == path) files_.erase(key);
    }
    const std::string name = key.format + ".fmt";
    const std::unique_ptr<std::iostream> bytes(opener.open(name, std::ios_base::in | std::ios_base::binary));
    if (!bytes) throw TexFormatMissing("TeX format not found: " + name);
    std::string fresh;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        fresh = keepLocked(key, *bytes);
    }
    sandbox.stageFormat(fresh);
}

TexHeadClaim TexFormatStore::claimHead(const TexFormatKey& key, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    adoptForkLocked();
    for (;;) {
        const auto it = files_.find(key);
        if (it != files_.end()) {
            struct stat info;
            if (::stat(it->second.c_str(), &info) == 0) {
                heads_.remove(key);
                heads_.push_front(key);
                return TexHeadClaim::Kept;
            }
            files_.erase(it);  // removed from outside: dump it again
            heads_.remove(key);
        }
        if (failed_.count(key) != 0) return TexHeadClaim::Failed;
        if (dumping_.insert(key).second) return TexHeadClaim::Dump;
        if (dumped_->wait_until(lock, deadline) == std::cv_status::timeout && dumping_.count(key) != 0)
            return TexHeadClaim::Busy;
    }
}

void TexFormatStore::keepHead(const TexFormatKey& key, const std::string& bytes) {
    std::istringstream in(inflatedTexFormat(bytes));
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    dumping_.erase(key);
    dumped_->notify_all();
    keepLocked(key, in);
    heads_.remove(key);
    heads_.push_front(key);
    while (heads_.size() > kMaxTexHeadFormats) {
        // A process that has linked it keeps its own link.
        const auto it = files_.find(heads_.back());
        if (it != files_.end()) {
            ::unlink(it->second.c_str());
            files_.erase(it);
        }
        heads_.pop_back();
    }
}

void TexFormatStore::dropHead(const TexFormatKey& key, bool failed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    dumping_.erase(key);
    dumped_->notify_all();
    if (!failed || !failed_.insert(key).second) return;
    failedOrder_.push_front(key);
    if (failedOrder_.size() > kMaxTexFailedHeads) {
        failed_.erase(failedOrder_.back());
        failedOrder_.pop_back();
    }
}

bool TexFormatStore::seenHead(const TexFormatKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    if (files_.count(key) != 0 || failed_.count(key) != 0 || dumping_.count(key) != 0) return true;
    if (!seen_.insert(key).second) return true;
    seenOrder_.push_front(key);
    if (seenOrder_.size() > kMaxTexSeenHeads) {
        seen_.erase(seenOrder_.back());
        seenOrder_.pop_back();
    }
    return false;
}

std::vector<std::string> TexFormatStore::keptHeadFiles() {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    std::vector<std::string> files;
    for (const TexFormatKey& key : heads_) {
        const auto it = files_.find(key);
        if (it != files_.end()) files.push_back(it->second);
    }
    return files;
}

}  // namespace host
