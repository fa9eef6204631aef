#pragma once
// Checks on names that reach a file path or a fixed-size key field of a store.

#include <cstddef>
#include <string_view>

namespace vmap_store {

// True when `name` is 1 to `max_length` characters of [0-9A-Za-z_-]: such a
// name can neither leave its folder nor carry a separator, dot or control byte.
bool IsSafeName(std::string_view name, size_t max_length);

// True when `name` is 1 to `max_length` quadrant digits 0 to 3.
bool IsGridName(std::string_view name, size_t max_length);

// The length of the NUL-terminated text in a fixed field of `size` bytes, or
// -1 when the field holds no NUL (a damaged field).
int FieldTextLength(const char* field, size_t size);

}  // namespace vmap_store
