/*
 * Cuts delimited text into separately allocated tokens and turns unsigned 64-bit numbers into
 * base-36 text and back, keeping no state between calls.
 */
#include "mapengine/base/tv_std_string_utils.hpp"

#include "mapengine/base/base_memory.hpp"

#include <cstdlib>
#include <cstring>

void TvStdStringUtils::SplitCppString(VexabaseArrayList* list, char* text, const char* delimiters) {
  if (list == nullptr || text == nullptr || delimiters == nullptr) return;
  char* rest = nullptr;
  // strtok_r skips runs of delimiters, so "a,,b" split at "," gives "a" and "b".
  for (char* token = strtok_r(text, delimiters, &rest); token != nullptr; token = strtok_r(nullptr, delimiters, &rest)) {
    const size_t n = std::strlen(token);
    char* copy = static_cast<char*>(Vexabase_malloc(n + 1));
    if (copy == nullptr) return;
    std::memcpy(copy, token, n);
    // A refused copy still belongs to this function; tokens appended earlier stay in the list.
    if (Vexabase_ArraylistAppend(list, copy) == 0) {
      std::free(copy);
      return;
    }
  }
}

void TvStdStringUtils::Int64ToChar36(uint64_t value, char* output) {
  if (output == nullptr) return;
  std::memset(output, 0, 20);
  char digits[16];
  int n = 0;
  // Digits come out lowest first, at most 13 for 64 bits, and are reversed below: 46 gives 'A',
  // then '1', stored as "1A".
  while (value != 0) {
    const unsigned d = static_cast<unsigned>(value % 36);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= 36;
  }
  for (int i = 0; i < n; ++i) output[i] = digits[n - 1 - i];
}

uint64_t TvStdStringUtils::Char36ToInt64(const char* text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  // Ten digits stay below 36^10, so the sum cannot overflow.
  if (n == 0 || n > 10) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    uint64_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint64_t>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      d = static_cast<uint64_t>(c - 'A' + 10);
    }
    value = value * 36 + d;
  }
  return value;
}
