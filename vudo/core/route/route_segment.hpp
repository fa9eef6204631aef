#pragma once
// The parts of a walking route: a segment runs from one manoeuvre to the
// next and holds its shape, its links and their attribute words. Every array
// is owned by value, so copies are deep.
//
// Link i runs from shape point linkFirstPoints[i] to linkFirstPoints[i + 1]
// (the last link to the segment's last shape point).

#include <cstdint>
#include <vector>

#include "raz/baselib/geo_point.hpp"

namespace vudo {

// A point of interest along a link (the marked-POI pool reads them).
struct tag_LinkPoi {
  uint8_t kind = 0;
  uint16_t nameOffset = 0;  // into the segment's name pool
  float lon = 0;            // degrees
  float lat = 0;
  uint32_t value = 0;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  float fvalue = 0;
  uint64_t value8a = 0;
  uint64_t value8b = 0;
};

class CLinkSeg {
 public:
  static constexpr uint32_t kNoLane = 0xFFFFFFFFu;

  // Frees what the link owns and returns it to its default state.
  void clear() { *this = CLinkSeg(); }

  uint16_t attributeIndex = 0;  // which attribute word of the segment applies
  uint8_t serviceFlag = 0;
  uint8_t ioFlag = 0;  // the fork mark guidance reads
  uint8_t trafficLight = 0;
  uint8_t forkFlag = 0;  // never set by a reply
  uint32_t laneA = kNoLane;
  uint32_t laneB = kNoLane;
  bool hasMarkedPoint = false;
  uint8_t markedKind = 0;
  tag_GeoPoint markedPoint;
  int length = 0;  // metres, from the shape (DataUpdate)
  std::vector<tag_LinkPoi> pois;
};

// Fields of an attribute word.
struct LinkAttribute {
  static int LinkType(uint32_t w) { return w & 0x3; }
  static int FormWay(uint32_t w) { return (w >> 2) & 0xF; }
  static int RoadClass(uint32_t w) { return (w >> 6) & 0xF; }
  static int Flags(uint32_t w) { return (w >> 10) & 0xF; }
  static int NameLength(uint32_t w) { return (w >> 14) & 0x3F; }
  static int NameOffset(uint32_t w) { return (w >> 20) & 0xFFF; }
  static uint32_t Make(int linkType, int formWay, int roadClass, int flags, int nameLength, int nameOffset) {
    return uint32_t(linkType & 3) | uint32_t(formWay & 0xF) << 2 | uint32_t(roadClass & 0xF) << 6 |
           uint32_t(flags & 0xF) << 10 | uint32_t(nameLength & 0x3F) << 14 | uint32_t(nameOffset & 0xFFF) << 20;
  }
};

class CRouteSegment {
 public:
  static constexpr uint16_t kUnknownMinutes = 0xFFFF;

  void Clear() { *this = CRouteSegment(); }

  uint16_t PreviewPointCount() const { return static_cast<uint16_t>(previewPoints.size()); }
  uint16_t PointCount() const { return static_cast<uint16_t>(shapePoints.size()); }
  uint16_t LinkCount() const { return static_cast<uint16_t>(links.size()); }
  uint16_t AttributeCount() const { return static_cast<uint16_t>(attributeWords.size()); }
  // The shape point after the last point of `link`.
  uint32_t LinkEndPoint(uint32_t link) const {
    if (link + 1 < links.size() && link + 1 < linkFirstPoints.size()) return linkFirstPoints[link + 1];
    return shapePoints.empty() ? 0u : static_cast<uint32_t>(shapePoints.size() - 1);
  }
  // The attribute word of a link, 0 when its index names none.
  uint32_t LinkAttributeWord(uint32_t link) const {
    if (link >= links.size()) return 0;
    const uint16_t i = links[link].attributeIndex;
    return i < attributeWords.size() ? attributeWords[i] : 0;
  }
  // The name of an attribute word inside the name pool, or null (length 0)
  // when the word names nothing inside it.
  const char16_t* AttributeName(uint32_t word, int& length) const;
  // The name of a link's point of interest: up to the end of the pool.
  const char16_t* PoiName(const tag_LinkPoi& poi, int& length) const;

  std::vector<tag_GeoPoint> previewPoints;
  std::vector<tag_GeoPoint> shapePoints;
  std::vector<uint16_t> linkFirstPoints;
  std::vector<CLinkSeg> links;
  std::vector<uint32_t> attributeWords;
  int length = 0;  // metres
  int length2 = 0;
  uint16_t toll = 0;
  uint8_t mainAction = 0;       // vudo::MainAction
  uint8_t assistantAction = 0;  // vudo::AssistantAction
  uint16_t walkMinutes = kUnknownMinutes;
  uint16_t tableIndex = 0;
  std::vector<char16_t> namePool;
  std::vector<char16_t> roadName;  // at most 255 units
  uint8_t trafficLocCount = 0;
  int time = 0;  // seconds
  int floor = 0;
  uint8_t walkType = 0;  // 0-31
  uint8_t indoor = 0;
};

}  // namespace vudo
