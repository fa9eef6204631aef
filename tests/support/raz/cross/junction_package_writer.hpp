#pragma once
// Writes offline junction package files (the ".dat" format of the junction
// picture folder) for tests: version 1 with one index block or version 2
// with a range table, entering and leaving road records and the pictures
// back to back in the data area. Offsets and sizes are computed here; tests
// patch the returned bytes to make broken files.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support::cross {

// The stored 16-bit bearing of an angle in radians (counter-clockwise from +x).
uint16_t PackageBearing(double angle);

struct PackageOutRoad {
  int16_t dx = 0;  // leaving point minus the entering road's point
  int16_t dy = 0;
  uint16_t bearing = 0;
  uint8_t formWay = 0;
  uint8_t carried = 0;
  std::string arrow;  // picture bytes; empty gives offset 0 and length 0
};

struct PackageInRoad {
  uint32_t x = 0;
  uint32_t y = 0;
  uint16_t bearing = 0;
  uint8_t formWay = 0;
  std::string back;
  std::vector<PackageOutRoad> outs;
};

struct PackageRange {
  uint32_t minX = 0, minY = 0, maxX = 0xFFFFFFFFu, maxY = 0xFFFFFFFFu;
  std::vector<PackageInRoad> roads;
};

struct Package {
  uint8_t version = 2;  // 0 or 1: one block (the first range's roads)
  uint8_t style = 0;
  uint16_t edition = 1;
  uint32_t stamp = 0;
  uint32_t minX = 0, minY = 0, maxX = 0xFFFFFFFFu, maxY = 0xFFFFFFFFu;
  std::vector<PackageRange> ranges;
};

std::string EncodePackage(const Package& package);

// Byte offset of the range table entry i (version 2) and of the first index block.
inline size_t RangeEntryOffset(size_t i) { return 40 + 24 * i; }

}  // namespace test_support::cross
