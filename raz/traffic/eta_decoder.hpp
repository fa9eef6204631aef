#pragma once
// Decoder of the traffic service's answer to a traffic update request: per
// path an ETA, the congestion and restriction areas a better route would
// avoid, one travel time and one traffic status per link, and incidents.
//
// Wire format (little-endian; coordinates uint32 in 1/3,600,000 degree; road
// names UTF-16 code units without terminator):
//
//   header   L:u24 version:u8(=1) result:u8(1,2 = no data) N:u8 flags:u8
//   path     kind:u8, then for kinds other than 4 and 5:
//            eta:u16 (x10 s) M:u16 A:u8 area[A] [S:u8 if M>0] link[M] [incidents]
//   area     C:u8 [lon:u32 lat:u32 v1:u16 v2:u8 n:u8 name[n]   when C != 0]
//            [R:u8 v1:u16 v2:u8 m:u8 name[m] lon:u32 lat:u32   when (C+1)%256 < A and R != 0]
//   link     time:u16 (bit 15: x10 s) status:u8 (low 3 bits) extra[S]
//   incidents K:u8 E:u8, K x (lon:u32 lat:u32 type:u8 k:u8 name[k]
//            [two u32 when flag bit 1] extra[E]); present when flag bit 0
//
// Every read is bounded by the smaller of the declared length L and the
// bytes received; a record that would run past it fails the decode. The
// area fields must fit inside the A bytes of their block, and reading goes
// on at the block's end whatever the fields used of it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ETATrafficUpdate {

struct AvoidCongestionArea {
  int32_t present = 0;
  uint8_t value2 = 0;  // the area's 8-bit value
  uint8_t nameLength = 0;
  uint16_t value1 = 0;  // the area's 16-bit value
  std::u16string name;  // c_str() is the zero-terminated name
  float lon = 0;        // degrees
  float lat = 0;

  void SetRoadName(const char16_t* text, uint8_t count);
};

struct AvoidRestrictionArea {
  int32_t present = 0;
  uint16_t value1 = 0;
  uint8_t value2 = 0;
  uint8_t nameLength = 0;
  std::u16string name;
  float lon = 0;
  float lat = 0;

  void SetRoadName(const char16_t* text, uint8_t count);
};

struct ETALink {
  uint32_t time = 0;  // seconds
  uint8_t status = 0;  // 0 no data, 1 smooth, 2 slow, 3 jammed, 4 heavily jammed
};

struct ETAIncident {
  float lon = 0;
  float lat = 0;
  std::u16string name;
  uint32_t extra1 = 0;
  uint32_t extra2 = 0;
  uint8_t type = 0;
  uint8_t nameLength = 0;
};

class ETAPath {
 public:
  uint8_t kind = 0;
  uint16_t linkCount = 0;
  uint16_t incidentCount = 0;
  uint32_t eta = 0;  // seconds
  AvoidCongestionArea congestion;
  AvoidRestrictionArea restriction;

  ETALink* GetLink(unsigned short index) const;
  int SetLink(ETALink* link, unsigned short index);  // takes ownership on 1
  ETAIncident* GetIncident(unsigned short index) const;
  int SetIncident(ETAIncident* incident, unsigned short index);
  // Make room for linkCount / incidentCount entries, all empty: 1, or 0 when
  // the room exists already.
  int OccupyLinkSpace();
  int OccupyIncidentSpace();

 private:
  std::vector<std::unique_ptr<ETALink>> m_links;
  std::vector<std::unique_ptr<ETAIncident>> m_incidents;
  bool m_linkSpace = false;
  bool m_incidentSpace = false;
};

class ETADecoder10 {
 public:
  ETADecoder10() = default;
  ~ETADecoder10() { Reset(); }
  ETADecoder10(const ETADecoder10&) = delete;
  ETADecoder10& operator=(const ETADecoder10&) = delete;

  // 1 on success, 0 on failure; after a failure the paths completed before it
  // stay until Reset. A decoder that still holds paths refuses a new decode.
  int Decode(const unsigned char* data, unsigned length);
  ETAPath* GetPath(unsigned short index) const;
  int SetPath(ETAPath* path, unsigned short index);
  int OccupyPathSpace();
  void Reset();
  void Dump() const {}

  uint32_t DeclaredLength() const { return m_length; }
  uint8_t Version() const { return m_version; }
  uint8_t Result() const { return m_result; }
  uint16_t PathCount() const { return m_pathCount; }

 private:
  uint32_t m_length = 0;
  uint8_t m_version = 0;
  uint8_t m_result = 0;
  uint16_t m_pathCount = 0;
  std::vector<std::unique_ptr<ETAPath>> m_paths;
  bool m_pathSpace = false;
};

}  // namespace ETATrafficUpdate
