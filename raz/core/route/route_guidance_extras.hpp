#pragma once
// Guidance data that the route reply does not carry: the curve points of
// links (for guidance's curve list and its "请注意弯道" prompt) and the slope
// of segments (the slope words of a maneuver). A decoded route has none, and
// the route view answers "no curve, no slope" for it; a tool or test that has
// such data gives it to a route before the route is handed out
// (CRoute::SetGuidanceExtras). After that it is read-only.

#include <cstdint>
#include <vector>

namespace raz {

// A curve point of a link.
struct RouteCurvePoint {
  uint32_t segment = 0;
  uint32_t link = 0;
  double lon = 0;  // degrees
  double lat = 0;
  uint8_t kind = 0;
};

// Slopes of a segment.
enum : uint8_t { kSlopeNone = 0, kSlopeUp = 2, kSlopeDown = 3 };

struct RouteGuidanceExtras {
  // Curve points in route order (CRoute sorts them by segment and link,
  // keeping the given order inside a link).
  std::vector<RouteCurvePoint> curves;
  // Slope per segment index (kSlope...); segments past the end have none.
  std::vector<uint8_t> slopes;
};

}  // namespace raz
