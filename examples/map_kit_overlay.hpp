#pragma once
// The map example's overlay: a real street and a real park (or water) area
// of the San Francisco tiles, drawn over the map through the renderer host's
// drawing kit at render stage 5 (above everything): the street as a
// round-joined, arrow-capped line, a dashed copy of it beside it and the area
// filled translucent with an outline. The points are the tiles' own, in
// level-20 pixels, projected by the engine every frame.

#include <string>
#include <vector>

#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace map_example {

struct GeoPoint {
  double x = 0;  // level-20 pixels
  double y = 0;
};

struct KitOverlay {
  std::string streetName;
  std::vector<GeoPoint> street;
  std::string areaKind;
  std::vector<GeoPoint> area;
  bool empty() const { return street.size() < 2 || area.size() < 3; }
};

// The longest named main street (one that bends preferred) and the largest
// park or water ring (half of its points or more in view) of the tiles
// within `halfWidth` x `halfHeight` level-20 pixels of the centre.
KitOverlay pick_kit_overlay(const std::vector<mvt_convert::SourceTile>& sources, int cx, int cy, double halfWidth,
                            double halfHeight);

// Draws the overlay at render stage 5.
class KitOverlayDrawer : public QVES1RenderDelegate {
 public:
  explicit KitOverlayDrawer(KitOverlay overlay) : m_overlay(std::move(overlay)) {}
  void render(QVES1Render* host, int stage) override;
  int framesDrawn() const { return m_frames; }

 private:
  KitOverlay m_overlay;
  std::vector<QVGLPoint> m_points;  // reused every frame
  int m_frames = 0;
};

}  // namespace map_example
