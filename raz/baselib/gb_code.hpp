#pragma once
// Text conversion between UTF-16, UTF-8 and GB 18030.
//
// UTF-16 texts are arrays of 16-bit units; each unit is converted on its own
// (surrogate pairs are not combined). Every conversion takes an in/out count:
// the output capacity in output units on entry, the number of units written
// on return; the same number is the result. No conversion reports an error:
// each stops at the first input it cannot take and keeps what it wrote. No
// conversion writes past the capacity: a character whose encoded form does not
// fit whole ends the conversion.

namespace RAZ_BaseLib {

struct mcCode {};

template <typename Code>
class mcGBCodeT {
 public:
  // UTF-16 to UTF-8, one, two or three bytes per unit. No terminator. Writes
  // nothing for an input length or a capacity of 0 or less.
  static int UnicodeToUTF8(char* out, int& count, const unsigned short* in, int in_length);

  // Zero-terminated UTF-8 to UTF-16. Takes sequences with lead bytes below
  // 0x80, 0xC0-0xDF and 0xE0-0xEF; stops at the zero byte, at any other lead
  // byte, at a sequence cut short by a byte that is not a continuation byte
  // (the zero included), or when the output is full. A terminating 0 is
  // written and counted when room remains.
  static int UTF8ToUnicode(unsigned short* out, int& count, const char* in);
  // The same on `in_length` bytes, without terminator; a zero byte is an
  // ordinary character and a sequence cut by the end of the input stops.
  static int UTF8ToUnicode(unsigned short* out, int& count, const char* in, int in_length);

  // GB 18030 to UTF-16: bytes below 0x80 as they are, two-byte codes (lead
  // 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE) through the tables. Stops at a
  // lead byte 0x80 or 0xFF, any other trail byte (so four-byte codes too), a
  // lead byte without its trail, a code without a UTF-16 value, the end of the
  // input, or a full output. No terminator.
  static int GB18030ToUnicode(unsigned short* out, int& count, const unsigned char* in, int in_length);

  // Zero-terminated UTF-16 to GB 18030: units below 0x80 as one byte, others
  // as their two-byte code, lead byte first. Stops at the terminating 0, at a
  // unit without a two-byte code (surrogates, and values that GB 18030 writes
  // in four bytes), or when the output is full. A terminating zero byte is
  // written and counted when room remains.
  static int UnicodeToGB18030(unsigned char* out, int& count, const unsigned short* in);

  // One character: a single byte below 0x80 (length 1), a two-byte code
  // (length 2) or a four-byte code of the BMP (length 4). 0 when the bytes
  // are no such character.
  static unsigned short GB18030ToUnicode(const unsigned char* bytes, int length);
  // One unit to its one- or two-byte code in `out` (room for two bytes).
  // Returns the bytes written, 0 when the unit has no such code.
  static int UnicodeToGB18030(unsigned char* out, unsigned short unit);
};

extern template class mcGBCodeT<mcCode>;

}  // namespace RAZ_BaseLib
