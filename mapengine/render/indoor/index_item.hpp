#pragma once
// One index record of the block disk cache (CacheManager): its slot, whether
// it holds an item, its key, the size of its data and the blocks that hold the
// data, in order. On disk (little-endian), at 20 + slot x record size:
//
//   0   u8              valid flag: 1 item present, 0 free
//   1   char[20]        key, NUL-padded (at most 19 characters)
//   21  i32             data size in bytes
//   25  i16 x blocks    block numbers, -1 where there is no block
//
// Subclasses append their own fields after the block list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IndexItem {
 public:
  static constexpr size_t kKeyField = 20;
  static constexpr size_t kMaxKeyLength = kKeyField - 1;
  static constexpr size_t kBaseSize = 25;

  IndexItem() = default;
  virtual ~IndexItem() = default;
  IndexItem(const IndexItem&) = default;
  IndexItem& operator=(const IndexItem&) = default;

  // Writes the record: kBaseSize + 2 x blocks.size() bytes, then any
  // extension of a subclass.
  virtual void writeIndexToBuffer(uint8_t* out) const;
  // Reads a record of `blocksPerItem` block numbers. False when a field is
  // damaged (a valid flag other than 0 or 1, a key without its NUL, or a
  // subclass field that contradicts the key); the item is then unusable.
  virtual bool readIndexFromBuffer(const uint8_t* in, int blocksPerItem);

  // The integrity check of a record kind that carries one: `seal` stores in
  // the record the check of its fields and of the item's `size` bytes of
  // data; `verify` tells whether record and data still give that check. The
  // base record has no room for a check and accepts any data.
  virtual void seal(const uint8_t* data, size_t size);
  virtual bool verify(const uint8_t* data, size_t size) const;

  std::string keyText() const { return std::string(key); }
  // Sets the key; false (nothing changed) for an empty key or one longer
  // than kMaxKeyLength.
  bool setKey(const std::string& text);

  int16_t slot = -1;
  uint8_t valid = 0;
  char key[kKeyField] = {};
  int32_t dataSize = 0;
  std::vector<int16_t> blocks;  // one entry per block of an item, -1 for none
  // In memory only: record and data passed their check since they were
  // loaded or written, so a look-up that reads no data may trust them.
  bool checked = false;
};
