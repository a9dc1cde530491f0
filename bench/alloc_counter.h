#pragma once

#include <cstddef>

namespace bench_support {

// Heap allocations made by the whole process so far. Linking alloc_counter.cpp replaces the global
// operator new and delete with counting ones built on malloc and free.
std::size_t allocations() noexcept;

// malloc and free that count as allocations too, for libraries with allocators of their own
// (Bullet's, through btAlignedAllocSetCustom).
void* counted_malloc(std::size_t size) noexcept;
void counted_free(void* p) noexcept;

}  // namespace bench_support
