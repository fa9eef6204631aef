#pragma once
// Writes the walking route service's binary reply from a wire-level model,
// so tests, fuzz seeds and benchmarks get real replies without hand-made
// bytes. Every optional field of the format can be written, the skipped
// ones too (filled with junk the decoder must step over), and chosen fields
// can be broken.
//
//   using namespace vudo_writer;
//   WalkReply reply;                       // version 26, preview + detail
//   NameRef road = reply.name(u"中关村大街");
//   reply.table.push_back({.length = 120, .name = road, .first = {26818560, 9192960}});
//   reply.paths.push_back(WalkPath{}.ref({.table = 0}));
//   reply.details.push_back(WalkDetail{}.group(WalkGroup{}.link(WalkLink{}.step(400, 0))));
//   std::vector<uint8_t> bytes = encode_walk_reply(reply);
//
// Coordinates are in reply units (1/230,400 degree). Lengths are written as
// given (a 16-bit code: bit 15 set means x 32 metres).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vudo_writer {

struct NameRef {
  uint8_t length = 0;  // 0: no name, no offset written
  uint16_t offset = 0;
};

struct WalkPoint {
  uint32_t x = 0, y = 0;  // reply units
};

struct TableEntry {
  uint16_t length = 0;   // length code
  uint16_t length2 = 0;  // second length code
  NameRef name;
  WalkPoint first;
  uint8_t shift = 0;                                  // with preview points
  std::vector<std::pair<uint16_t, uint16_t>> steps;   // unsigned deltas (before the shift)
  uint8_t extra = 0;                                  // count of the skipped extra list
};

struct ChildPoint {
  WalkPoint at;
  NameRef id, name, parentId;  // id lengths 1-128 count; others write no offset
  uint8_t typeCode = 0;        // stored rotated by the decoder
  uint8_t floor = 0;
};

struct SegRef {
  uint8_t main = 0, assist = 0;
  uint8_t walkType = 0;  // 0-31
  bool indoor = false;
  int8_t floor = 0;
  uint16_t table = 0;
};

struct WalkPath {
  uint8_t strategy = 0;  // bits 4-6 strategy, 0-3 group, 7 best path
  int rejoin = 0;        // g; own count f is refs.size() unless `ownCount` says
  std::optional<int> ownCount;
  uint8_t startDirection = 0;
  WalkPoint start, end;
  NameRef startId, startName, endId, endName;
  std::vector<ChildPoint> startChildren, endChildren;
  std::vector<SegRef> refs;

  WalkPath& ref(SegRef r) {
    refs.push_back(r);
    return *this;
  }
};

struct LinkPoi {
  uint8_t kind = 0;
  uint16_t nameOffset = 0;
  float lon = 0, lat = 0;
  uint32_t value = 0;
  uint8_t b1 = 0, b2 = 0;
  float f = 0;
  uint64_t v8a = 0, v8b = 0;
};

struct WalkLink {
  std::optional<uint32_t> laneA, laneB;
  uint8_t skippedLanes = 0;  // b bit 2: a count and 2 bytes each
  bool service = false, io = false, light = false;
  std::optional<std::pair<int16_t, int16_t>> marked;
  uint8_t markedKind = 0;
  std::vector<LinkPoi> pois;  // version 23 and above
  bool newPoint = false;      // bit 15: the link starts with a new point
  bool byteSteps = false;     // bit 14: signed byte deltas
  std::vector<std::pair<int, int>> steps;  // signed deltas in reply units

  WalkLink& step(int dx, int dy) {
    steps.emplace_back(dx, dy);
    return *this;
  }
};

struct WalkGroup {
  uint32_t attribute = 0;  // the wire value A
  std::vector<WalkLink> links;

  WalkGroup& link(WalkLink l) {
    links.push_back(std::move(l));
    return *this;
  }
  // A from its fields: road class, form of way, link type, flags, name.
  static uint32_t Attribute(int roadClass, int formWay, int linkType, int flags, int nameLength, int nameOffset);
};

struct WalkDetail {
  uint16_t segment = 0;
  uint8_t path = 0;
  bool full = true;  // detail flag bit 2; otherwise a copy
  std::optional<std::u16string> pool;  // flag bit 1
  std::vector<WalkGroup> groups;
  std::optional<std::vector<uint8_t>> counted;  // flag bit 4
  std::optional<uint8_t> trailingList;          // flag bit 5: x, then (x & 15) x 2 bytes
  int lengthDelta = 0;                          // breaks the block length

  WalkDetail& group(WalkGroup g) {
    groups.push_back(std::move(g));
    return *this;
  }
};

struct WalkReply {
  uint8_t version = 26;
  uint8_t error = 0;
  uint16_t headerValue = 0x1234;
  bool preview = true, detail = true, compressed = false;
  uint8_t headerBits = 0;  // bits 4 and 5
  // Preview flags.
  bool tablePoints = true;
  bool extraList = false;
  bool startEnd = true;
  bool refExtraByte = false;
  std::u16string endName;
  std::u16string pool;
  std::vector<TableEntry> table;
  std::vector<WalkPath> paths;
  std::vector<WalkDetail> details;
  // Breakages.
  int previewLengthDelta = 0;
  int lengthFieldDelta = 0;   // the envelope's L
  bool badCheck = false;      // version 24 and above
  std::optional<int> pathCountOverride;
  std::optional<int> tableCountOverride;

  // Appends `text` to the pool and refers to it.
  NameRef name(const std::u16string& text);
};

std::vector<uint8_t> encode_walk_reply(const WalkReply& reply);

// A walking reply of `segments` segments of `links` links each with
// `steps` shape steps per link, every option written, on one path (and
// `extraPaths` more that rejoin path 0 halfway). About `stepMetres` per step.
WalkReply make_walk_reply(int segments, int links, int steps, int extraPaths = 0, int stepMetres = 4);

// The low 16 bits of the complemented CRC-32, written independently of the
// decoder (through zlib).
uint16_t walk_check_value(const uint8_t* bytes, size_t length);

}  // namespace vudo_writer
