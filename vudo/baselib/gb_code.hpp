#pragma once
// Text conversion of the walking engine between UTF-16, UTF-8 and GB 18030.
// Counts are in/out: the output capacity in output units on entry, the units
// written on return. No terminator is written.
//
// Surrogate pairs become one four-byte UTF-8 sequence and back; a lone
// surrogate, or a malformed UTF-8 sequence, becomes U+FFFD. Text of the
// Basic Multilingual Plane converts unit by unit.

namespace VUDO_BaseLib {

struct mcCode {};

template <typename Code>
class mcGBCodeT {
 public:
  // UTF-16 to UTF-8 into a buffer of `count` bytes; a character that does
  // not fit whole ends the conversion. Nothing for a count or length <= 0.
  static int UnicodeToUTF8(char* out, int& count, const unsigned short* in, int in_length);
  // The same with a soft limit: characters are written while fewer than
  // `limit` bytes are written (checked before each character, so the last
  // character is whole and the text may pass the limit by up to three
  // bytes), never past `buffer_size`. `limit` receives the bytes written.
  static int UnicodeToUTF8(char* out, int buffer_size, int& limit, const unsigned short* in, int in_length);

  // UTF-8 to UTF-16; stops when the input is used up or the next character
  // does not fit.
  static int UTF8ToUnicode(unsigned short* out, int& count, const char* in, int in_length);

  // GB 18030 to UTF-16: bytes below 0x80 as they are, two-byte codes (lead
  // 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE) through the GB 18030 mapping.
  // A lead byte 0x80 or 0xFF, any other trail (four-byte codes too), a lead
  // without its trail or a full output ends the conversion.
  static int GB18030ToUnicode(unsigned short* out, int& count, const unsigned char* in, int in_length);
  // One character of 2 or 4 bytes (four-byte codes cut to 16 bits); 0 for
  // other lengths or bytes that are no character.
  static unsigned short GB18030ToUnicode(const unsigned char* bytes, int length);
};

extern template class mcGBCodeT<mcCode>;

}  // namespace VUDO_BaseLib
