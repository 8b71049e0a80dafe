/*
 * Keeps copies of TeX formats on disk so that later runs can stage them without asking the opener
 * again. stage() looks a key up with kept() and, on a miss, reads the opener and has keepLocked()
 * write the copy. The key carries the identity of the installed file, so a changed installation
 * leads to a new copy. One mutex guards both maps and the serial number.
 */
#include "host/texFormatStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

long TexFormatStore::currentProcess() {
    return static_cast<long>(::getpid());
}

// Two openers of the same class yield the same key, so they must answer a format name with the
// same bytes.
TexFormatKey texFormatKey(const TexSite& site, const std::string& format, const TexFileOpener& opener,
                          const std::string& scratch) {
    TexFormatKey key;
    key.format = format;
    key.openerType = typeid(opener).name();
    key.scratch = scratch;
    for (const std::string& dir : site.texDirs) {
        struct stat info;
        // The name is appended without a separator, so each directory must end in a slash.
        if (::stat((dir + format + ".fmt").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            key.device = static_cast<std::uint64_t>(info.st_dev);
            key.inode = static_cast<std::uint64_t>(info.st_ino);
            key.size = static_cast<std::uint64_t>(info.st_size);
            // Nanoseconds since the epoch: 5 s and 20 ns give 5000000020.
            key.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            // The first directory holding the format decides, and later ones are not looked at.
            break;
        }
    }
    return key;
}

TexFormatStore& TexFormatStore::instance() {
    static TexFormatStore store;
    return store;
}

TexFormatStore::~TexFormatStore() {
    // A forked copy of the application must not remove its parent's files.
    if (currentProcess() == owner_)
        clear();
}

void TexFormatStore::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : dirs_) {
        // The error code overload reports failure without throwing, so one stubborn directory does
        // not stop the others from being removed.
        std::error_code ignored;
        fs::remove_all(entry.second, ignored);
    }
    dirs_.clear();
    files_.clear();
}

// An empty string means that no copy is kept.
std::string TexFormatStore::kept(const TexFormatKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(key);
    return it == files_.end() ? std::string() : it->second;
}

// The caller must already hold mutex_, which cannot be locked twice by one thread.
std::string TexFormatStore::keepLocked(const TexFormatKey& key, std::istream& bytes) {
    auto dir = dirs_.find(key.scratch);
    if (dir == dirs_.end()) {
        std::string pattern = key.scratch + "/qvtexfmt-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real directory name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("TeX format store: cannot make a directory in " + key.scratch + ": " +
                                     std::strerror(errno));
        dir = dirs_.emplace(key.scratch, pattern).first;
    }
    // A fresh name for every kept file: a run may still be linking the one
    // an installation change has just replaced.
    const std::string path = dir->second + "/" + std::to_string(++serial_) + "-" + key.format + ".fmt";
    if (!writeTexFile(path, bytes))
        throw std::runtime_error("TeX format store: cannot write " + path + ": " + std::strerror(errno));
    // Recorded only after a complete write, so a failed one is retried by the next call. If two
    // threads miss the same key, each writes its own file and the later path replaces the earlier.
    files_[key] = path;
    return path;
}

void TexFormatStore::stage(TexSandbox& sandbox, const TexFormatKey& key, TexFileOpener& opener) {
    std::string path = kept(key);
    if (path.empty()) {
        const std::string name = key.format + ".fmt";
        const std::unique_ptr<std::iostream> bytes(opener.open(name, std::ios_base::in | std::ios_base::binary));
        if (!bytes)
            throw std::runtime_error("TeX format not found: " + name);
        // Taken only now, so a slow opener does not hold up other runs.
        const std::lock_guard<std::mutex> lock(mutex_);
        path = keepLocked(key, *bytes);
    }
    sandbox.stageFormat(path);
}

}  // namespace host
