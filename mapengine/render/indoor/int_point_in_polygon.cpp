#include "mapengine/render/indoor/int_point_in_polygon.hpp"

bool VexaMGR_IntPointInPolygon(int32_t x, int32_t y, const int32_t* points, int count, int stride) {
  if (points == nullptr || count < 1 || stride < 1) return false;
  bool inside = false;
  const int64_t s = stride;
  int64_t j = count - 1;
  for (int64_t i = 0; i < count; j = i++) {
    const int64_t xi = points[i * s], yi = points[i * s + 1];
    const int64_t xj = points[j * s], yj = points[j * s + 1];
    const bool spans = (yj >= y && y > yi) || (yj < y && y <= yi);
    if (!spans || (xi > x && xj > x)) continue;
    // xi + (y - yi)(xj - xi) / (yj - yi) < x, multiplied out by yj - yi
    // (never 0 here: the edge spans y).
    const __int128 lhs = static_cast<__int128>(y - yi) * (xj - xi);
    const __int128 rhs = static_cast<__int128>(x - xi) * (yj - yi);
    const bool left = yj > yi ? lhs < rhs : lhs > rhs;
    if (left) inside = !inside;
  }
  return inside;
}
