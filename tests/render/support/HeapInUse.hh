#pragma once
// The bytes the program holds on the heap now, freed blocks not counted: what
// a memory bound is checked against.

#include <malloc.h>

#include <cstddef>
#include <cstdint>

#include "support/Sanitizers.hh"

#ifdef QVGRAPHICS_TEST_SANITIZED
// The sanitizers' allocator reports what it holds (not every compiler ships
// the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qvrender::test {

inline int64_t heapInUse() {
#ifdef QVGRAPHICS_TEST_SANITIZED
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks are mapped apart from the arena, or taken from it once
    // the allocator has raised its threshold: both count.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace qvrender::test
