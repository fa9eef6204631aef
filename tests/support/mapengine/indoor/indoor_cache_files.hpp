#pragma once
// Builds and reads the files of the indoor block disk cache and the host's
// indoor data reply, written from their layouts rather than by the cache, so
// a case can write any field, including broken ones.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct indoor_cache_record {
  uint8_t valid = 1;
  std::string key;  // written into 20 bytes; longer keys fill the field
  int32_t size = 0;
  std::vector<int16_t> blocks;  // padded with -1 to the header's block count
  uint8_t default_floor = 0;
  std::string building_id;  // written into 11 bytes
  int16_t floor = 0;
  int64_t store_time = 0;
  int16_t version = 0;
  int16_t reserved = 1;  // the check word; older writers put 1 there
};

// The check word of a record over `data`: CRC-16/GENIBUS of the data, then
// the valid flag, key (20 bytes), size (i32), default-floor flag, building id
// (11 bytes), floor (i16), store time (i64) and version (i16), little-endian.
uint16_t indoor_cache_check(const indoor_cache_record& record, const std::string& data);
// Sets the record's check word for `data`.
void seal_indoor_cache_record(indoor_cache_record& record, const std::string& data);

struct indoor_cache_index {
  int32_t check = 3000;
  int32_t blocks_per_item = 8;
  int32_t used = 0;
  int32_t next = 0;
  int32_t block_size = 5000;
  std::vector<indoor_cache_record> records;  // slot order, from slot 0

  static constexpr size_t kHeaderSize = 20;
  size_t record_size() const { return 25 + 2 * static_cast<size_t>(blocks_per_item) + 26; }
  size_t record_offset(int slot) const { return kHeaderSize + static_cast<size_t>(slot) * record_size(); }
};

// The .ind file bytes.
std::string build_indoor_cache_index(const indoor_cache_index& index);
// Reads back the header and `records` records of an .ind file (as far as the
// bytes go).
indoor_cache_index read_indoor_cache_index(const std::string& bytes, int records);

// An indoor data reply record: L, id, big-endian floor, status, big-endian
// size, payload. `size` defaults to the payload's length.
std::string build_indoor_reply(const std::string& id, int16_t floor, uint8_t status, const std::string& payload,
                               int64_t size = -1);

}  // namespace test_support
