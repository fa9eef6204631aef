#pragma once
// Byte conversions of the base library: fixed byte orders, bit fields of a
// byte, colours, hexadecimal digits and URL percent-encoding.

#include <cstddef>
#include <cstdint>

extern "C" {

// bytes[position] * 256 + bytes[position + 1] as a signed 16-bit value.
int Vexabase_ConvertGetBigEndianShort(const void* bytes, int position);
int32_t Vexabase_ConvertGetBigEndianInt(const void* bytes, int position);
// Stores the low 16 bits (or all 32) little-endian.
void Vexabase_ConvertWriteShort(void* bytes, int value);
void Vexabase_ConvertWriteInt(void* bytes, int32_t value);
int Vexabase_ConvertByteToInt(unsigned char byte);
// Bits first..last (inclusive, bit 0 lowest) shifted down; a last bit of 0
// means the first bit alone; last is capped at 7; 0 when first > last.
int Vexabase_ConvertGetByteValue(unsigned char byte, int firstBit, int lastBit);
// Both do nothing.
void Vexabase_ConvertSetByteValue(unsigned char* byte, int firstBit, int lastBit, int value);
void Vexabase_ConvertSetByteBit(unsigned char* byte, int bit, int value);
// Four bytes little-endian; when the top bit of the fourth is clear, instead
// byte0 * 65536 + byte1 * 256 + byte2.
uint32_t Vexabase_ConvertColor(const void* bytes);
// The low byte of value as two upper-case hexadecimal digits and a terminator.
void Vexabase_ConvertHexString(char* output, int value);
// Percent-encodes the bytes of 0x80 and above (three at a time, as a UTF-8
// sequence), copies the others, and stops at the text's terminator or before
// a piece that would not fit in `capacity` bytes with the terminator. Returns
// the number of bytes written before the terminator.
int Vexabase_ConvertEncodeURL(const char* text, char* output, int capacity);
// Joins a relative path ("./" and "../" steps allowed) to the folder of a base
// path; an absolute relative path or one with a scheme is taken as it is. A
// new block the caller frees; null on a null argument or no memory.
char* Vexabase_ConvertFormatURL(const char* basePath, const char* relativePath);

}  // extern "C"
