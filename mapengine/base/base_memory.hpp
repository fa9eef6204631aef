#pragma once
// Memory functions of the map engine's base library. Every block the library
// hands out comes from these and is released with the C library's `free`.

#include <cstddef>

extern "C" {

// `size` zero bytes; null when the allocator fails.
void* Vexabase_malloc(size_t size);
// Vexabase_malloc(count * size); null when the product does not fit in size_t.
void* Vexabase_calloc(size_t count, size_t size);
// Like `realloc`: bytes beyond the old size are not cleared.
void* Vexabase_Realloc(void* block, size_t size);
// Copies n bytes, overlap allowed; returns dst.
void* Vexabase_Memmove(void* dst, const void* src, size_t n);
// Fills n bytes with `byte`; a null block is ignored and gives null.
void* Vexabase_Memset(void* block, int byte, size_t n);
// Copies n bytes when both pointers are non-null and returns dst; else null.
void* Vexabase_Memcpy(void* dst, const void* src, size_t n);
// Frees a block; null is ignored. The usual key or value free function of a
// hash table.
void Vexabase_MemFreeFunc(void* block);

}  // extern "C"
