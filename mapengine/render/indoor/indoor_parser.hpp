#pragma once
// The indoor payload parser: one floor (or a few) of one building as the map
// data service sends it and the indoor disk cache keeps it.
//
//   payload      int32 n, then ceil(n / 8) scrambled 8-byte words
//   descrambled  n bytes: an LZMA stream with the classic 13-byte header
//                (5 property bytes, uint64 unpacked size)
//   unpacked     header, building record, floor tables, floors and an
//                optional trailing section (outline and zoom ranges)
//
// All numbers little-endian, records packed. The scrambling is a XOR with a
// 64-bit key that the service and the engine share: it hides the format, it
// protects nothing. The key is a setting of the engine, never logged.
//
// Untrusted bytes: every count and size is checked against what is left
// before anything is read or allocated; the unpacked size is capped at
// 64 MiB and the "unknown size" marker is refused. Pure functions, any
// thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace indoor_parser {

// Largest unpacked payload accepted.
constexpr uint64_t kMaxUnpackedSize = uint64_t{64} << 20;

struct Header {
  int32_t dataVersion = 0;    // low 16 bits: the version kept in the disk index
  int32_t formatVersion = 0;  // 2 or more: zoom ranges and active outlines used
  int32_t floorCount = 0;     // F, floors carried by this payload
  int32_t check = 0;          // C, compared with the value after the extension
  int32_t extensionLength = 0;
};

struct Point {
  int32_t lon = 0;  // offsets from the reference point, 1e-9 degree
  int32_t lat = 0;
};

struct BuildingRecord {  // 185 bytes in the payload
  uint64_t id = 0;
  char nameCn[64 + 1] = {};
  char nameEn[64 + 1] = {};
  int8_t defaultFloor = 0;
  char type[8 + 1] = {};
  uint16_t labelClass = 0, labelSubclass = 0;
  float refLat = 0, refLon = 0;
  float south = 0, west = 0, lonSpan = 0, latSpan = 0;
  int32_t floorCount = 0;     // N
  int32_t reservedCount = 0;  // K
  int32_t parkCount = 0;      // P
};

struct FloorRecord {  // 37 bytes
  char name[8 + 1] = {};
  int8_t number = 0;
  uint16_t fill[2] = {}, line[2] = {}, activeLine[2] = {};
  int32_t regionCount = 0, pubCount = 0, conCount = 0, outlineCount = 0;
};

struct Region {  // 201-byte record, then its points
  char name[128 + 1] = {};
  int64_t id = 0;
  float priority = 0;
  uint8_t height = 0;
  uint16_t labelStyle[2] = {}, areaStyle[2] = {};
  Point label;
  std::vector<Point> points;
  int32_t zoomRange = 0;  // first level in the low 16 bits, last in the high
};

struct Pub {  // shop or facility entry, 96 bytes
  uint64_t id = 0;
  char name[48 + 1] = {};
  float priority = 0;
  uint16_t labelStyle[2] = {};
  Point at;
  int32_t zoomRange = 0;
};
using Con = Pub;

struct Floor {
  FloorRecord record;
  std::vector<std::vector<Point>> outlines;
  std::vector<Region> regions;
  std::vector<Pub> pubs;
  std::vector<Con> cons;
};

struct Building {
  Header header;
  BuildingRecord record;
  std::vector<uint8_t> reserved;  // K * 8 bytes, not interpreted
  std::vector<int32_t> floorNumbers;
  std::vector<int32_t> parkFloors;
  std::vector<std::string> longNames;   // 48-byte entries
  std::vector<std::string> shortNames;  // 8-byte entries
  std::vector<Floor> floors;
  bool hasTrailer = false;
  std::vector<Point> outline;  // none without trailing section
};

// Why a payload was refused.
enum class Error {
  kNone,
  kTruncated,        // a length or count beyond the bytes left
  kBadLength,        // n negative or below the 13-byte LZMA header
  kUnknownSize,      // the LZMA "unknown size" marker
  kTooLarge,         // unpacked size above the cap
  kDecoder,          // the LZMA decoder failed or stopped short
  kNegativeCount,    // a negative count or size in the records
  kNoKey,            // no scrambling key set
};
const char* ToString(Error e);

// Descrambles the payload: n bytes, or none (with the reason) when the
// payload is shorter than 4 + 8 * ceil(n / 8) bytes or n is negative.
std::unique_ptr<std::vector<uint8_t>> decryption(const uint8_t* payload, size_t length, uint64_t key,
                                                 Error* error = nullptr);

// Reads the unpacked records (the stage after LZMA), for tests and fuzzing.
std::unique_ptr<Building> parse_unpacked(const uint8_t* data, size_t length, Error* error = nullptr);

// Descramble, unpack and read; none (with the reason) on any fault.
std::unique_ptr<Building> parse_indoor_building_data(const uint8_t* payload, size_t length, uint64_t key,
                                                     Error* error = nullptr);

// Frees a parsed building; none is accepted.
void release_indoor_building_data(Building* building);

}  // namespace indoor_parser
