#pragma once
// Two camera records of the map view:
// - QVMapStatus, the public camera value a host reads and sets (centre,
//   zoom, rotation, tilt and the screen anchor that the centre goes under);
// - MapStatus, what the map view saves of itself before its engine is
//   rebuilt and puts back after (camera and settings).
//
// Ownership: plain values, copied.

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/ui/geometry.hpp"

class QVMapStatus {
 public:
  QVMapStatus() = default;
  QVMapStatus(CLLocationCoordinate2D centre, double zoom, double rotation, double camera, platform::ui::point anchor)
      : centerCoordinate(centre), zoomLevel(zoom), rotationDegree(rotation), cameraDegree(camera),
        screenAnchor(anchor) {}
  static QVMapStatus statusWithCenterCoordinate(CLLocationCoordinate2D centre, double zoom, double rotation,
                                                double camera, platform::ui::point anchor) {
    return QVMapStatus(centre, zoom, rotation, camera, anchor);
  }

  CLLocationCoordinate2D centerCoordinate{39.915085, 116.3683244};
  double zoomLevel = 0;
  double rotationDegree = 0;
  double cameraDegree = 0;
  platform::ui::point screenAnchor{0.5, 0.5};
};

struct MapStatus {
  long long mapType = 0;
  bool showTraffic = false;
  double zoom = 0;
  CLLocationCoordinate2D centerCoordinate;
  double rotateDegree = 0;
  double cameraDegree = 0;
  bool real3DModelsDisabled = false;
  bool showsBuildings = false;
};
