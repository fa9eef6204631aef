#pragma once
// Heap allocations counted for benchmarks that report them. Linking
// bench/counting_allocator.cpp into a benchmark replaces the global operator
// new and delete (every form) with malloc and free; each new adds one to
// g_allocations while g_counting is set.

#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_counting;
extern std::atomic<std::int64_t> g_allocations;
