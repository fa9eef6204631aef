#pragma once

#include <cstdint>

// Route-level side records: incidents, the maneuver icon, segment groups, the
// avoided jam area, the restriction notice and jam points. Each owns its texts
// and arrays (array allocations, UTF-16 texts with a terminating zero after the
// counted units) and releases them in its destructor; copies are deep.

namespace raz {

struct RouteIncident_t {
  RouteIncident_t() = default;
  RouteIncident_t(const RouteIncident_t& other);
  RouteIncident_t& operator=(const RouteIncident_t& other);
  ~RouteIncident_t();
  void Reset();

  float lon = 0;  // degrees
  float lat = 0;
  char16_t* title = nullptr;  // text before the first U+FF1A, or absent
  char16_t* text = nullptr;
  uint8_t kind = 0;
  uint8_t reserved = 0;
  uint8_t textLength = 0;
  uint8_t titleLength = 0;
};

// One road of a maneuver icon: points on the icon's grid as (x, y) byte pairs.
struct ManeuverIconRoad {
  ManeuverIconRoad() = default;
  ManeuverIconRoad(const ManeuverIconRoad&) = delete;
  ManeuverIconRoad& operator=(const ManeuverIconRoad&) = delete;
  ~ManeuverIconRoad();

  // Deep copy of `src`; nothing happens when src is this road, absent, or has
  // no points.
  void clone(const ManeuverIconRoad* src);
  void Reset();

  uint8_t* points = nullptr;  // 2 * pointCount bytes: x0, y0, x1, y1, ...
  uint8_t pointCount = 0;
  uint8_t attribute1 = 0;  // 3 bits, for the icon renderer
  uint8_t attribute2 = 0;  // 5 bits
};

struct ManeuverIcon {
  ManeuverIcon() = default;
  ManeuverIcon(const ManeuverIcon&) = delete;
  ManeuverIcon& operator=(const ManeuverIcon&) = delete;
  ~ManeuverIcon();

  // Deep copy of `src`; nothing happens when src is this icon, absent, or has
  // no roads.
  void clone(const ManeuverIcon* src);
  void Reset();

  ManeuverIconRoad** roads = nullptr;  // owned array of owned roads
  uint8_t roadCount = 0;
};

// A group of consecutive segments listed as one entry for the host.
struct PolymerizationSegment {
  PolymerizationSegment() = default;
  PolymerizationSegment(const PolymerizationSegment& other);
  PolymerizationSegment& operator=(const PolymerizationSegment& other);
  ~PolymerizationSegment();

  uint32_t distance = 0;  // sum of the group's segment lengths (route Init)
  uint16_t toll = 0;      // sum of their toll costs (route Init)
  char16_t* name = nullptr;
  uint16_t firstSegment = 0;
  uint8_t nameLength = 0;
  uint8_t segmentCount = 100;
  uint8_t arrivePass = 0;  // 1 when one of its segments ends at a via point
  uint8_t crucial = 0;
  uint8_t status = 0;
  uint8_t speed = 0;
};

struct AvoidJamArea_t {
  AvoidJamArea_t() = default;
  AvoidJamArea_t(const AvoidJamArea_t& other);
  AvoidJamArea_t& operator=(const AvoidJamArea_t& other);
  ~AvoidJamArea_t();

  float lon = 0;  // degrees
  float lat = 0;
  char16_t* name = nullptr;
  uint16_t value = 0;  // passed on unchanged
  uint8_t nameLength = 0;
  uint8_t valueByte = 0;  // passed on unchanged
  uint8_t reserved = 0;
};

struct RouteRestrictionInfo_t {
  RouteRestrictionInfo_t() = default;
  RouteRestrictionInfo_t(const RouteRestrictionInfo_t&) = delete;
  RouteRestrictionInfo_t& operator=(const RouteRestrictionInfo_t&) = delete;
  ~RouteRestrictionInfo_t();

  // Replaces both texts. Does nothing when a non-zero length comes with an
  // absent text.
  void SetData(const char16_t* title, uint16_t titleLen, const char16_t* text, uint16_t textLen);
  void SetType(int type);
  // Releases both texts and zeroes their lengths.
  void Reset();

  char16_t* title = nullptr;
  char16_t* text = nullptr;
  uint16_t titleLength = 0;
  uint16_t textLength = 0;
  int32_t type = 0;
};

}  // namespace raz

// A jam point of the route (at most 3 per route).
struct tag_JamInfo {
  double lon = 0;  // degrees
  double lat = 0;
  int32_t value = 0;  // one byte of the reply, passed on unchanged
};
