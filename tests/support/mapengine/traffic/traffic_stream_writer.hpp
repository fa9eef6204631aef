#pragma once
// Traffic streams for tests: a nibble writer with the stream's unsigned and
// signed field forms, and an encoder of runs of coloured points into a
// stream, a traffic payload (tag, version, stream) and a host record.
//
//   traffic_test::Element e{4, 4, 8};  // field widths of x, y, deltas
//   e.segments.push_back({10, 20, {{5, 0, 2, 40}, {5, 0, 2, 40}}});
//   traffic_test::Bytes stream = traffic_test::encodeStream({e});

#include <cstdint>
#include <string>
#include <vector>

namespace traffic_test {

using Bytes = std::vector<std::uint8_t>;

class NibbleWriter {
 public:
  void Nibble(unsigned v);
  // Unsigned field of `width` bits: bytes little-endian, each high nibble
  // first; an odd last nibble alone.
  void Unsigned(int width, std::uint32_t value);
  // Signed field: an 8-bit field as a two's complement byte, a 4-bit one as
  // one nibble (0 to 15).
  void Signed(int width, std::int32_t value);
  Bytes Take();

 private:
  Bytes m_bytes;
  bool m_high = true;
};

struct Point {
  std::int32_t dx = 0, dy = 0;
  int state = 1;      // 1 to 5 drawn (status state - 1); 0, 6, 7 skipped
  int width = 40;     // width byte
};
struct Segment {
  std::uint32_t x = 0, y = 0;  // start, pixels at the grid's level
  std::vector<Point> points;
};
struct Element {
  int wx = 8, wy = 8, wd = 8;
  std::vector<Segment> segments;
};

// flags 0x08 (no second field) and the element count, then the elements.
Bytes encodeStream(const std::vector<Element>& elements);
// u8 tag length, tag, i32 version, stream.
Bytes trafficPayload(const std::string& tag, std::int32_t version, const Bytes& stream);
// A kind-4 host record: 4 bytes, u8 name length, name, payload.
Bytes trafficRecord(const std::string& grid, const Bytes& payload);

}  // namespace traffic_test
