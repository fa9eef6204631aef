/*
 * Turns a Reply into message bytes. EncodeReply writes the head, text and picture block, adds one
 * Entry per picture and leaves four bytes at each end, which Reseal fills last with the length and
 * the checksum.
 */
#include "tools/raz_replies/vector_reply_writer.hpp"

#include <zlib.h>

#include "tests/support/raz/cross/le_bytes.hpp"

namespace test_support::cross {

namespace {

std::string Entry(const ReplyPicture& p) {
  // The explicit length keeps the zero byte, which would otherwise end the literal.
  if (p.empty) return std::string("\x02\x00", 2);
  std::string body;
  body.push_back(static_cast<char>((p.extra.empty() ? 0 : 1) | (p.pictureFlag ? 2 : 0)));
  Put16(body, static_cast<uint16_t>(p.roads.size()));
  Put32(body, static_cast<uint32_t>(p.first));
  Put32(body, static_cast<uint32_t>(p.second));
  Put16(body, p.third);
  if (!p.extra.empty()) {
    body.push_back(static_cast<char>(p.extra.size()));
    body += p.extra;
  }
  for (const ReplyRoad& r : p.roads) {
    Put32(body, r.flags | (r.trailing.empty() ? 0u : 0x80000000u));
    // One word holds both switches and the delta count in its low 14 bits: a start with three
    // small deltas gives 0xC003.
    Put16(body, static_cast<uint16_t>((r.hasStart ? 0x8000 : 0) | (r.smallDeltas ? 0x4000 : 0) |
                                      (r.deltas.size() & 0x3FFF)));
    if (r.hasStart) {
      Put16(body, r.x0);
      Put16(body, r.y0);
    }
    for (const auto& [dx, dy] : r.deltas) {
      if (r.smallDeltas) {
        body.push_back(static_cast<char>(static_cast<int8_t>(dx)));
        body.push_back(static_cast<char>(static_cast<int8_t>(dy)));
      } else {
        Put16(body, static_cast<uint16_t>(static_cast<int16_t>(dx)));
        Put16(body, static_cast<uint16_t>(static_cast<int16_t>(dy)));
      }
    }
    if (!r.trailing.empty()) {
      body.push_back(static_cast<char>(r.trailing.size()));
      body += r.trailing;
    }
  }
  std::string entry;
  // The size counts its own two bytes, which is why an empty picture is written as 2.
  Put16(entry, static_cast<uint16_t>(body.size() + 2));
  return entry + body;
}

}  // namespace

ReplyRoad RoadThrough(uint32_t flags, const std::vector<std::pair<int, int>>& points) {
  ReplyRoad road;
  road.flags = flags;
  if (points.empty()) {
    road.hasStart = false;
    return road;
  }
  road.x0 = static_cast<uint16_t>(points[0].first);
  road.y0 = static_cast<uint16_t>(points[0].second);
  for (size_t i = 1; i < points.size(); ++i) {
    // Each delta is relative to the point before, not to the start: (10,20), (13,18) gives start
    // (10,20) and delta (3,-2).
    road.deltas.emplace_back(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
  }
  return road;
}

// The length goes in first because the checksum covers it and everything else but the last four
// bytes. Messages under 8 bytes cannot hold both fields and stay as they are.
void Reseal(std::string& m) {
  if (m.size() < 8) return;
  const auto length = static_cast<uint32_t>(m.size());
  for (int i = 0; i < 4; ++i) m[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i) & 0xFF);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.data()), static_cast<uInt>(m.size() - 4));
  for (int i = 0; i < 4; ++i) m[m.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i) & 0xFF);
}

std::string EncodeReply(const Reply& r) {
  std::string m(4, '\0');
  m.push_back(static_cast<char>(r.version));
  m.push_back(static_cast<char>(r.error));
  m.push_back(static_cast<char>(r.flags | (r.text.empty() ? 0 : 1)));
  m.push_back('\0');
  if (!r.text.empty()) {
    // The count is in UTF-16 units, not bytes.
    Put16(m, static_cast<uint16_t>(r.text.size()));
    for (char16_t c : r.text) Put16(m, static_cast<uint16_t>(c));
  }
  m.push_back(static_cast<char>(r.kept));
  Put16(m, r.width);
  Put16(m, r.height);
  for (const ReplyPicture& p : r.pictures) m += Entry(p);
  m.append(4, '\0');
  Reseal(m);
  return m;
}

}  // namespace test_support::cross
