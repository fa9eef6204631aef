#include "mapengine/data/store/store_name.hpp"

namespace vmap_store {

bool IsSafeName(std::string_view name, size_t max_length) {
  if (name.empty() || name.size() > max_length) return false;
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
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
