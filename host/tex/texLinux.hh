#pragma once
// The kernel interfaces the engine's confinement uses beyond what every libc
// declares: Landlock's system calls and records, the pidfd flags of clone and
// waitid. Spelled here, once, so that the build does not depend on how recent
// the installed kernel headers are; the numbers are the kernel's own and the
// same on every architecture (system calls from 424 on are numbered alike).

#include <cstdint>

#include <sys/syscall.h>
#include <sys/wait.h>

namespace host {

#ifdef SYS_landlock_create_ruleset
inline constexpr long kSysLandlockCreateRuleset = SYS_landlock_create_ruleset;
#else
inline constexpr long kSysLandlockCreateRuleset = 444;
#endif
#ifdef SYS_landlock_add_rule
inline constexpr long kSysLandlockAddRule = SYS_landlock_add_rule;
#else
inline constexpr long kSysLandlockAddRule = 445;
#endif
#ifdef SYS_landlock_restrict_self
inline constexpr long kSysLandlockRestrictSelf = SYS_landlock_restrict_self;
#else
inline constexpr long kSysLandlockRestrictSelf = 446;
#endif

// struct landlock_ruleset_attr, as long as its latest version; a shorter
// kernel is given the prefix it knows.
struct LandlockRulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};
// struct landlock_path_beneath_attr.
struct __attribute__((packed)) LandlockPathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};
inline constexpr unsigned kLandlockCreateRulesetVersion = 1u << 0;
inline constexpr int kLandlockRulePathBeneath = 1;

// File-system rights (LANDLOCK_ACCESS_FS_*), with the version that brought each.
inline constexpr std::uint64_t kLandlockExecute = 1u << 0;
inline constexpr std::uint64_t kLandlockWriteFile = 1u << 1;
inline constexpr std::uint64_t kLandlockReadFile = 1u << 2;
inline constexpr std::uint64_t kLandlockMakeReg = 1u << 8;
inline constexpr std::uint64_t kLandlockVersion1Fs = (1u << 13) - 1;  // execute .. make_sym
inline constexpr std::uint64_t kLandlockRefer = 1u << 13;             // version 2
inline constexpr std::uint64_t kLandlockTruncate = 1u << 14;          // version 3
inline constexpr std::uint64_t kLandlockIoctlDev = 1u << 15;          // version 5
// Network rights (LANDLOCK_ACCESS_NET_*), version 4.
inline constexpr std::uint64_t kLandlockBindTcp = 1u << 0;
inline constexpr std::uint64_t kLandlockConnectTcp = 1u << 1;
// Scopes (LANDLOCK_SCOPE_*), version 6.
inline constexpr std::uint64_t kLandlockScopeAbstractUnixSocket = 1u << 0;
inline constexpr std::uint64_t kLandlockScopeSignal = 1u << 1;

// clone's flag that returns a pidfd of the child, and waitid's id type for one.
inline constexpr int kClonePidfd = 0x1000;
inline constexpr idtype_t kPidfdIdType = static_cast<idtype_t>(3);

}  // namespace host
