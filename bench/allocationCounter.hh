#pragma once
// Heap allocations made by the whole benchmark program so far: the program
// replaces the global operator new with a counting one (AllocationCounter.cpp).
// Take the difference around the code being measured.

#include <cstdint>

namespace bench {

uint64_t allocationCount();

}  // namespace bench
