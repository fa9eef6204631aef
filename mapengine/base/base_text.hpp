#pragma once
// Text functions of the base library: C text wrappers, comparison, ASCII case
// folding, UTF-16 length and UTF-8 to UTF-16 conversion, the CJK test. Texts
// are zero-terminated bytes; UTF-16 texts are 16-bit units ended by a zero unit.

#include <cstddef>
#include <cstdint>

extern "C" {

size_t Vexabase_Strlen(const char* text);
char* Vexabase_Strcat(char* dst, const char* src);
char* Vexabase_Strncpy(char* dst, const char* src, size_t n);
char* Vexabase_Strstr(const char* text, const char* pattern);
char* Vexabase_Strchr(const char* text, int byte);
char* Vexabase_Strrchr(const char* text, int byte);
// Difference of the first differing bytes, each taken as signed 8-bit; 0 equal.
int Vexabase_Strcmp(const char* a, const char* b);
int Vexabase_Strncmp(const char* a, const char* b, size_t n);
// Zero-fills all `size` bytes, then formats like vsnprintf and returns its
// result. The format must be a fixed text of the program, never data.
int Vexabase_Snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// -1, 0 or 1 by the sign of Vexabase_Strcmp.
int Vexabase_StringCompare(const char* a, const char* b);
// Folds "A".."Z" to lower case (nothing else), compares as signed bytes.
int Vexabase_StringCaseInsensitiveCompare(const char* a, const char* b);
int Vexabase_StringCaseInsensitiveEqual(const char* a, const char* b);
int Vexabase_StringLowerCase(int byte);

size_t Vexabase_WStrlen(const uint16_t* text);
// Converts zero-terminated UTF-8 (sequences of up to three bytes; other lead
// bytes and stray continuation bytes are skipped) into UTF-16 units and writes
// how many to *count; no terminator is written. On entry a positive *count is
// the room of the output in units and the conversion stops when it is full;
// 0 or less means the output has room for as many units as the input has
// bytes. A sequence cut short by the terminator ends the conversion. Nothing
// happens when output or input is null.
void Vexabase_Utf8ToUtf16(uint16_t* output, int* count, const char* input);
// The same over `inputLength` bytes (a zero byte also ends the text), writing
// at most `capacity` units: it stops before a unit that would not fit.
void Vexabase_Utf8ToUtf16Bounded(uint16_t* output, size_t capacity, int* count, const char* input,
                                 size_t inputLength);
// 1 for U+3400..U+4DBF, U+4E00..U+9FBF and U+F900..U+FAFF (low 16 bits).
int Vexabase_IsCJKChar(uint32_t unit);

}  // extern "C"
