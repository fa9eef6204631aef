#pragma once
// Ready-made hash, equality, compare, assign and free functions for the pointer
// list, the element array and the hash table.

#include <cstdint>

extern "C" {

// Integer keys stored in the key slot itself (low 32 bits).
uint32_t Vexabase_IntHash(const void* key);
int Vexabase_IntEqual(const void* a, const void* b);
int Vexabase_IntCompare(const void* a, const void* b);
// Element functions over 32-bit integers stored at the given addresses.
void Vexabase_IntAssignFunc(void* slot, const void* source);
int Vexabase_IntCompareFunc(const void* a, const void* b);

uint32_t Vexabase_PointerHash(const void* key);
int Vexabase_PointerEqual(const void* a, const void* b);
int Vexabase_PointerCompare(const void* a, const void* b);

// Over zero-terminated byte texts: h = 5381, then h = (h << 5) ^ h ^ c.
uint32_t Vexabase_StringHash(const void* text);
int Vexabase_StringEqual(const void* a, const void* b);
// A text hash for the engine's own text-keyed tables (grid names, task
// names): 64-bit FNV-1a over the bytes, folded to 32 bits. The shift/xor hash
// above gives long runs of equal values for names over a small alphabet
// (grid names are digits), which chains their tables; this one spreads them.
// Equal texts hash alike, which is all a table needs.
uint32_t Vexabase_StringHashSpread(const void* text);
// The same over zero-terminated UTF-16 texts.
uint32_t Vexabase_StringHashWchar(const void* text);
int Vexabase_StringEqualWchar(const void* a, const void* b);

}  // extern "C"
