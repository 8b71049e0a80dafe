#pragma once
// The formats the engine got through file openers, kept for later runs. A
// format is several megabytes that every run would otherwise copy out of an
// opener and into its sandbox; a kept one is hard-linked instead, and the
// installation's own is named by a symbolic link through the tree (so no run
// copies it, whoever owns the tree and wherever scratch lies). A kept
// format serves only runs with an opener of the same type, the same scratch
// directory and an unchanged format file in the installation (the same file,
// size and modification time, or still none), so a changed installation or a
// different kind of opener is always asked again.
//
// Beside them it keeps head formats: a format with a document's head (for
// LaTeX, its class and preamble) already read, dumped by the engine itself
// from another format (texHeadFormat.hh). At most kMaxTexHeadFormats are
// kept, the least recently used removed first, and the heads whose dump
// failed on their own account are remembered (at most kMaxTexFailedHeads),
// so that many distinct heads never fill the scratch disk or memory.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "host/tex/texForkOwner.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

// The opener has no file of the format's name.
class TexFormatMissing : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TexFormatKey {
    std::string format;
    // The opener's class, which decides what it serves.
    std::type_index openerClass = typeid(TexFileOpener);
    std::string scratch;
    // Identity of the first of the four TeX directories' "<format>.fmt".
    std::string file;  // its path, empty when none has it
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0;
    // A head format's head (the base format's identity above); empty for
    // a format of the installation or an opener.
    std::string head;

    auto tie() const { return std::tie(format, openerClass, scratch, file, device, inode, size, modified, head); }
    bool operator<(const TexFormatKey& o) const { return tie() < o.tie(); }
    bool operator==(const TexFormatKey& o) const { return tie() == o.tie(); }
};

TexFormatKey texFormatKey(const TexSite& site, const std::string& format, const TexFileOpener& opener,
                          const std::string& scratch);

// The key of the format dumped from base's format with head read: it follows
// base's format file, so a changed installation dumps it again.
TexFormatKey texHeadFormatKey(const TexFormatKey& base, const std::string& head);

constexpr std::size_t kMaxTexHeadFormats = 8;
constexpr std::size_t kMaxTexFailedHeads = 64;
// Heads seen once and not yet dumped, remembered so that the second use dumps.
constexpr std::size_t kMaxTexSeenHeads = 64;

// What a caller about to run on a head format is to do (TexFormatStore::claimHead).
enum class TexHeadClaim {
    Kept,    // the format is kept: run on it
    Dump,    // dump it now, then keepHead or dropHead
    Failed,  // its dump failed on the head's own account: run the document whole
    Busy,    // another caller was still dumping it at the deadline
};

class TexFormatStore {
  public:
    static TexFormatStore& instance();
    ~TexFormatStore();

    // Puts the format in the sandbox: linked from the installation's file
    // when opener serves the installation's files (servesInstallationFiles),
    // else from the kept copy for key, or asked of opener ("<format>.fmt")
    // and kept. Throws TexFormatMissing naming the file when the opener does
    // not have it, std::runtime_error naming the cause (a full disk says so
    // and what to do) when it cannot be written or linked.
    void stage(TexSandbox& sandbox, const TexFormatKey& key, TexFileOpener& opener);
    // The file to link for key: the installation's own when key was made for
    // an installation opener, else the kept copy; empty when there is none.
    std::string kept(const TexFormatKey& key);
    // Removes every kept file and the store's directory.
    void clear();

    // For a head format's key: Kept (and now the most recently used) when
    // it is kept, Failed when its dump failed on its own account, else Dump,
    // and the caller dumps it: callers asking meanwhile wait for it, until
    // deadline at most (Busy).
    TexHeadClaim claimHead(const TexFormatKey& key, std::chrono::steady_clock::time_point deadline);
    // Keeps the format a Dump claim made, removing the least recently used
    // head format past kMaxTexHeadFormats. Throws std::runtime_error naming
    // the cause when it cannot be written (the claim is then dropped).
    void keepHead(const TexFormatKey& key, const std::string& bytes);
    // Ends a Dump claim without a format; failed remembers the head as one
    // whose dump fails.
    void dropHead(const TexFormatKey& key, bool failed);
    // True when key's head was asked for before (and so is worth a dump);
    // remembers it otherwise.
    bool seenHead(const TexFormatKey& key);
    // The head formats kept, most recently used first.
    std::vector<std::string> keptHeadFiles();

  private:
    TexFormatStore() = default;
    std::string keepLocked(const TexFormatKey& key, std::istream& bytes);
    void forgetHeadsLocked();
    void adoptForkLocked();

    std::mutex mutex_;
    std::map<TexFormatKey, std::string> files_;
    std::map<std::string, std::string> dirs_;  // scratch directory -> store directory in it
    unsigned long serial_ = 0;
    std::list<TexFormatKey> heads_;  // kept head formats, most recently used first
    std::list<TexFormatKey> failedOrder_;
    std::set<TexFormatKey> failed_;
    std::list<TexFormatKey> seenOrder_;
    std::set<TexFormatKey> seen_;
    std::set<TexFormatKey> dumping_;
    // Replaced, not reused, in a fork: the parent's waiters are not there.
    std::unique_ptr<std::condition_variable> dumped_ = std::make_unique<std::condition_variable>();
    TexForkOwner owner_;
};

}  // namespace host
