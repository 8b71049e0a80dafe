#pragma once
// Typeset formulas kept on disk between processes, beside the in-memory
// cache (DVIRegistry.h): a formula typeset in an earlier run of a plot script
// is read back instead of running TeX again. Off until the application
// switches it on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvgraphics_export.h"

namespace qvlatex {

struct DiskCacheSettings {
    bool enabled = false;
    // Empty: $XDG_CACHE_HOME/qvgraphics, or ~/.cache/qvgraphics without it.
    // The directory is made (0700) when missing; one that is not a directory
    // of the user's own that others cannot reach (a link, another owner, and
    // a mode that cannot be made 0700) leaves the cache off, as does one
    // inside the installation's TeX tree, where formulas could read it. A
    // wider mode is narrowed only on a directory that holds nothing but a
    // cache's files; one holding others (a home, /tmp) is left as it is, and
    // the cache off.
    std::string directory;
    // Bytes of entries kept; past it the least recently read go first. An
    // entry over a quarter of it is not kept.
    std::size_t byteBudget = std::size_t(256) << 20;
    // Told once per directory when the cache is off for want of a usable
    // directory, or when an entry cannot be written (a full or read-only
    // disk, the directory removed): rendering goes on from TeX. Null: silent.
    // Called from the rendering thread with the settings' lock held, so it
    // must not call diskCacheSettings or setDiskCacheSettings.
    std::function<void(const std::string&)> warn;
};

// The settings of the process's disk cache; changing them takes effect at
// the next render. Safe from any thread.
QVGRAPHICS_EXPORT DiskCacheSettings diskCacheSettings();
QVGRAPHICS_EXPORT void setDiskCacheSettings(const DiskCacheSettings& settings);

// One cache directory. Each entry is a file named after a hash of its key
// and a random secret the directory keeps (so that a formula's TeX run,
// which can ask whether a path exists where the kernel gives it no view of
// its own, cannot name an entry: its file rules keep it from reading the
// secret), holding a header (magic, version, key and DVI lengths, a checksum of both)
// with the whole key and the DVI: a file that fails any check, is not a
// regular file of the user's own, or is larger than an entry may be, is a
// miss and is removed. Entries are written to a unique temporary, flushed to
// disk and renamed into place, so processes sharing the directory see whole
// entries or none. A hit costs an open, a read and a checksum of the entry.
// The budget holds for every process sharing the directory: each adds what
// it stores to a small usage file beside the entries under an advisory lock
// on the directory, and the one that takes the sum past the budget trims. A
// store waits at most a second for that lock (a process stopped holding it
// costs the others that once) and adds its bytes at its next store instead.
class QVGRAPHICS_EXPORT DVIDiskCache {
  public:
    // The header's magic and version; an entry with others is foreign.
    static constexpr char kMagic[8] = {'Q', 'V', 'D', 'V', 'I', 'C', '\r', '\n'};
    static constexpr uint32_t kVersion = 1;
    static constexpr std::size_t kHeaderSize = 32;
    // Suffix of entry files, and prefix of temporaries being written.
    static constexpr char kEntrySuffix[] = ".dvic";
    static constexpr char kTemporaryPrefix[] = ".tmp-";
    // The bytes the entries hold, as the processes storing here sum them.
    static constexpr char kUsageFile[] = ".usage";
    // The directory's secret that entry names are made with: made at the
    // first open, readable by the user only; a damaged one is replaced,
    // which leaves the entries named with the old one to the budget's trim.
    static constexpr char kSecretFile[] = ".secret";
    static constexpr std::size_t kSecretSize = 16;

    // Opens (making it when missing) directory; usable() tells whether it
    // could be, and the warner hears why not.
    DVIDiskCache(const std::string& directory, std::size_t byteBudget,
                 std::function<void(const std::string&)> warn = nullptr);
    ~DVIDiskCache();
    DVIDiskCache(const DVIDiskCache&) = delete;
    DVIDiskCache& operator=(const DVIDiskCache&) = delete;

    bool usable() const { return dirFd_ >= 0; }
    // The entry's DVI for key, checked whole and read through the DVI
    // checker; false on a miss (a damaged or foreign entry is removed).
    bool find(const std::string& key, std::vector<unsigned char>& dvi);
    // Keeps dvi under key. When that takes the entries past the budget, the
    // least recently read go until they hold seven eighths of it: a walk
    // over the directory, paid once per eighth of the budget stored (and at
    // the first store into a directory without a usage file). Failures to
    // write are warned of once and otherwise ignored.
    void store(const std::string& key, const unsigned char* dvi, std::size_t length);
    // The file name an entry for key has in the directory.
    std::string entryName(const std::string& key) const;

  private:
    void account(std::size_t added);
    bool evict(std::size_t& held);
    void warnOnce(const std::string& text);
    bool readSecret();

    int dirFd_ = -1;
    unsigned char secret_[kSecretSize] = {};
    std::string directory_;
    std::size_t budget_;
    std::function<void(const std::string&)> warn_;
    bool warned_ = false;
    // Under mutex_: whether this object has counted the directory; the sum
    // it last wrote, which serves alone where the usage file cannot be
    // opened; the bytes it stored that are not in the sum yet; whether its
    // last store found the lock held past its patience.
    bool counted_ = false;
    std::size_t estimate_ = 0;
    std::size_t owed_ = 0;
    bool lockWasBusy_ = false;
    std::mutex mutex_;
};

// The key the disk cache knows a formula document by: the document text and
// the identity of what typesets it (the library's version, the engine
// program, every file of the installation's TeX tree by size and time).
QVGRAPHICS_EXPORT std::string diskCacheKey(const std::string& document);

// The process's cache as the settings describe it, or null when it is off or
// its directory is unusable. Reopened when the settings change.
QVGRAPHICS_EXPORT std::shared_ptr<DVIDiskCache> processDiskCache();

}  // namespace qvlatex
