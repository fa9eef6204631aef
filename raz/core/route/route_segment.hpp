#pragma once

#include <cstdint>

#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/link_seg.hpp"
#include "raz/core/route/relaxed_atomic.hpp"
#include "raz/core/route/route_actions.hpp"
#include "raz/core/route/route_side_records.hpp"

namespace raz {

// One segment of a route: from one maneuver to the next, the maneuver at its
// end described by its main and assistant action. The segment owns every
// array and text below (array allocations; texts carry a terminating zero
// after their counted units); a count of zero goes with an absent buffer.
// Copies are deep; the segment times are not copied (the route's Init
// recomputes them).
//
// Link i runs from shape point linkFirstPoints[i] to linkFirstPoints[i + 1];
// the last link to the last shape point.
class CRouteSegment {
 public:
  CRouteSegment() = default;
  CRouteSegment(const CRouteSegment& other);
  CRouteSegment& operator=(const CRouteSegment& other);
  ~CRouteSegment();

  // Releases every owned buffer and returns the segment to its default state.
  void Clear();

  // Index of the shape point after the last point of link `link`
  // (the next link's first point, or the last shape point for the last link).
  // Callers check `link < linkCount` and that the arrays exist.
  uint32_t LinkEndPoint(uint32_t link) const {
    return link + 1 < linkCount ? linkFirstPoints[link + 1] : (pointCount ? pointCount - 1u : 0u);
  }
  // The link's attribute word, 0 when the index names no word.
  uint64_t LinkAttribute(uint32_t link) const {
    if (link >= linkCount || links == nullptr || attributeWords == nullptr) return 0;
    uint16_t idx = links[link].attributeIndex;
    return idx < attributeWordCount ? attributeWords[idx] : 0;
  }

  tag_GeoPoint* previewPoints = nullptr;
  tag_GeoPoint* shapePoints = nullptr;
  uint16_t previewPointCount = 0;
  uint16_t pointCount = 0;
  uint16_t* linkFirstPoints = nullptr;
  CLinkSeg* links = nullptr;
  uint64_t* attributeWords = nullptr;
  uint16_t linkCount = 0;
  uint16_t attributeWordCount = 0;
  uint32_t length = 0;      // metres; after the route's Init the sum of link lengths
  uint32_t tollLength = 0;  // metres
  uint16_t tollCost = 0;
  uint16_t freeFlowTime = 0;  // seconds, 0xFFFF when no speed is known
  uint16_t summaryIndex = 0;
  uint16_t roadNamePoolLength = 0;  // code units, without the terminator
  char16_t* roadNamePool = nullptr;
  char16_t* previewRoadName = nullptr;
  char16_t* tollPathName = nullptr;
  RelaxedAtomic<uint32_t> time{0};  // current sum of link times; follows traffic
  uint32_t initialTime = 0;         // sum of link times when the route's Init ran
  RouteIncident_t* incidents = nullptr;
  char16_t* signpostText = nullptr;
  char16_t* tollGateName = nullptr;
  uint8_t tollGateNameLength = 0;
  uint8_t signpostTextLength = 0;
  uint8_t incidentCount = 0;
  uint8_t junctionFlags = 0;  // bits 0+2: picture of the first kind; 1+3: of the second
  uint8_t tollPathNameLength = 0;
  uint8_t previewRoadNameLength = 0;
  uint8_t mainAction = 0;       // raz::MainAction
  uint8_t assistantAction = 0;  // raz::AssistantAction
  char16_t* specialSectionName = nullptr;
  uint8_t specialSectionNameLength = 0;
  uint8_t specialSectionKind = 0;  // 11 turns the access type to 0 from here on
  uint8_t accessType = 1;          // 1 normal
  uint8_t summaryByte = 0;
  uint8_t endOfRoadFlag = 0;
  ManeuverIcon* maneuverIcon = nullptr;

 private:
  void copyFrom(const CRouteSegment& other);
};

}  // namespace raz
