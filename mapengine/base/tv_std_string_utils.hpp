#pragma once
// Token lists and base-36 texts (the form in which the engine hands POI
// identifiers on).

#include "mapengine/base/base_array_list.hpp"

#include <cstdint>

class TvStdStringUtils {
 public:
  // Splits text in place (delimiters become terminators) into its non-empty
  // tokens and appends a copy of each (from Vexabase_malloc, the caller frees
  // them) to list, in order. Nothing when any argument is null.
  static void SplitCppString(VexabaseArrayList* list, char* text, const char* delimiters);
  // Zero-fills 20 bytes of output, then writes value in base 36 ("0".."9",
  // "A".."Z"), most significant digit first; 0 gives the empty text.
  static void Int64ToChar36(uint64_t value, char* output);
  // Reads 1 to 10 base-36 characters; other bytes add nothing but hold a digit
  // position. Null, empty and longer texts give 0.
  static uint64_t Char36ToInt64(const char* text);
};
