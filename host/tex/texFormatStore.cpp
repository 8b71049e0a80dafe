#include "host/tex/texFormatStore.hh"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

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

}  // namespace host
