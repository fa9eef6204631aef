#pragma once
// The maneuver icon renderer: draws a segment's maneuver icon (the few roads
// of the junction at its end, on a 256 x 256 grid) into a canvas of the
// host's size in three colours and hands it out as a 32-bit top-down BMP.
// Junctions are drawn from the icon's roads with the route arrow along the
// entering and leaving roads; U-turns from a fixed figure; roundabouts from
// the icon's roads when they allow it, else from a fixed figure.
//
// Threads: no lock of its own; the facade serialises every call.

#include <cstdint>
#include <vector>

#include "raz/baselib/mvector.hpp"
#include "raz/cross/raster/gtl_canvas.hpp"
#include "raz/cross/raster/gtl_types.hpp"
#include "raz/maneuver/imaneuver_render.hpp"

namespace raz {

class JunctionRenderer final : public IManeuverRender {
 public:
  // The largest canvas side drawn; larger sizes give no picture.
  static constexpr int kMaxSide = 2048;
  static constexpr int kHeaderSize = 54;

  JunctionRenderer();

  void SetManeuverConfig(int width, int height, int background, int road, int arrow) override;
  unsigned char* GetManeuverIcon(const raz::ManeuverIcon* icon, int iconType, int mainAction, int cityGroup,
                                 int& size) override;

  // A grid point of the icon mapped to canvas pixels (the icon square of
  // side min(width, height) centred in the canvas).
  TPNTNEW<float> MapPoint(int gx, int gy) const;
  // How many times an icon was drawn (cached pictures are not counted).
  int RenderCount() const { return m_renders; }

 private:
  using Points = LIB_NAME_SPACE::mVector<TPNTNEW<float> >;

  bool Render(const raz::ManeuverIcon& icon, int mainAction);
  bool DrawJunction(const raz::ManeuverIcon& icon);
  bool DrawIconRoundabout(const raz::ManeuverIcon& icon);
  void DrawFixedRoundabout(int variant);
  void DrawUTurn();
  // The swept-back arrow head on a to b (b the tip), added to the filler;
  // returns the head's base (b itself when a equals b).
  TPNT<int> ArrowHead(TPNT<int> a, TPNT<int> b);
  void Mirror();
  // The icon's content with the drawing inputs, to tell a new icon from the
  // last one whatever its address.
  static std::vector<uint8_t> Key(const raz::ManeuverIcon& icon, int mainAction, int cityGroup);

  uint32_t m_background = 0;
  uint32_t m_road = 0;
  uint32_t m_arrow = 0;
  float m_arrowWidth = 0;
  float m_roadWidth = 0;
  float m_headLength = 0;
  float m_headHalfWidth = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_size = 0;
  int32_t m_margin = 0;
  std::vector<unsigned char> m_bmp;
  bool m_reRender = true;
  bool m_lastOk = false;
  bool m_sizeOk = false;
  std::vector<uint8_t> m_lastIcon;
  GTL::TVGL<GTL::CCLR::C888> m_canvas;
  GTL::TScanLine<GTL::CGTL> m_filler;
  Points m_arrowPath;
  Points m_junctionPoints;
  float m_scale = 0;
  int m_renders = 0;
};

}  // namespace raz
