/*
 * Turns lists of paths into a Landlock rule set, in which a handled access is denied unless a rule
 * grants it. The kernel's version is asked first, since it decides which rights can be handled,
 * and each path's rights are then cut down to those. Nothing is enforced here: the rules bind a
 * process only once it restricts itself with the descriptor.
 */
#include "host/tex/texLandlock.hh"

#include "host/tex/texDescriptor.hh"
#include "host/tex/texLinux.hh"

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

// Rights that make sense on a file rather than a directory.
constexpr std::uint64_t kFileRights =
    kLandlockExecute | kLandlockWriteFile | kLandlockReadFile | kLandlockTruncate | kLandlockIoctlDev;

// The kernel refuses a rule set naming rights it does not know, so later ones join by version:
// version 3 gets refer and truncate but not device ioctl, which then stays unrestricted.
std::uint64_t handledFs(int version) {
    std::uint64_t rights = kLandlockVersion1Fs;
    if (version >= 2) rights |= kLandlockRefer;
    if (version >= 3) rights |= kLandlockTruncate;
    if (version >= 5) rights |= kLandlockIoctlDev;
    return rights;
}

void addRule(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled) {
    const TexFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) return;
    struct stat info;
    if (::fstat(target.get(), &info) != 0) return;
    // Landlock rejects directory-only rights, such as making files, in a rule on a non-directory.
    if (!S_ISDIR(info.st_mode)) rights &= kFileRights;
    LandlockPathBeneathAttr rule{rights & handled, target.get()};
    if (::syscall(kSysLandlockAddRule, ruleset, kLandlockRulePathBeneath, &rule, 0) != 0)
        throw std::runtime_error("cannot confine the TeX engine to " + path + ": " + std::strerror(errno));
}

}  // namespace

int texRulesetVersion() {
    // With this flag, a null record and size 0, the call returns the version instead of a
    // descriptor; an error becomes 0.
    const long version = ::syscall(kSysLandlockCreateRuleset, nullptr, 0, kLandlockCreateRulesetVersion);
    return version > 0 ? static_cast<int>(version) : 0;
}

int makeTexRuleset(const TexFileRules& rules) {
    const int version = texRulesetVersion();
    if (version == 0) return -1;
    LandlockRulesetAttr attr{handledFs(version), 0, 0};
    // Covers only the fields this version knows: 8 bytes below version 4, 16 from 4, 24 from 6.
    std::size_t attrSize = sizeof attr.handledAccessFs;
    if (version >= 4) {
        attr.handledAccessNet = kLandlockBindTcp | kLandlockConnectTcp;  // handled and never allowed
        attrSize += sizeof attr.handledAccessNet;
    }
    if (version >= 6) {
        attr.scoped = kLandlockScopeAbstractUnixSocket | kLandlockScopeSignal;
        attrSize += sizeof attr.scoped;
    }
    TexFd ruleset(static_cast<int>(::syscall(kSysLandlockCreateRuleset, &attr, attrSize, 0)));
    if (ruleset.get() < 0) return -1;
    const std::uint64_t handled = attr.handledAccessFs;
    for (const std::string& path : rules.execute)
        addRule(ruleset.get(), path, kLandlockExecute | kLandlockReadFile, handled);
    for (const std::string& path : rules.read) addRule(ruleset.get(), path, kLandlockReadFile, handled);
    for (const std::string& path : rules.write) addRule(ruleset.get(), path, texWriteRights(), handled);
    return ruleset.release();
}

std::uint64_t texWriteRights() {
    return (kLandlockReadFile | kLandlockWriteFile | kLandlockTruncate | kLandlockMakeReg) &
           handledFs(texRulesetVersion());
}

}  // namespace host
