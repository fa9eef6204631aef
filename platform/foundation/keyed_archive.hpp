#pragma once
// Keyed archives: a value writes its properties under text keys and is read
// back key by key, each missing key giving 0 or nothing, so a reader accepts
// archives that carry fewer keys than it knows.
//
// Format (little-endian): "VXKA", format version 1 (one byte), entry count
// (u32), then per entry: key length (u16), key bytes, kind (one byte) and the
// value: 1 integer (i64), 2 double (the 64 bits of the IEEE value, so a
// double comes back bit for bit), 3 text (u32 length, bytes), 4 object (u32
// length, a whole nested archive). A later entry of the same key replaces an
// earlier one. Reading checks every length against what is left and refuses
// the whole archive on any overrun or unknown kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class keyed_archiver {
 public:
  void encode_integer(std::string_view key, std::int64_t value);
  void encode_double(std::string_view key, double value);
  void encode_string(std::string_view key, std::string_view value);
  void encode_object(std::string_view key, const keyed_archiver& object);

  std::string bytes() const;

 private:
  void begin(std::string_view key, std::uint8_t kind);
  std::uint32_t m_count = 0;
  std::string m_entries;
};

class keyed_unarchiver {
 public:
  // Nothing when `bytes` is not a whole, well-formed archive.
  static std::optional<keyed_unarchiver> open(std::string_view bytes);

  bool contains(std::string_view key) const;
  // What the key holds (its last entry); none when it is missing. Readers
  // that must tell a missing key or a wrong type from a 0 ask this first.
  enum class value_kind { none, integer, real, text, object };
  value_kind kind_of(std::string_view key) const;
  // A double is read as its value truncated toward zero (0 when out of range).
  std::int64_t decode_integer(std::string_view key) const;
  double decode_double(std::string_view key) const;
  std::optional<std::string> decode_string(std::string_view key) const;
  std::optional<keyed_unarchiver> decode_object(std::string_view key) const;

 private:
  enum kind : std::uint8_t { kInteger = 1, kDouble = 2, kText = 3, kObject = 4 };
  struct entry {
    std::string key;
    kind type;
    std::uint64_t word = 0;   // integer or double bits
    std::size_t offset = 0;   // text or nested archive: where in m_data
    std::size_t length = 0;
  };
  const entry* find(std::string_view key) const;
  std::string_view bytes_of(const entry& e) const { return std::string_view(m_data).substr(e.offset, e.length); }

  std::string m_data;
  std::vector<entry> m_entries;
};

}  // namespace platform::foundation
