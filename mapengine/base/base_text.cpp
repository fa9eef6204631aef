/*
 * Wraps C text functions and adds comparison, ASCII case folding and UTF-8 to UTF-16 conversion.
 * Comparisons take bytes as signed 8-bit values whatever the platform's char is, so bytes from
 * 0x80 up sort before ASCII. The conversion without a length works out its limits and leaves the
 * decoding to the bounded one. The comparisons and the plain wrappers, apart from the length, need
 * non-null texts.
 */
#include "mapengine/base/base_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// 'A' (65) becomes 97, while byte 0xE9 becomes -23.
int Folded(unsigned char c) { return static_cast<int8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
}  // namespace

extern "C" {

size_t Vexabase_Strlen(const char* text) { return text == nullptr ? 0 : std::strlen(text); }
char* Vexabase_Strcat(char* dst, const char* src) { return std::strcat(dst, src); }
char* Vexabase_Strncpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }
char* Vexabase_Strstr(const char* text, const char* pattern) { return const_cast<char*>(std::strstr(text, pattern)); }
char* Vexabase_Strchr(const char* text, int byte) { return const_cast<char*>(std::strchr(text, byte)); }
char* Vexabase_Strrchr(const char* text, int byte) { return const_cast<char*>(std::strrchr(text, byte)); }

int Vexabase_Strcmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // When one text is a prefix of the other, its zero byte is compared with the other's next byte.
  // "a" against byte 0xE9 gives 97 - (-23) = 120.
  return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
}

int Vexabase_Strncmp(const char* a, const char* b, size_t n) {
  if (n == 0) return 0;
  // The count drops before the test, so the n-th byte is left for the return: with n = 3 the loop
  // passes at most two bytes and the third decides.
  while (--n > 0 && *a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
}

int Vexabase_Snprintf(char* buffer, size_t size, const char* format, ...) {
  if (buffer != nullptr && size != 0) std::memset(buffer, 0, size);
  va_list args;
  va_start(args, format);
  // A null buffer is formatted with size 0, which writes nothing and still returns the length
  // needed.
  const int n = std::vsnprintf(buffer, buffer == nullptr ? 0 : size, format, args);
  va_end(args);
  return n;
}

int Vexabase_StringCompare(const char* a, const char* b) {
  const int d = Vexabase_Strcmp(a, b);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int Vexabase_StringCaseInsensitiveCompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const int fx = Folded(*x), fy = Folded(*y);
    if (fx != fy) return fx < fy ? -1 : 1;
    // Reached only when both bytes fold to the same value, so a zero in one text is the end of
    // both.
    if (*x == 0) return 0;
  }
}

int Vexabase_StringCaseInsensitiveEqual(const char* a, const char* b) {
  return Vexabase_StringCaseInsensitiveCompare(a, b) == 0 ? 1 : 0;
}

int Vexabase_StringLowerCase(int byte) {
  return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte;
}

size_t Vexabase_WStrlen(const uint16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void Vexabase_Utf8ToUtf16Bounded(uint16_t* output, size_t capacity, int* count, const char* input,
                                 size_t inputLength) {
  if (output == nullptr || input == nullptr) return;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  size_t i = 0, produced = 0;
  // The byte at i + k, or 0 when the text has ended before it.
  auto at = [&](size_t k) -> unsigned { return i + k < inputLength ? in[i + k] : 0u; };
  while (i < inputLength && in[i] != 0) {
    const unsigned lead = in[i];
    unsigned unit;
    size_t used;
    if (lead < 0x80) {
      unit = lead;
      used = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      if (at(1) == 0) break;
      // Bytes 0xC3 0xA9 give (3 << 6) | 0x29 = 0xE9.
      unit = ((lead & 0x1F) << 6) | (at(1) & 0x3F);
      used = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      if (at(1) == 0 || at(2) == 0) break;
      // Bytes 0xE4 0xB8 0xAD give 0x4000 | 0xE00 | 0x2D = 0x4E2D.
      unit = ((lead & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
      used = 3;
    } else {
      // A whole four-byte sequence thus yields no unit, as its continuation bytes are skipped one
      // by one.
      ++i;  // stray continuation byte, four-byte lead or above: skipped alone
      continue;
    }
    if (produced >= capacity) break;
    output[produced++] = static_cast<uint16_t>(unit);
    i += used;
  }
  if (count != nullptr) *count = static_cast<int>(produced);
}

void Vexabase_Utf8ToUtf16(uint16_t* output, int* count, const char* input) {
  if (output == nullptr || input == nullptr) return;
  const size_t length = std::strlen(input);
  // A unit uses up at least one input byte, so the byte length bounds the output; a positive
  // *count can only lower it.
  size_t capacity = length;
  if (count != nullptr && *count > 0 && static_cast<size_t>(*count) < capacity) capacity = static_cast<size_t>(*count);
  Vexabase_Utf8ToUtf16Bounded(output, capacity, count, input, length);
}

int Vexabase_IsCJKChar(uint32_t unit) {
  // Higher bits are dropped, so 0x14E00 is tested as 0x4E00 and gives 1.
  const uint32_t u = unit & 0xFFFF;
  return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FBF) || (u >= 0xF900 && u <= 0xFAFF) ? 1 : 0;
}

}  // extern "C"
