#pragma once
// The system calls the TeX engine process may not make: it needs no network,
// no other process (neither to start, trace nor signal one), no new
// namespace and no mount, and runs exactly one program.

#include <cstdint>
#include <vector>

namespace host {

// The filter as a struct sock_filter array, for seccomp(SECCOMP_SET_MODE_FILTER)
// in the child; execve is allowed only with programAddress, the address of the
// program's path in the starting child. A refused call fails with EPERM; a
// call of another architecture ends the process. Throws std::runtime_error
// when the filter cannot be built.
std::vector<unsigned char> texSyscallFilter(const void* programAddress);

// The filter that tells the parent the engine is ending, loaded beneath
// texSyscallFilter with SECCOMP_FILTER_FLAG_NEW_LISTENER: exit_group waits
// for the listener's answer, every other call (and every call of another
// architecture) is left to the filter above it. Built once per process; empty
// when this kernel has no user notifications, and then nothing is loaded.
const std::vector<unsigned char>& texExitNoticeFilter();

}  // namespace host
