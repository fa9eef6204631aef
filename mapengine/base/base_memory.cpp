/*
 * Thin layer over the C allocator and byte functions that adds zero filling, an overflow check and
 * null handling. Blocks are what malloc or realloc returned, with no header in front, so plain
 * `free` releases them.
 */
#include "mapengine/base/base_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

void* Vexabase_malloc(size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* Vexabase_calloc(size_t count, size_t size) {
  // Testing by division catches a product that would wrap; a zero size skips the test and the
  // division by zero.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return Vexabase_malloc(count * size);
}

void* Vexabase_Realloc(void* block, size_t size) { return std::realloc(block, size); }

void* Vexabase_Memmove(void* dst, const void* src, size_t n) {
  if (n == 0) return dst;
  return std::memmove(dst, src, n);
}

void* Vexabase_Memset(void* block, int byte, size_t n) {
  if (block == nullptr) return nullptr;
  return std::memset(block, byte, n);
}

void* Vexabase_Memcpy(void* dst, const void* src, size_t n) {
  if (dst == nullptr || src == nullptr) return nullptr;
  if (n != 0) std::memcpy(dst, src, n);
  return dst;
}

void Vexabase_MemFreeFunc(void* block) { std::free(block); }

}  // extern "C"
