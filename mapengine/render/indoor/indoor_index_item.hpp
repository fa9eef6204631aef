#pragma once
// The index record of one indoor payload (one floor of one building): the
// base record, then 26 bytes of its own (little-endian):
//
//   0   u8        default-floor flag: 1 when this floor is the building's
//                 default floor
//   1   char[11]  building id, NUL-padded (at most 10 characters)
//   12  i16       floor number
//   14  i64       store time, seconds since 1970
//   22  i16       payload version
//   24  u16       check: CRC-16 (GENIBUS) of the item's data followed by the
//                 record's valid flag, key (20 bytes), data size (i32),
//                 default-floor flag, building id (11 bytes), floor (i16),
//                 store time (i64) and payload version (i16), little-endian,
//                 texts zero-padded after their terminator
//
// The block numbers are left out of the check: widening the records adds
// block entries without touching any item's data, and a block number that
// points elsewhere shows as data that no longer gives the check. Records of
// older writers hold 1 in the check word; their items fail the check and are
// fetched again, as items of a cache that was empty.
//
// Keys: the default floor of a building is keyed by the bare building id,
// every other floor by "<id>_<floor>".

#include <cstdint>
#include <string>

#include "mapengine/render/indoor/index_item.hpp"

class IndoorIndexItem : public IndexItem {
 public:
  static constexpr size_t kExtensionSize = 26;
  static constexpr size_t kBuildingIdField = 11;
  static constexpr size_t kMaxBuildingIdLength = kBuildingIdField - 1;

  void writeIndexToBuffer(uint8_t* out) const override;
  // Also false for a record in use whose key is not the one its building id,
  // floor and default-floor flag give: such a record could answer for a floor
  // it does not hold.
  bool readIndexFromBuffer(const uint8_t* in, int blocksPerItem) override;
  void seal(const uint8_t* data, size_t size) override;
  bool verify(const uint8_t* data, size_t size) const override;
  // The check of the record's fields and `size` bytes of `data`.
  uint16_t check(const uint8_t* data, size_t size) const;

  // Sets the key from the building id, floor and default-floor flag; false
  // (key unchanged) when the building id is empty.
  bool updateIndexKey();
  // Sets the building id; false (nothing changed) for an empty id, one
  // longer than 10 characters or one holding a NUL.
  bool setBuildingId(const std::string& id);
  std::string buildingIdText() const { return std::string(buildingId); }

  // "<id>_<floor>", the key of a floor that is not the default one.
  static std::string FloorKey(const std::string& id, int floor);

  int16_t version = 0;
  int16_t reserved = 1;  // the check word
  int64_t storeTime = 0;
  char buildingId[kBuildingIdField] = {};
  int16_t floor = 0;
  uint8_t defaultFloor = 0;
};
