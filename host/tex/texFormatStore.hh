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

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <typeinfo>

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

    auto tie() const { return std::tie(format, openerClass, scratch, file, device, inode, size, modified); }
    bool operator<(const TexFormatKey& o) const { return tie() < o.tie(); }
    bool operator==(const TexFormatKey& o) const { return tie() == o.tie(); }
};

TexFormatKey texFormatKey(const TexSite& site, const std::string& format, const TexFileOpener& opener,
                          const std::string& scratch);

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

  private:
    TexFormatStore() = default;
    std::string keepLocked(const TexFormatKey& key, std::istream& bytes);
    void adoptForkLocked();

    std::mutex mutex_;
    std::map<TexFormatKey, std::string> files_;
    std::map<std::string, std::string> dirs_;  // scratch directory -> store directory in it
    unsigned long serial_ = 0;
    TexForkOwner owner_;
};

}  // namespace host
