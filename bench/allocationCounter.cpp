/*
 * Replaces the ordinary and nothrow forms of global operator new and delete with malloc and free,
 * adding each request to one atomic total that allocationCount() reads.
 */
#include "allocationCounter.hh"

#include <atomic>
#include <cstdlib>
#include <new>

// One relaxed increment per allocation keeps the count cheap enough for every
// benchmark in the program and correct for the threaded ones.

namespace {

std::atomic<uint64_t> allocations{0};

// The count goes up before malloc runs, so a failed request is counted too. malloc(0) may return
// null, so a size of 0 asks for 1 byte and null can only mean failure.
void* allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateNoThrow(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

}  // namespace

namespace bench {

uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace bench

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
// Both allocators hand out malloc memory, so free suits each form of delete and the size argument
// can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
