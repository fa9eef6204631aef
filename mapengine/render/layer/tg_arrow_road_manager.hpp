#pragma once
// Direction arrows of one-way roads. Each frame that prepares arrows, the
// wide-line drawables hand the manager the visible stretches of their
// one-way roads as paths; the manager draws one textured arrow quad per
// path segment, 10 window pixels wide, the arrow picture repeating every
// 320 pixels along it, with the road arrow texture in opaque white.
//
// GL thread only. Owned by the render context; paths live from their
// preparation to the next reset.

#include <cstdint>
#include <memory>
#include <vector>

class TgRenderContext;
struct VmapEngine;

// One arrow path: points (x, y in GL units) and the road's arrow value.
struct TgArrowPath {
  std::vector<float> points;
  uint8_t arrow = 0;
  int PointCount() const { return static_cast<int>(points.size() / 2); }
};

class TgArrowRoadManger {
 public:
  TgArrowRoadManger() { m_paths.reserve(16); }

  // Takes the path.
  void AddRoad(std::unique_ptr<TgArrowPath> path);
  // Drops every path.
  void Reset() { m_paths.clear(); }
  // Nothing in satellite mode. Expects the shared buffers unbound and the
  // textured, blended drawing state; draws from client memory.
  void DrawArrows(VmapEngine* engine, TgRenderContext* context);

  const std::vector<std::unique_ptr<TgArrowPath>>& Paths() const { return m_paths; }
  float arrowWidth = 0, arrowLength = 0;  // GL units, set at each drawing
  int32_t zoom = 0;                       // integer zoom of the last drawing
  int32_t quadsDrawn = 0;                 // by the last drawing

 private:
  std::vector<std::unique_ptr<TgArrowPath>> m_paths;
};
