#include "mapengine/data/store/store_name.hpp"

namespace vmap_store {

namespace {

// The characters of a safe name, by byte value: one look-up per character, as
// a store opening checks thousands of keys.
struct SafeChars {
  bool ok[256] = {};
  constexpr SafeChars() {
    for (int c = 0; c < 256; ++c) {
      ok[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    }
  }
};
constexpr SafeChars kSafe;

}  // namespace

bool IsSafeName(std::string_view name, size_t max_length) {
  if (name.empty() || name.size() > max_length) return false;
  bool ok = true;
  for (char c : name) ok &= kSafe.ok[static_cast<unsigned char>(c)];
  return ok;
}

bool IsGridName(std::string_view name, size_t max_length) {
  if (name.empty() || name.size() > max_length) return false;
  for (char c : name) {
    if (c < '0' || c > '3') return false;
  }
  return true;
}

int FieldTextLength(const char* field, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (field[i] == '\0') return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vmap_store
