#pragma once
// Readers and writers of little- and big-endian integers and of texts with a
// 16-bit length in front, over byte spans.
//
// Every reader takes the whole span and a position and answers nothing when
// the value does not lie wholly inside the span, so a short or damaged
// record can never make a reader step past its end. The cursor forms move
// the cursor past what they read, and leave it where it was on failure.
//
// Ownership: plain functions over the caller's byte spans; nothing is held.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

using ByteSpan = std::span<const std::uint8_t>;

class VXCCommonFunctions {
 public:
  static std::optional<bool> getBOOL(ByteSpan bytes, std::size_t pos);
  static std::optional<std::uint8_t> getByte(ByteSpan bytes, std::size_t pos);
  static std::optional<std::uint16_t> getShort(ByteSpan bytes, std::size_t pos);
  static std::optional<std::int16_t> getBigEndianShort(ByteSpan bytes, std::size_t pos);
  static std::optional<std::int32_t> getInt(ByteSpan bytes, std::size_t pos);
  static std::optional<std::int32_t> getBigEndianInt(ByteSpan bytes, std::size_t pos);
  // A little-endian uint16 length L, then L bytes of text; `total` gets L + 2.
  static std::optional<std::string> getString(ByteSpan bytes, std::size_t pos, std::size_t* total = nullptr);

  // Cursor forms: `pos` moves past the value read.
  static std::optional<bool> convertBOOL(ByteSpan bytes, std::size_t& pos);
  static std::optional<std::uint8_t> convertByte(ByteSpan bytes, std::size_t& pos);
  static std::optional<std::uint16_t> convertShort(ByteSpan bytes, std::size_t& pos);
  static std::optional<std::int32_t> convertInt(ByteSpan bytes, std::size_t& pos);
  static std::optional<std::string> convertString(ByteSpan bytes, std::size_t& pos, std::size_t* total = nullptr);

  static std::string convertIntToData(std::int32_t value);
  // False (and nothing written) when the 4 bytes do not fit.
  static bool wirteInt(std::span<std::uint8_t> bytes, std::size_t pos, std::int32_t value);

  // 32 lower-case hexadecimal digits of the MD5 digest of the text; nothing
  // for an empty text.
  static std::optional<std::string> convertToMD5(const std::string& text);
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool vx_is_utf8(std::string_view bytes);
