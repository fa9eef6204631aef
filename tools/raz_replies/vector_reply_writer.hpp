#pragma once
// Writes vector junction replies for tests: the 8-byte head, the optional
// UTF-16 text, the picture block, picture entries with their roads (absolute
// start points, 8- or 16-bit deltas, skipped blocks) and the CRC-32 trailer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support::cross {

struct ReplyRoad {
  uint32_t flags = 0;  // bit 26 entering, bit 27 leaving; bit 31 is set when `trailing` is not empty
  bool hasStart = true;
  uint16_t x0 = 0, y0 = 0;
  bool smallDeltas = false;  // 8-bit deltas
  std::vector<std::pair<int, int>> deltas;
  std::string trailing;
};

struct ReplyPicture {
  bool empty = false;  // an entry of 2 bytes
  bool pictureFlag = false;
  int32_t first = 0, second = 0;
  uint16_t third = 0;
  std::string extra;  // an extra block when not empty
  std::vector<ReplyRoad> roads;
};

struct Reply {
  uint8_t version = 1;
  uint8_t error = 0;
  uint8_t flags = 0;  // bit 0 is set when `text` is not empty
  std::u16string text;
  uint8_t kept = 0;
  uint16_t width = 200, height = 200;
  std::vector<ReplyPicture> pictures;
};

// A road through the given points: the first as absolute start, the rest as
// 16-bit deltas.
ReplyRoad RoadThrough(uint32_t flags, const std::vector<std::pair<int, int>>& points);

std::string EncodeReply(const Reply& reply);
// Rewrites the length field and the trailer after a test changed the bytes.
void Reseal(std::string& message);

}  // namespace test_support::cross
