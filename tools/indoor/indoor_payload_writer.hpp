#pragma once
// Writes indoor payloads as the map data service sends them, from a plain
// description of a building and its floors: the records (little-endian,
// packed), LZMA-alone compression with liblzma, then the XOR scrambling of
// every 8-byte word with the shared key. Independent of the engine's parser,
// so tests check one against the other. Also writes the indoor data reply
// that frames a payload for the engine (put-data kind 10).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace indoor_writer {

// The key the tests, the sample service and the example share. The real
// service's key is a setting of the host; this one only hides the format.
constexpr uint64_t kTestKey = 0x5EC0DE1A7E51D00Bull;

struct Pt {
  int32_t lon = 0, lat = 0;  // offsets from the reference point, 1e-9 degree
};

struct Region {
  std::string name;  // at most 127 bytes kept
  int64_t id = 0;
  float priority = 0;
  uint8_t height = 0;
  uint16_t labelClass = 0, labelSubclass = 0;
  uint16_t areaClass = 0, areaSubclass = 0;
  Pt label;
  std::vector<Pt> points;  // the ring, last point repeating the first
  int16_t minZoom = 0, maxZoom = 0;
};

struct Entry {  // shop or facility
  uint64_t id = 0;
  std::string name;  // at most 47 bytes kept
  float priority = 0;
  uint16_t labelClass = 0, labelSubclass = 0;
  Pt at;
  int16_t minZoom = 0, maxZoom = 0;
};

struct Floor {
  std::string name;  // at most 7 bytes kept
  int8_t number = 0;
  uint16_t fill[2] = {}, line[2] = {}, activeLine[2] = {};
  std::vector<std::vector<Pt>> outlines;
  std::vector<Region> regions;
  std::vector<Entry> shops, facilities;
};

struct Building {
  int32_t dataVersion = 1;
  int32_t formatVersion = 2;
  int32_t check = 7;
  std::vector<uint8_t> extension;
  uint64_t id = 0;
  std::string nameCn, nameEn;
  int8_t defaultFloor = 1;
  std::string type;
  uint16_t labelClass = 0, labelSubclass = 0;
  float refLat = 0, refLon = 0;
  float south = 0, west = 0, lonSpan = 0, latSpan = 0;
  std::vector<int32_t> floorNumbers;
  std::vector<std::string> longNames, shortNames;  // one per floor number
  std::vector<int32_t> parkFloors;
  int32_t reservedCount = 0;
  std::vector<Floor> floors;  // the floors this payload carries
  // The trailing section: the outline and every label's zoom range. Without
  // it the value after the extension equals the check value.
  bool trailer = true;
  std::vector<Pt> outline;
};

// The unpacked records.
std::vector<uint8_t> Records(const Building& b);
// LZMA-alone (13-byte header) of `data`; empty on an encoder failure.
std::vector<uint8_t> LzmaAlone(const std::vector<uint8_t>& data);
// int32 n, then the n bytes scrambled in ceil(n / 8) words.
std::vector<uint8_t> Scramble(const std::vector<uint8_t>& plain, uint64_t key);
// All three: the payload as sent.
std::vector<uint8_t> Payload(const Building& b, uint64_t key = kTestKey);

// The indoor data reply for the engine: L, id, big-endian floor, status,
// big-endian size, payload.
std::vector<uint8_t> Reply(const std::string& id, int16_t floor, uint8_t status, const std::vector<uint8_t>& payload);

// Base-36 text of a 64-bit id, as the engine names buildings.
std::string Base36(uint64_t id);

}  // namespace indoor_writer
