#pragma once

#include <cstdint>

namespace raz {

// The 64-bit link attribute word, shared by consecutive links of a segment
// with equal attributes (bit 0 least significant):
//   0-1 link type, 2-5 form of way, 6-9 road class, 10-13 kept as delivered,
//   14-19 road-name length, 20-31 road-name offset into the segment's pool,
//   32-47 city code low 16 bits, 48-50 ownership, 52-55 city code bits 16-19.

enum LinkType : uint8_t { LinkType_Tunnel = 2 };
enum Formway : uint8_t {};
enum RoadClass : uint8_t {};

namespace link_attr {

inline constexpr uint32_t Type(uint64_t w) { return uint32_t(w & 0x3); }
inline constexpr uint32_t FormWay(uint64_t w) { return uint32_t((w >> 2) & 0xF); }
inline constexpr uint32_t RoadClassOf(uint64_t w) { return uint32_t((w >> 6) & 0xF); }
inline constexpr uint32_t Reserved(uint64_t w) { return uint32_t((w >> 10) & 0xF); }
inline constexpr uint32_t NameLength(uint64_t w) { return uint32_t((w >> 14) & 0x3F); }
inline constexpr uint32_t NameOffset(uint64_t w) { return uint32_t((w >> 20) & 0xFFF); }
inline constexpr uint32_t CityCode(uint64_t w) {
  return uint32_t(((w >> 52) & 0xF) << 16) | uint32_t((w >> 32) & 0xFFFF);
}
inline constexpr uint32_t Ownership(uint64_t w) { return uint32_t((w >> 48) & 0x7); }

// Fields of one attribute word, for whoever writes words (the reply decoder,
// the test route builder). Values wider than their bits are cut to them.
struct Fields {
  uint32_t type = 0;
  uint32_t formWay = 0;
  uint32_t roadClass = 0;
  uint32_t reserved = 0;
  uint32_t nameLength = 0;
  uint32_t nameOffset = 0;
  uint32_t cityCode = 0;
  uint32_t ownership = 0;
};

inline constexpr uint64_t Make(const Fields& f) {
  return uint64_t(f.type & 0x3) | uint64_t(f.formWay & 0xF) << 2 | uint64_t(f.roadClass & 0xF) << 6 |
         uint64_t(f.reserved & 0xF) << 10 | uint64_t(f.nameLength & 0x3F) << 14 |
         uint64_t(f.nameOffset & 0xFFF) << 20 | uint64_t(f.cityCode & 0xFFFF) << 32 |
         uint64_t(f.ownership & 0x7) << 48 | uint64_t((f.cityCode >> 16) & 0xF) << 52;
}

}  // namespace link_attr
}  // namespace raz
