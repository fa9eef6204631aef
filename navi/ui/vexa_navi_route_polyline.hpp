#pragma once
// A line of the route on the navigation map, typed by what it shows:
//   1..4  a piece of the route with traffic status 1 (free flow), 2 (slow),
//         3 (congested) or 4 (heavily congested)
//   100   the whole route, not coloured by traffic
//   200   the turn arrow
//   other a piece whose status has no look of its own ("no data")
// and the stroke texture of each type from the navigation bundle.
//
// Ownership: shared overlays; the coordinates are copied in.

#include <cstdint>
#include <memory>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "platform/graphics/picture.hpp"

class VexaNaviRoutePolyline : public QVPolyline {
 public:
  static constexpr std::int64_t kWholeRoute = 100;
  static constexpr std::int64_t kTurnArrow = 200;

  // The points of the coordinates, in order (typed 0).
  static std::shared_ptr<VexaNaviRoutePolyline> polylineWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                                        std::uint64_t count);
  std::int64_t polylineType() const { return m_polylineType; }
  void setPolylineType(std::int64_t type) { m_polylineType = type; }

  // "custtexture_green", "_slow", "_bad", "_serious", "custtexture" (100 and
  // 200) or "custtexture_no".
  static std::string textureNameWithPolylineType(std::int64_t type);
  static platform::graphics::picture::ptr textureImageWithPolylineType(std::int64_t type);

  // The points' bounding rect, at least one map point wide and high: the
  // map culls overlays by the area their rect shares with the view, and a
  // piece along a parallel or a meridian has a rect of no height or width.
  QVMapRect boundingMapRect() const override {
    QVMapRect r = boundingRect();
    if (pointCount() == 0) return r;
    if (r.size.width < 1) {
      r.origin.x -= (1 - r.size.width) / 2;
      r.size.width = 1;
    }
    if (r.size.height < 1) {
      r.origin.y -= (1 - r.size.height) / 2;
      r.size.height = 1;
    }
    return r;
  }

 private:
  std::int64_t m_polylineType = 0;
};
