#include "mapengine/render/geometry/tg_mesh_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int _bldGetIndex(float x1, float y1, float x2, float y2) {
  return std::fabs(x2 - x1) > std::fabs(y2 - y1) ? 1 : 0;
}

void TgBuilding::Build(const float* ring, int n, const uint16_t* roof, int roofCount, float height, int base,
                       const std::vector<int>& skipEdges) {
  Build(ring, n, std::vector<int>{n}, roof, roofCount, height, base, skipEdges);
}

void TgBuilding::Build(const float* points, int n, const std::vector<int>& rings, const uint16_t* roof,
                       int roofCount, float height, int base, const std::vector<int>& skipEdges) {
  ringVertexCount = n;
  vertexCount = 2 * n;
  vertices.assign(static_cast<size_t>(6) * n, 0.0f);
  for (int i = 0; i < n; ++i) {
    float* top = &vertices[3 * static_cast<size_t>(i)];
    float* bottom = &vertices[3 * static_cast<size_t>(i + n)];
    top[0] = bottom[0] = points[3 * i];
    top[1] = bottom[1] = points[3 * i + 1];
    top[2] = height;
    bottom[2] = points[3 * i + 2];
  }
  roofIndexCount = roofCount;
  roofIndices.resize(static_cast<size_t>(roofCount));
  for (int k = 0; k < roofCount; ++k) roofIndices[k] = static_cast<uint16_t>(roof[k] + base);
  for (int s = 0; s < 2; ++s) {
    wallIndices[s].clear();
    outlineIndices[s].clear();
  }
  // Walls face outwards (clockwise seen from outside, which the drawer keeps)
  // when the outer ring's signed area in GL units is negative, the way the
  // map data runs its rings (anticlockwise in grid units, whose y axis GL
  // turns over). Footprints run the other way get their walls turned, or the
  // drawer would cull the walls in front and show the ones behind. Holes run
  // against the outer ring and turn with it.
  double twiceArea = 0;
  if (!rings.empty() && rings[0] > 0 && rings[0] <= n) {
    for (int i = 0; i < rings[0]; ++i) {
      const int j = i + 1 < rings[0] ? i + 1 : 0;
      twiceArea += static_cast<double>(points[3 * i]) * points[3 * j + 1] -
                   static_cast<double>(points[3 * j]) * points[3 * i + 1];
    }
  }
  const bool turned = twiceArea > 0;
  int first = 0;
  for (int size : rings) {
    if (size < 0 || first + size > n) break;
    for (int k = 0; k < size; ++k) {
      const int i = first + k;
      if (std::find(skipEdges.begin(), skipEdges.end(), i) != skipEdges.end()) continue;
      const int j = k + 1 < size ? i + 1 : first;
      if (j == i) continue;
      const int side = _bldGetIndex(points[3 * i], points[3 * i + 1], points[3 * j], points[3 * j + 1]);
      const int a = turned ? j : i, c = turned ? i : j;
      const int wall[6] = {a, c, a + n, c, c + n, a + n};
      for (int w : wall) wallIndices[side].push_back(static_cast<uint16_t>(w + base));
      outlineIndices[side].push_back(static_cast<uint16_t>(i + base));
      outlineIndices[side].push_back(static_cast<uint16_t>(j + base));
    }
    first += size;
  }
}

void tv_string_key_free_fuction(void* key) {
  if (key != nullptr) free(key);
}
