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

}  // namespace host
