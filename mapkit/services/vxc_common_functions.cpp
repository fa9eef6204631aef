/*
 * Turns raw bytes into integers, flags and length-prefixed texts, writes integers back, and offers
 * an MD5 hex digest and a UTF-8 check. The positional readers do the bounds check and the
 * decoding; the cursor forms wrap them and advance only on success, so reads can be chained and
 * each result tested. Nothing is shared between calls, so they need no locking or set order beyond
 * the caller's own care for its buffer and cursor.
 */
#include "mapkit/services/vxc_common_functions.hpp"

#include <openssl/evp.h>

#include <cstdio>

namespace {

// Compares by subtraction because pos + n could wrap round for a huge pos; the first test keeps
// the subtraction from going below zero. With 10 bytes and pos 8, a width of 4 fails since only 2
// remain.
bool fits(ByteSpan bytes, std::size_t pos, std::size_t n) { return pos <= bytes.size() && n <= bytes.size() - pos; }

// Checks no bounds itself, so callers must have passed fits for 4 bytes first. Each byte is
// widened before its shift, as a plain int would have its sign bit hit by the shift of 24.
std::uint32_t le32(ByteSpan b, std::size_t p) {
  return std::uint32_t(b[p]) | std::uint32_t(b[p + 1]) << 8 | std::uint32_t(b[p + 2]) << 16 |
         std::uint32_t(b[p + 3]) << 24;
}

// The width must equal what the reader consumes; nothing here checks that the two agree.
template <class T, class Read>
std::optional<T> advance(ByteSpan bytes, std::size_t& pos, std::size_t width, Read read) {
  std::optional<T> v = read(bytes, pos);
  if (v) pos += width;
  return v;
}

}  // namespace

std::optional<bool> VXCCommonFunctions::getBOOL(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 1)) return std::nullopt;
  return bytes[pos] != 0;
}

std::optional<std::uint8_t> VXCCommonFunctions::getByte(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 1)) return std::nullopt;
  return bytes[pos];
}

std::optional<std::uint16_t> VXCCommonFunctions::getShort(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}

std::optional<std::int16_t> VXCCommonFunctions::getBigEndianShort(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 2)) return std::nullopt;
  // Going through the unsigned 16-bit type keeps the bit pattern, so FF FE reads as -2 and not
  // 65534.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[pos] << 8 | bytes[pos + 1]));
}

std::optional<std::int32_t> VXCCommonFunctions::getInt(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 4)) return std::nullopt;
  return static_cast<std::int32_t>(le32(bytes, pos));
}

std::optional<std::int32_t> VXCCommonFunctions::getBigEndianInt(ByteSpan bytes, std::size_t pos) {
  if (!fits(bytes, pos, 4)) return std::nullopt;
  const std::uint32_t v = std::uint32_t(bytes[pos]) << 24 | std::uint32_t(bytes[pos + 1]) << 16 |
                          std::uint32_t(bytes[pos + 2]) << 8 | std::uint32_t(bytes[pos + 3]);
  return static_cast<std::int32_t>(v);
}

std::optional<std::string> VXCCommonFunctions::getString(ByteSpan bytes, std::size_t pos, std::size_t* total) {
  const std::optional<std::uint16_t> n = getShort(bytes, pos);
  // A length that was read proves pos + 2 is within the span, so the sum cannot wrap. A zero
  // length gives an empty text, which differs from no value. The bytes 03 00 61 62 63 give "abc"
  // and a total of 5.
  if (!n || !fits(bytes, pos + 2, *n)) return std::nullopt;
  if (total) *total = std::size_t(*n) + 2;
  return std::string(reinterpret_cast<const char*>(bytes.data() + pos + 2), *n);
}

std::optional<bool> VXCCommonFunctions::convertBOOL(ByteSpan bytes, std::size_t& pos) {
  return advance<bool>(bytes, pos, 1, getBOOL);
}
std::optional<std::uint8_t> VXCCommonFunctions::convertByte(ByteSpan bytes, std::size_t& pos) {
  return advance<std::uint8_t>(bytes, pos, 1, getByte);
}
std::optional<std::uint16_t> VXCCommonFunctions::convertShort(ByteSpan bytes, std::size_t& pos) {
  return advance<std::uint16_t>(bytes, pos, 2, getShort);
}
std::optional<std::int32_t> VXCCommonFunctions::convertInt(ByteSpan bytes, std::size_t& pos) {
  return advance<std::int32_t>(bytes, pos, 4, getInt);
}

std::optional<std::string> VXCCommonFunctions::convertString(ByteSpan bytes, std::size_t& pos, std::size_t* total) {
  // Kept locally because the cursor needs the size even when the caller passes no total.
  std::size_t n = 0;
  std::optional<std::string> s = getString(bytes, pos, &n);
  if (!s) return std::nullopt;
  pos += n;
  if (total) *total = n;
  return s;
}

// Lowest byte first, the order getInt reads: 258 becomes 02 01 00 00. The result is 4 bytes long
// even when some are zero, so it must not be treated as a C string.
std::string VXCCommonFunctions::convertIntToData(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8 & 0xff), static_cast<char>(u >> 16 & 0xff),
                     static_cast<char>(u >> 24 & 0xff)};
}

bool VXCCommonFunctions::wirteInt(std::span<std::uint8_t> bytes, std::size_t pos, std::int32_t value) {
  if (!fits(ByteSpan(bytes.data(), bytes.size()), pos, 4)) return false;
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[pos + i] = static_cast<std::uint8_t>(u >> (8 * i));
  return true;
}

std::optional<std::string> VXCCommonFunctions::convertToMD5(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A digest the library refuses to make also ends as no value, so callers must not take a
  // non-empty text as a promise of a result.
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr) != 1) return std::nullopt;
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Reads the lead byte for the number of continuation bytes, gathers the code point from their low
// six bits, then checks its range. An empty text passes.
bool vx_is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte with no lead before it, or a byte from F8 up, cannot start a
      // character.
      return false;
    }
    // The lead byte counts among those left, so n + 1 are needed: a three-byte character with 2
    // bytes left fails here, before the loop could read past the end.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Indexed by the continuation count, this holds the smallest code point that needs that
    // length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}
