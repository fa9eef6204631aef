/*
 * Extends the base cache record with the building fields and a CRC over data and fields. When a
 * record is built, the building fields come first, then updateIndexKey derives the key from them,
 * and seal comes last, since the check covers all of these. Reading takes the base part, then the
 * extension, then tests that key and building fields agree; verify needs the item's data and is a
 * separate step.
 */
#include "mapengine/render/indoor/indoor_index_item.hpp"

#include <cstring>
#include <vector>

#include "mapengine/data/store/crc16.hpp"
#include "mapengine/data/store/le_bytes.hpp"

using namespace vmap_store;

namespace {

void PutU64(uint8_t* p, uint64_t v) {
  put_u32(p, static_cast<uint32_t>(v));
  put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t GetU64(const uint8_t* p) { return get_u32(p) | (static_cast<uint64_t>(get_u32(p + 4)) << 32); }

// Copies a text up to its terminator and zeroes the rest of the field.
void PutText(uint8_t* out, const char* text, size_t field) {
  const size_t n = strnlen(text, field);
  std::memcpy(out, text, n);
  std::memset(out + n, 0, field - n);
}

// Bytes of the record fields the check covers.
constexpr size_t kCheckedFields = 1 + IndexItem::kKeyField + 4 + 1 + IndoorIndexItem::kBuildingIdField + 2 + 8 + 2;

}  // namespace

uint16_t IndoorIndexItem::check(const uint8_t* data, size_t size) const {
  // The data and the 49 field bytes are joined in one buffer because the CRC is taken in a single
  // call.
  std::vector<uint8_t> bytes(size + kCheckedFields);
  if (size > 0) std::memcpy(bytes.data(), data, size);
  uint8_t* p = bytes.data() + size;
  // The valid flag is covered too, so it must have its final value before seal; a record sealed
  // with 0 and written with 1 would fail verify.
  p[0] = valid;
  PutText(p + 1, key, kKeyField);
  p += 1 + kKeyField;
  put_u32(p, static_cast<uint32_t>(dataSize));
  p[4] = defaultFloor;
  PutText(p + 5, buildingId, kBuildingIdField);
  p += 5 + kBuildingIdField;
  put_u16(p, static_cast<uint16_t>(floor));
  PutU64(p + 2, static_cast<uint64_t>(storeTime));
  put_u16(p + 10, static_cast<uint16_t>(version));
  return vmap_crc16(bytes.data(), bytes.size());
}

// The check word itself is outside the covered bytes, so storing it here does not alter the value
// that verify computes.
void IndoorIndexItem::seal(const uint8_t* data, size_t size) { reserved = static_cast<int16_t>(check(data, size)); }

bool IndoorIndexItem::verify(const uint8_t* data, size_t size) const {
  return static_cast<uint16_t>(reserved) == check(data, size);
}

void IndoorIndexItem::writeIndexToBuffer(uint8_t* out) const {
  IndexItem::writeIndexToBuffer(out);
  uint8_t* e = out + kBaseSize + 2 * blocks.size();
  e[0] = defaultFloor;
  std::memcpy(e + 1, buildingId, kBuildingIdField);
  put_u16(e + 12, static_cast<uint16_t>(floor));
  PutU64(e + 14, static_cast<uint64_t>(storeTime));
  put_u16(e + 22, static_cast<uint16_t>(version));
  put_u16(e + 24, static_cast<uint16_t>(reserved));
}

bool IndoorIndexItem::readIndexFromBuffer(const uint8_t* in, int blocksPerItem) {
  const bool base_ok = IndexItem::readIndexFromBuffer(in, blocksPerItem);
  const uint8_t* e = in + kBaseSize + 2 * blocks.size();
  defaultFloor = e[0];
  std::memcpy(buildingId, e + 1, kBuildingIdField);
  floor = get_i16(e + 12);
  storeTime = static_cast<int64_t>(GetU64(e + 14));
  version = get_i16(e + 22);
  reserved = get_i16(e + 24);
  if (!base_ok) return false;
  if (valid == 0) return true;  // a free record: its other fields mean nothing
  if (defaultFloor > 1 || std::memchr(buildingId, '\0', kBuildingIdField) == nullptr || buildingId[0] == '\0') {
    return false;
  }
  const size_t n = std::strlen(buildingId);
  std::memset(buildingId + n, 0, kBuildingIdField - n);
  // An id of B1 with floor -2 must carry the key B1_-2, or just B1 when the default flag is 1.
  const std::string expected = defaultFloor != 0 ? buildingIdText() : FloorKey(buildingIdText(), floor);
  return keyText() == expected;
}

bool IndoorIndexItem::updateIndexKey() {
  if (buildingId[0] == '\0') return false;
  // The longest floor key, a 10-character id with floor -32768, has 17 characters and fits the 19
  // that setKey accepts.
  return setKey(defaultFloor != 0 ? buildingIdText() : FloorKey(buildingIdText(), floor));
}

bool IndoorIndexItem::setBuildingId(const std::string& id) {
  if (id.empty() || id.size() > kMaxBuildingIdLength || id.find('\0') != std::string::npos) return false;
  std::memset(buildingId, 0, kBuildingIdField);
  std::memcpy(buildingId, id.data(), id.size());
  return true;
}

std::string IndoorIndexItem::FloorKey(const std::string& id, int floor) { return id + "_" + std::to_string(floor); }
