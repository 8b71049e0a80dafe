/*
 * Builds a Landlock ruleset through raw system calls and returns its descriptor, or -1 when the
 * kernel offers none. makeTexRuleset asks for the interface version, declares the rights that
 * version knows as handled, and has addRule grant some of them back per path. A handled right that
 * no rule grants is denied once the ruleset is enforced, which is left to whoever receives the
 * descriptor.
 */
#include "host/tex/texLandlock.hh"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {

// The kernel's interface, spelled here so that the build does not depend on
// how recent the installed kernel headers are.
struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};
// Packed to match the kernel's layout: 8 + 4 = 12 bytes, without tail padding.
struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1u << 0;
constexpr std::uint64_t kWriteFile = 1u << 1;
constexpr std::uint64_t kReadFile = 1u << 2;
constexpr std::uint64_t kMakeReg = 1u << 8;
constexpr std::uint64_t kVersion1Fs = (1u << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t kRefer = 1u << 13;             // version 2
constexpr std::uint64_t kTruncate = 1u << 14;          // version 3
constexpr std::uint64_t kIoctlDev = 1u << 15;          // version 5
constexpr std::uint64_t kBindTcp = 1u << 0;            // version 4
constexpr std::uint64_t kConnectTcp = 1u << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1u << 0;  // version 6
constexpr std::uint64_t kScopeSignal = 1u << 1;
// Rights that make sense on a file rather than a directory.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
#endif

// Sole owner of a descriptor: it closes on destruction unless release has handed it over, and
// copying is barred because two owners would close it twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// The kernel refuses bits it does not know, so rights are added by version. Version 4 brings no
// file right here and yields the same set as version 3.
std::uint64_t handledFs(int version) {
    std::uint64_t rights = kVersion1Fs;
    if (version >= 2) rights |= kRefer;
    if (version >= 3) rights |= kTruncate;
    if (version >= 5) rights |= kIoctlDev;
    return rights;
}

void addRule(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled) {
    const Descriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    // A path that cannot be opened gets no rule and so stays denied; the lists may name paths
    // absent on this machine.
    if (target.get() < 0) return;
    struct stat info;
    if (::fstat(target.get(), &info) != 0) return;
    // The kernel rejects directory rights such as kMakeReg in a rule on a plain file.
    if (!S_ISDIR(info.st_mode)) rights &= kFileRights;
    PathBeneathAttr rule{rights & handled, target.get()};
    if (::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0)
        throw std::runtime_error("cannot confine the TeX engine to " + path + ": " + std::strerror(errno));
}

}  // namespace

int texRulesetVersion() {
    // With this flag, a null attribute and size zero, the call returns the version instead of
    // creating a ruleset; an error counts as 0.
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return version > 0 ? static_cast<int>(version) : 0;
}

int makeTexRuleset(const TexFileRules& rules) {
    const int version = texRulesetVersion();
    if (version == 0) return -1;
    RulesetAttr attr{handledFs(version), 0, 0};
    // The size passed covers just the fields the version knows: 8 bytes, 16 from version 4, 24
    // from version 6.
    std::size_t attrSize = sizeof attr.handledAccessFs;
    if (version >= 4) {
        attr.handledAccessNet = kBindTcp | kConnectTcp;  // handled and never allowed
        attrSize += sizeof attr.handledAccessNet;
    }
    if (version >= 6) {
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        attrSize += sizeof attr.scoped;
    }
    // Held by a Descriptor so that a throw from addRule closes it; release at the end passes
    // ownership to the caller.
    Descriptor ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0)));
    if (ruleset.get() < 0) return -1;
    const std::uint64_t handled = attr.handledAccessFs;
    for (const std::string& path : rules.execute) addRule(ruleset.get(), path, kExecute | kReadFile, handled);
    for (const std::string& path : rules.read) addRule(ruleset.get(), path, kReadFile, handled);
    for (const std::string& path : rules.write) addRule(ruleset.get(), path, texWriteRights(), handled);
    return ruleset.release();
}

// Masked by version: below 3, kTruncate drops out and read, write and file creation remain.
std::uint64_t texWriteRights() {
    return (kReadFile | kWriteFile | kTruncate | kMakeReg) & handledFs(texRulesetVersion());
}

}  // namespace host
