/*
 * Converts text between UTF-16 units, UTF-8 and GB 18030 for callers that supply the buffers. The
 * count arguments work both ways: they bring in the room available and return what was written,
 * which is also the return value. Output stops before a character that would not fit whole, and no
 * terminator is added. UTF-8 and UTF-16 are handled by hand, while two- and four-byte GB
 * characters go through iconv.
 */
#include "vudo/baselib/gb_code.hpp"

#include <cstdint>
#include <cstring>

#include <iconv.h>

namespace VUDO_BaseLib {
namespace {

constexpr unsigned kReplacement = 0xFFFD;

int Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

void PutUtf8(char* out, uint32_t cp) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (cp < 0x80) {
    o[0] = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    o[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
}

// The code point at in[i], joining a surrogate pair; `used` units.
uint32_t NextUnit(const unsigned short* in, int n, int i, int& used) {
  const uint32_t u = in[i];
  used = 1;
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
    used = 2;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
  }
  // A surrogate without its partner becomes U+FFFD and uses one unit.
  if (u >= 0xD800 && u <= 0xDFFF) return kReplacement;
  return u;
}

int ToUtf8(char* out, int buffer_size, int limit, const unsigned short* in, int n) {
  if (out == nullptr || in == nullptr || buffer_size <= 0 || limit <= 0 || n <= 0) return 0;
  int w = 0;
  // limit only decides whether another character may start, while buffer_size is the hard bound.
  // With limit 4 and a buffer of 10, two 3-byte characters are both written, 6 bytes in all.
  for (int i = 0; i < n && w < limit;) {
    int used = 0;
    const uint32_t cp = NextUnit(in, n, i, used);
    const int len = Utf8Length(cp);
    if (w + len > buffer_size) break;
    PutUtf8(out + w, cp);
    w += len;
    i += used;
  }
  return w;
}

// One GB 18030 character through iconv into a code point; 0 when it is none.
// The conversion descriptor is per thread (iconv keeps state in it).
uint32_t GbChar(const unsigned char* bytes, int length) {
  struct Handle {
    iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    ~Handle() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local Handle handle;
  // A failed iconv_open is kept for the life of the thread, so each later call ends here too.
  if (handle.cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Holds the longest GB 18030 character; length must not exceed 4.
  char in[4];
  std::memcpy(in, bytes, static_cast<size_t>(length));
  unsigned char outBytes[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(outBytes);
  size_t il = static_cast<size_t>(length), ol = sizeof(outBytes);
  // Resets the descriptor, so that a failed conversion before this one leaves no state behind.
  iconv(handle.cd, nullptr, nullptr, nullptr, nullptr);
  // Accepts the result only if all input was used and exactly one UTF-32 unit came out.
  if (iconv(handle.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return 0;
  return uint32_t(outBytes[0]) | uint32_t(outBytes[1]) << 8 | uint32_t(outBytes[2]) << 16 |
         uint32_t(outBytes[3]) << 24;
}

}  // namespace

template <typename Code>
int mcGBCodeT<Code>::UnicodeToUTF8(char* out, int& count, const unsigned short* in, int in_length) {
  // With count as both buffer size and limit, the output never exceeds it.
  count = ToUtf8(out, count, count, in, in_length);
  return count;
}

template <typename Code>
int mcGBCodeT<Code>::UnicodeToUTF8(char* out, int buffer_size, int& limit, const unsigned short* in,
                                   int in_length) {
  limit = ToUtf8(out, buffer_size, limit, in, in_length);
  return limit;
}

template <typename Code>
int mcGBCodeT<Code>::UTF8ToUnicode(unsigned short* out, int& count, const char* in, int in_length) {
  const int cap = count;
  int w = 0;
  if (out == nullptr || in == nullptr || cap <= 0 || in_length <= 0) {
    count = 0;
    return 0;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  for (int i = 0; i < in_length;) {
    const unsigned lead = p[i];
    int len = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    uint32_t cp = kReplacement;
    // A bad sequence uses up only its first byte, and decoding resumes at the next one. E4 BD 41
    // gives U+FFFD twice and then "A".
    int used = 1;
    if (len == 1) {
      cp = lead;
    } else if (len > 1 && i + len <= in_length) {
      // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3
      // and 4.
      uint32_t v = lead & (0xFF >> (len + 1));
      bool good = true;
      for (int k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
          good = false;
          break;
        }
        v = v << 6 | (p[i + k] & 0x3Fu);
      }
      // Rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
      // reach.
      const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (good && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        used = len;
      }
    }
    const int units = cp >= 0x10000 ? 2 : 1;
    // Checked before writing, so a surrogate pair is never split at the end of the buffer.
    if (w + units > cap) break;
    if (units == 2) {
      out[w++] = static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10));
      out[w++] = static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[w++] = static_cast<unsigned short>(cp);
    }
    i += used;
  }
  count = w;
  return w;
}

template <typename Code>
int mcGBCodeT<Code>::GB18030ToUnicode(unsigned short* out, int& count, const unsigned char* in, int in_length) {
  const int cap = count;
  int w = 0;
  if (out != nullptr && in != nullptr) {
    for (int i = 0; i < in_length && w < cap;) {
      const unsigned lead = in[i];
      if (lead < 0x80) {
        out[w++] = static_cast<unsigned short>(lead);
        ++i;
        continue;
      }
      // Ends the conversion at the first byte that can't start a complete two-byte character;
      // count then covers the units before it.
      if (lead == 0x80 || lead == 0xFF || i + 1 >= in_length) break;
      const unsigned trail = in[i + 1];
      if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE))) break;
      const uint32_t cp = GbChar(in + i, 2);
      if (cp == 0 || cp > 0xFFFF) break;
      out[w++] = static_cast<unsigned short>(cp);
      i += 2;
    }
  }
  count = w;
  return w;
}

template <typename Code>
unsigned short mcGBCodeT<Code>::GB18030ToUnicode(const unsigned char* bytes, int length) {
  // Other lengths return 0, which also keeps GbChar within its 4-byte buffer.
  if (bytes == nullptr || (length != 2 && length != 4)) return 0;
  return static_cast<unsigned short>(GbChar(bytes, length) & 0xFFFF);
}

// The members are defined in this source file, so other files can link only against this
// instantiation.
template class mcGBCodeT<mcCode>;

}  // namespace VUDO_BaseLib
