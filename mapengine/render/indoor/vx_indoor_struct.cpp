/*
 * Frees and deep-copies the indoor building record shared by the engine and its host. A copy first
 * releases what the destination holds, then takes the fixed text fields, then allocates its own
 * floor arrays, strings and park array, so the two records share no memory. Everything is taken
 * with malloc or calloc and returned with free. When a floor array can't be allocated, the copy
 * falls back to the release function and leaves no floors.
 */
#include "mapengine/render/indoor/vx_indoor_struct.hpp"

#include <cstdlib>
#include <cstring>

namespace {

// A text field: ends at its first NUL or fills the field; kept whole.
template <size_t N>
void CopyText(char (&dst)[N], const char (&src)[N]) {
  const size_t n = strnlen(src, N);
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, N - n);
}

// The building id, compared as a C string: always terminated.
template <size_t N>
void CopyId(char (&dst)[N], const char (&src)[N]) {
  std::memcpy(dst, src, N);
  // An id that fills all 20 bytes without a NUL loses its last byte here.
  dst[N - 1] = '\0';
}

// The copy belongs to the caller, who frees it with free. Null in, or no memory left, gives null,
// so a name entry may be null.
char* CopyString(const char* s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s) + 1;
  auto* out = static_cast<char*>(std::malloc(n));
  if (out != nullptr) std::memcpy(out, s, n);
  return out;
}

void FreeStrings(char** strings, int32_t count) {
  if (strings == nullptr) return;
  for (int32_t i = 0; i < count; ++i) std::free(strings[i]);
  std::free(strings);
}

}  // namespace

extern "C" {

void VexaMGR_UnInit_vx_indoor_building(vx_indoor_struct* r) {
  if (r == nullptr) return;
  // Read before the counts are reset, because the string arrays are walked by it. A negative count
  // frees no strings but still frees the arrays.
  const int32_t n = r->floor_count > 0 ? r->floor_count : 0;
  std::free(r->floor_numbers);
  FreeStrings(r->floor_names, n);
  FreeStrings(r->floorNona, n);
  std::free(r->park_floor_numbers);
  // Nulled so that a second call, or a later copy into this record, frees nothing twice.
  r->floor_numbers = nullptr;
  r->floor_names = nullptr;
  r->floorNona = nullptr;
  r->park_floor_numbers = nullptr;
  r->floor_count = 0;
  r->park_floor_count = 0;
  r->floor = 0;
}

void vx_indoor_building_copy(vx_indoor_struct* dst, const vx_indoor_struct* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  // Frees whatever dst points to, so dst must be zero-filled or hold a valid record beforehand.
  VexaMGR_UnInit_vx_indoor_building(dst);
  CopyText(dst->name_cn, src->name_cn);
  CopyText(dst->name_en, src->name_en);
  CopyText(dst->floor_name, src->floor_name);
  CopyId(dst->poiid, src->poiid);
  dst->floor = src->floor;
  CopyText(dst->building_type, src->building_type);
  const int32_t n = src->floor_count;
  if (n > 0 && src->floor_numbers != nullptr) {
    dst->floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
    dst->floor_names = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
    dst->floorNona = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
    if (dst->floor_numbers == nullptr || dst->floor_names == nullptr || dst->floorNona == nullptr) {
      dst->floor_count = n;  // so the partial arrays are freed whole
      VexaMGR_UnInit_vx_indoor_building(dst);
      // The release has just zeroed the active floor, so it is set again.
      dst->floor = src->floor;
      return;
    }
    std::memcpy(dst->floor_numbers, src->floor_numbers, sizeof(int32_t) * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      dst->floor_names[i] = src->floor_names != nullptr ? CopyString(src->floor_names[i]) : nullptr;
      dst->floorNona[i] = src->floorNona != nullptr ? CopyString(src->floorNona[i]) : nullptr;
    }
    dst->floor_count = n;
  }
  const int32_t p = src->park_floor_count;
  if (p > 0 && src->park_floor_numbers != nullptr) {
    dst->park_floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(p)));
    if (dst->park_floor_numbers != nullptr) {
      std::memcpy(dst->park_floor_numbers, src->park_floor_numbers, sizeof(int32_t) * static_cast<size_t>(p));
      // Set only once the array exists; after a failed allocation the count stays 0 from the
      // release above.
      dst->park_floor_count = p;
    }
  }
}

}  // extern "C"
