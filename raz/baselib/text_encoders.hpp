#pragma once
// Encoders of request parameters: URL query encoding and Base64.

namespace RAZ_BaseLib {

// Encodes the zero-terminated `in` byte by byte for a URL query: ASCII letters
// and digits are copied, each white-space byte (blank, \t, \n, \v, \f, \r)
// becomes "+", every other byte "%" and two upper-case hexadecimal digits.
// Writes at most `capacity` bytes including the terminating zero (3 per input
// byte plus one always suffice). Returns the length written, or -1 when the
// encoding does not fit; `out` then holds "" (when capacity > 0).
int URLEncode(char* out, int capacity, const char* in);

// Base64 (standard alphabet, "=" padding, no line breaks) of `n` bytes of
// `in`. Writes 4 * ceil(n / 3) characters and a terminating zero (so `out`
// needs one byte more) and returns the number of characters before the zero.
// With n of 0 or less it writes only the terminator and returns 0.
int base64(const unsigned char* in, char* out, int n);

}  // namespace RAZ_BaseLib
