#pragma once

#include <cstddef>

namespace bench_support {

// Heap allocations made by the whole process so far. Linking alloc_counter.cpp replaces the global
// operator new and delete with counting ones built on malloc and free.
std::size_t allocations() noexcept;

}  // namespace bench_support
