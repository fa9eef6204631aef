#include "mapengine/render/geometry/tg_mesh_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int _bldGetIndex(float x1, float y1, float x2, float y2) {
  return std::fabs(x2 - x1) > std::fabs(y2 - y1) ? 1 : 0;
}

void TgBuilding::Build(const float* ring, int n, const uint16_t* roof, int roofCount, float height, int base,
                       const std::vector<int>& skipEdges) {
  ringVertexCount = n;
  vertexCount = 2 * n;
  vertices.assign(static_cast<size_t>(6) * n, 0.0f);
  for (int i = 0; i < n; ++i) {
    float* top = &vertices[3 * static_cast<size_t>(i)];
    float* bottom = &vertices[3 * static_cast<size_t>(i + n)];
    top[0] = bottom[0] = ring[3 * i];
    top[1] = bottom[1] = ring[3 * i + 1];
    top[2] = height;
    bottom[2] = ring[3 * i + 2];
  }
  roofIndexCount = roofCount;
  roofIndices.resize(static_cast<size_t>(roofCount));
  for (int k = 0; k < roofCount; ++k) roofIndices[k] = static_cast<uint16_t>(roof[k] + base);
  for (int s = 0; s < 2; ++s) {
    wallIndices[s].clear();
    outlineIndices[s].clear();
  }
  for (int i = 0; i < n; ++i) {
    if (std::find(skipEdges.begin(), skipEdges.end(), i) != skipEdges.end()) continue;
    const int j = i + 1 < n ? i + 1 : 0;
    const int side = _bldGetIndex(ring[3 * i], ring[3 * i + 1], ring[3 * j], ring[3 * j + 1]);
    const int wall[6] = {i, j, i + n, j, j + n, i + n};
    for (int w : wall) wallIndices[side].push_back(static_cast<uint16_t>(w + base));
    outlineIndices[side].push_back(static_cast<uint16_t>(i + base));
    outlineIndices[side].push_back(static_cast<uint16_t>(j + base));
  }
}

void tv_string_key_free_fuction(void* key) {
  if (key != nullptr) free(key);
}
