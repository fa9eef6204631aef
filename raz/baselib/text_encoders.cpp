/*
 * Turns raw bytes into ASCII text for request parameters, percent-encoded or as Base64. Each
 * function makes one pass, writes straight into the caller's buffer and ends it with a zero; they
 * share no state. Only the URL encoder is told the buffer size, so a Base64 caller must size the
 * buffer beforehand.
 */
#include "raz/baselib/text_encoders.hpp"

namespace RAZ_BaseLib {

int URLEncode(char* out, int capacity, const char* in) {
  if (out == nullptr || capacity <= 0) return -1;
  if (in == nullptr) {
    out[0] = 0;
    return 0;
  }
  static const char kHex[] = "0123456789ABCDEF";
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != 0; ++p) {
    const unsigned char c = *p;
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    const int need = plain || space ? 1 : 3;
    // With capacity 4 a lone "&" fits as "%26" plus the zero; with capacity 3 the test 3 >= 3
    // refuses it.
    if (need >= capacity - w) {  // keep room for the terminator
      out[0] = 0;
      return -1;
    }
    if (plain) {
      out[w++] = static_cast<char>(c);
    } else if (space) {
      out[w++] = '+';
    } else {
      out[w++] = '%';
      out[w++] = kHex[c >> 4];
      out[w++] = kHex[c & 0xF];
    }
  }
  out[w] = 0;
  return w;
}

int base64(const unsigned char* in, char* out, int n) {
  if (out == nullptr) return 0;
  if (n <= 0 || in == nullptr) {
    out[0] = 0;
    return 0;
  }
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int w = 0;
  int i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned v = static_cast<unsigned>(in[i]) << 16 | static_cast<unsigned>(in[i + 1]) << 8 | in[i + 2];
    out[w++] = kAlphabet[v >> 18];
    out[w++] = kAlphabet[(v >> 12) & 63];
    out[w++] = kAlphabet[(v >> 6) & 63];
    out[w++] = kAlphabet[v & 63];
  }
  if (i < n) {
    // One leftover byte gives two characters and "==", two give three and "=". The single byte
    // 0x4D yields indexes 19 and 16, hence "TQ==".
    const bool two = i + 1 < n;
    const unsigned v = static_cast<unsigned>(in[i]) << 16 | (two ? static_cast<unsigned>(in[i + 1]) << 8 : 0u);
    out[w++] = kAlphabet[v >> 18];
    out[w++] = kAlphabet[(v >> 12) & 63];
    out[w++] = two ? kAlphabet[(v >> 6) & 63] : '=';
    out[w++] = '=';
  }
  out[w] = 0;
  return w;
}

}  // namespace RAZ_BaseLib
