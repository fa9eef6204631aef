/*
 * Swaps the program's heap operators for counted malloc and free. The throwing forms share one
 * helper that throws when malloc fails, while the nothrow forms count for themselves and hand back
 * the null.
 */
#include "bench/counting_allocator.hpp"

#include <cstdlib>
#include <new>

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_allocations{0};

namespace {

void count() {
  // Relaxed order is enough because the tally guards no other data; the atomic add alone keeps
  // concurrent counts from being lost.
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void* countedNew(std::size_t n) {
  count();
  // malloc(0) may return null, which would look like exhaustion, so an empty request takes one
  // byte.
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return countedNew(n); }
void* operator new[](std::size_t n) { return countedNew(n); }
// The nothrow forms too (the standard library's temporary buffers use them),
// so every block the deletes below free came from malloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(n != 0 ? n : 1);
}
// Forwards, so an array request is counted once.
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
