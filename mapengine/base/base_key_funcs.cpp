/*
 * Integer keys are compared by the low 32 bits of the pointer value, plain pointers by address and
 * texts by content. Within each family equal keys give equal hashes, so a hash function must be
 * paired with the equality function of its own family.
 */
#include "mapengine/base/base_key_funcs.hpp"

#include <cstring>

namespace {
int32_t AsInt(const void* key) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(key)); }
// Comparing instead of subtracting keeps the sign right at the extremes, where INT32_MIN - 1 would
// overflow.
template <class T>
int Sign(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }
}  // namespace

extern "C" {

uint32_t Vexabase_IntHash(const void* key) { return static_cast<uint32_t>(AsInt(key)); }
int Vexabase_IntEqual(const void* a, const void* b) { return AsInt(a) == AsInt(b) ? 1 : 0; }
int Vexabase_IntCompare(const void* a, const void* b) { return Sign(AsInt(a), AsInt(b)); }

void Vexabase_IntAssignFunc(void* slot, const void* source) { std::memcpy(slot, source, sizeof(int32_t)); }

int Vexabase_IntCompareFunc(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return Sign(x, y);
}

// On a 64-bit platform the upper half is dropped. Addresses that differ only there share a hash,
// and PointerEqual tells them apart.
uint32_t Vexabase_PointerHash(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }
int Vexabase_PointerEqual(const void* a, const void* b) { return a == b ? 1 : 0; }
int Vexabase_PointerCompare(const void* a, const void* b) {
  return Sign(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

uint32_t Vexabase_StringHash(const void* text) {
  uint32_t h = 5381;
  if (text == nullptr) return h;
  // For "a", (5381 << 5) ^ 5381 is 177573, and ^ 97 makes it 177604.
  for (const auto* p = static_cast<const unsigned char*>(text); *p != 0; ++p) h = (h << 5) ^ h ^ *p;
  return h;
}

uint32_t Vexabase_StringHashSpread(const void* text) {
  uint64_t h = 14695981039346656037ull;
  if (text != nullptr) {
    for (const auto* p = static_cast<const unsigned char*>(text); *p != 0; ++p) h = (h ^ *p) * 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

int Vexabase_StringEqual(const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0 ? 1 : 0;
}

uint32_t Vexabase_StringHashWchar(const void* text) {
  uint32_t h = 5381;
  if (text == nullptr) return h;
  for (const auto* p = static_cast<const uint16_t*>(text); *p != 0; ++p) h = (h << 5) ^ h ^ *p;
  return h;
}

int Vexabase_StringEqualWchar(const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  const auto* x = static_cast<const uint16_t*>(a);
  const auto* y = static_cast<const uint16_t*>(b);
  // Testing *x alone is enough, since y's unit equals it whenever the loop goes on. "ab" against
  // "abc" stops at 0 against 'c' and gives 0.
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return *x == *y ? 1 : 0;
}

}  // extern "C"
