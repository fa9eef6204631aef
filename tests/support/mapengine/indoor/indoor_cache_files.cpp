/*
 * Packs cache index records and data replies into byte strings field by field, and unpacks an
 * index the same way. In the index, a fixed header is followed by equal slots whose length depends
 * on blocks_per_item, so the builder and the reader both take their offsets from record_offset and
 * record_size. Index numbers are little-endian and reply numbers big-endian. A record has to be
 * sealed before the index is built, because the builder writes the stored check word and does not
 * work it out.
 */
#include "tests/support/mapengine/indoor/indoor_cache_files.hpp"

#include <algorithm>
#include <cstring>

namespace test_support {

namespace {

// Writes the low byte first and grows the string with zeros when the field runs past its end: 3000
// in 4 bytes becomes B8 0B 00 00.
void put(std::string& s, size_t at, uint64_t v, int bytes) {
  if (s.size() < at + static_cast<size_t>(bytes)) s.resize(at + static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Bytes past the end count as zero, so a short file gives a partial number, not a failure. The
// result is unsigned; callers cast it to the field's own width to get the sign back, as with FF
// FF, which becomes -1 as an int16_t.
uint64_t get(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes && at + static_cast<size_t>(i) < s.size(); ++i) {
    v |= static_cast<uint64_t>(static_cast<uint8_t>(s[at + static_cast<size_t>(i)])) << (8 * i);
  }
  return v;
}

// Text longer than the field is cut. Text that fills it leaves no terminating zero, which is why
// get_text stops at the field's length as well as at a zero.
void put_text(std::string& s, size_t at, const std::string& text, size_t field) {
  if (s.size() < at + field) s.resize(at + field, '\0');
  std::memcpy(&s[at], text.data(), std::min(text.size(), field));
}

std::string get_text(const std::string& s, size_t at, size_t field) {
  std::string out;
  for (size_t i = 0; i < field && at + i < s.size() && s[at + i] != '\0'; ++i) out.push_back(s[at + i]);
  return out;
}

// Bit at a time, from the definition: polynomial 0x1021, initial value and
// final XOR 0xFFFF, not reflected.
uint16_t crc16_genibus(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    // The shifts below go left, so each byte enters at the top of the 16-bit register.
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(c) << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}

}  // namespace

uint16_t indoor_cache_check(const indoor_cache_record& r, const std::string& data) {
  std::string s = data;
  const size_t at = s.size();
  // The fields take 1 + 20 + 4 + 1 + 11 + 2 + 8 + 2 = 49 bytes after the data. The block list and
  // the check word itself are left out, so these offsets do not move with blocks_per_item.
  s.resize(at + 49, '\0');
  s[at] = static_cast<char>(r.valid);
  put_text(s, at + 1, r.key, 20);
  put(s, at + 21, static_cast<uint32_t>(r.size), 4);
  s[at + 25] = static_cast<char>(r.default_floor);
  put_text(s, at + 26, r.building_id, 11);
  put(s, at + 37, static_cast<uint16_t>(r.floor), 2);
  put(s, at + 39, static_cast<uint64_t>(r.store_time), 8);
  put(s, at + 47, static_cast<uint16_t>(r.version), 2);
  return crc16_genibus(s);
}

// Call this once the other covered fields are final: changing the key, size, floor, time or
// version afterwards leaves a check word that no longer matches.
void seal_indoor_cache_record(indoor_cache_record& r, const std::string& data) {
  r.reserved = static_cast<int16_t>(indoor_cache_check(r, data));
}

std::string build_indoor_cache_index(const indoor_cache_index& index) {
  std::string s(indoor_cache_index::kHeaderSize, '\0');
  put(s, 0, static_cast<uint32_t>(index.check), 4);
  put(s, 4, static_cast<uint32_t>(index.blocks_per_item), 4);
  put(s, 8, static_cast<uint32_t>(index.used), 4);
  put(s, 12, static_cast<uint32_t>(index.next), 4);
  put(s, 16, static_cast<uint32_t>(index.block_size), 4);
  const size_t n = static_cast<size_t>(std::max(index.blocks_per_item, 0));
  for (size_t slot = 0; slot < index.records.size(); ++slot) {
    const indoor_cache_record& r = index.records[slot];
    const size_t at = index.record_offset(static_cast<int>(slot));
    // Each slot starts as zeros, so the unused tail of a short key or id is zero. With 8 blocks a
    // record takes 25 + 16 + 26 = 67 bytes, and slot 1 starts at 20 + 67 = 87.
    s.resize(at + index.record_size(), '\0');
    s[at] = static_cast<char>(r.valid);
    put_text(s, at + 1, r.key, 20);
    put(s, at + 21, static_cast<uint32_t>(r.size), 4);
    for (size_t i = 0; i < n; ++i) {
      // A list longer than the header's count loses its tail; a missing entry is written as FF FF.
      put(s, at + 25 + 2 * i, static_cast<uint16_t>(i < r.blocks.size() ? r.blocks[i] : -1), 2);
    }
    // The fields behind the block list shift with its length: with 8 blocks they start 41 bytes
    // into the record.
    const size_t e = at + 25 + 2 * n;
    s[e] = static_cast<char>(r.default_floor);
    put_text(s, e + 1, r.building_id, 11);
    put(s, e + 12, static_cast<uint16_t>(r.floor), 2);
    put(s, e + 14, static_cast<uint64_t>(r.store_time), 8);
    put(s, e + 22, static_cast<uint16_t>(r.version), 2);
    put(s, e + 24, static_cast<uint16_t>(r.reserved), 2);
  }
  return s;
}

indoor_cache_index read_indoor_cache_index(const std::string& s, int records) {
  indoor_cache_index index;
  index.check = static_cast<int32_t>(get(s, 0, 4));
  index.blocks_per_item = static_cast<int32_t>(get(s, 4, 4));
  index.used = static_cast<int32_t>(get(s, 8, 4));
  index.next = static_cast<int32_t>(get(s, 12, 4));
  index.block_size = static_cast<int32_t>(get(s, 16, 4));
  const size_t n = static_cast<size_t>(std::clamp(index.blocks_per_item, 0, 32767));
  for (int slot = 0; slot < records; ++slot) {
    const size_t at = index.record_offset(slot);
    // A slot is read only when all of it is present, so fewer records than asked for can come
    // back.
    if (at + index.record_size() > s.size()) break;
    indoor_cache_record r;
    r.valid = static_cast<uint8_t>(s[at]);
    r.key = get_text(s, at + 1, 20);
    r.size = static_cast<int32_t>(get(s, at + 21, 4));
    for (size_t i = 0; i < n; ++i) r.blocks.push_back(static_cast<int16_t>(get(s, at + 25 + 2 * i, 2)));
    const size_t e = at + 25 + 2 * n;
    r.default_floor = static_cast<uint8_t>(s[e]);
    r.building_id = get_text(s, e + 1, 11);
    r.floor = static_cast<int16_t>(get(s, e + 12, 2));
    r.store_time = static_cast<int64_t>(get(s, e + 14, 8));
    r.version = static_cast<int16_t>(get(s, e + 22, 2));
    r.reserved = static_cast<int16_t>(get(s, e + 24, 2));
    index.records.push_back(r);
  }
  return index;
}

std::string build_indoor_reply(const std::string& id, int16_t floor, uint8_t status, const std::string& payload,
                               int64_t size) {
  // A size of 0 or more is written as given, so a reply can announce a length that its payload
  // does not have.
  const uint32_t n = static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(payload.size()) : size);
  std::string s;
  // The length is a single byte, so it matches ids of up to 255 bytes.
  s.push_back(static_cast<char>(id.size()));
  s += id;
  // Going through uint16_t keeps the two's complement bits: floor -2 is sent as FF FE.
  s.push_back(static_cast<char>((static_cast<uint16_t>(floor) >> 8) & 0xFF));
  s.push_back(static_cast<char>(static_cast<uint16_t>(floor) & 0xFF));
  s.push_back(static_cast<char>(status));
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((n >> shift) & 0xFF));
  s += payload;
  return s;
}

}  // namespace test_support
