/*
 * Plane geometry on x and y for map shapes: rescaling vectors, testing points and segments against
 * each other, measuring angles, and laying a textured quad along a segment. The functions keep no
 * shared state, so they can be called in any order. Distances go through the two-argument Length,
 * which ignores z. The vector setters check that length before dividing by it and leave the point
 * untouched when it is too small.
 */
#include "mapengine/render/geometry/tv_geometry_utils.hpp"

#include <cmath>

namespace {
constexpr double kZeroLength = 1e-11;
}

float TvPoint::Length(float x, float y) { return std::sqrt(x * x + y * y); }

bool TvPoint::normalize() {
  const float l = Length(x, y);
  if (static_cast<double>(l) <= kZeroLength) return false;
  x /= l;
  y /= l;
  // z is divided by the plane length too, so (3, 4, 10) becomes (0.6, 0.8, 2), not a unit vector
  // in space.
  z /= l;
  return true;
}

bool TvPoint::setNormalize(float nx, float ny) {
  const float l = Length(nx, ny);
  if (static_cast<double>(l) <= kZeroLength) return false;
  *this = {nx / l, ny / l, 0};
  return true;
}

bool TvPoint::setLength(float length) {
  const float l = Length(x, y);
  if (static_cast<double>(l) <= kZeroLength) return false;
  // A negative length gives a negative factor and so reverses the vector.
  const float s = length / l;
  x *= s;
  y *= s;
  z *= s;
  return true;
}

bool TvPoint::setLength(float nx, float ny, float nz, float length) {
  const float l = Length(nx, ny);
  if (static_cast<double>(l) <= kZeroLength) return false;
  const float s = length / l;
  *this = {nx * s, ny * s, nz * s};
  return true;
}

// Solves p = a + u(b - a) + v(c - a) from dot products, so either winding works. With a (0, 0), b
// (4, 0), c (0, 2) and p (1, 1), d is 64, u 0.25 and v 0.5: inside.
bool PointInTriangle(const TvPoint& a, const TvPoint& b, const TvPoint& c, const TvPoint& p) {
  const float ex = b.x - a.x, ey = b.y - a.y, fx = c.x - a.x, fy = c.y - a.y, gx = p.x - a.x, gy = p.y - a.y;
  const float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
  const float ge = gx * ex + gy * ey, gf = gx * fx + gy * fy;
  const float d = ee * ff - ef * ef;
  // The corners lie on one line, so u and v have no solution.
  if (d == 0) return false;
  const float u = (ff * ge - ef * gf) / d;
  const float v = (ee * gf - ef * ge) / d;
  return u >= 0 && u <= 1 && v >= 0 && v <= 1 && u + v <= 1;
}

float PerpendicularDistance(const TvPoint& a, const TvPoint& b, const TvPoint& p) {
  const float n = std::fabs(p.x * (b.y - a.y) + p.y * (a.x - b.x) + (a.y * b.x - b.y * a.x));
  const double l = std::sqrt(static_cast<double>(b.x - a.x) * (b.x - a.x) + static_cast<double>(b.y - a.y) * (b.y - a.y));
  return static_cast<float>(n / l);
}

float TvGeometryUtils::GetAngle(float x1, float y1, float x2, float y2) {
  double a = std::atan2(static_cast<double>(y2 - y1), static_cast<double>(x2 - x1)) * 180.0 /
             static_cast<double>(3.1415927410125732f);
  // atan2 gives negative angles below the x axis: straight down is -90 and becomes 270.
  if (a < 0) a += 360.0;
  float out = static_cast<float>(a);
  if (out >= 360.0f) out = 0.0f;  // -tiny + 360 rounds up to 360 in float
  return out;
}

float TvGeometryUtils::GetVectorAngleCos(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (x2 == x3 && y2 == y3) return 1.0f;
  const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x2, by = y3 - y2;
  const float l = TvPoint::Length(ax, ay) * TvPoint::Length(bx, by);
  // A segment with no length (a repeated point) turns nowhere.
  if (!(l > 0.0f)) return 1.0f;
  return (ax * bx + ay * by) / l;
}

bool TvGeometryUtils::IsPointInRect(int x, int y, const TvRect64& r) {
  return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

bool TvGeometryUtils::LineIntersectionFast(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                                           float dy) {
  auto same = [](float px, float py, float qx, float qy) { return px == qx && py == qy; };
  // Segments that share an end, such as neighbours in a polyline, do not count as crossing.
  if (same(ax, ay, bx, by) || same(cx, cy, dx, dy) || same(ax, ay, cx, cy) || same(bx, by, cx, cy) ||
      same(ax, ay, dx, dy) || same(bx, by, dx, dy))
    return false;
  // Moves A to the origin; c and s below then turn B onto the positive x axis, so yc and yd tell
  // which side of AB each end lies on.
  bx -= ax;
  by -= ay;
  cx -= ax;
  cy -= ay;
  dx -= ax;
  dy -= ay;
  const double l = std::sqrt(static_cast<double>(bx) * bx + static_cast<double>(by) * by);
  const double c = bx / l, s = by / l;
  const float yc = static_cast<float>(cy * c - cx * s);
  const float yd = static_cast<float>(dy * c - dx * s);
  // Zero counts as the upper side. Past this test yc and yd differ, so the division below cannot
  // be by zero.
  if ((yc < 0 && yd < 0) || (yc >= 0 && yd >= 0)) return false;
  const float xc = static_cast<float>(cx * c + cy * s);
  const float xd = static_cast<float>(dx * c + dy * s);
  // Where CD meets the axis: C (1, -1) and D (3, 1) give -2 * 1 / 2 + 3 = 2, a hit when AB is at
  // least 2 long.
  const double cross = static_cast<double>(xc - xd) * yd / (yd - yc) + xd;
  return cross >= 0 && cross <= l;
}

void TvGeometryUtils::TriangulateLine2NoOutline(const float a[2], const float b[2], float width, float positions[8],
                                                float texture[8], float textureLength) {
  const float vx = b[0] - a[0], vy = b[1] - a[1];
  const float l = TvPoint::Length(vx, vy);
  const float nx = -vy / l, ny = vx / l, ux = vx / l, uy = vy / l;
  const float half = width * 0.5f;
  float repeats = l / textureLength;
  const float k = std::trunc(repeats);
  float length = l;
  // With textureLength 1, a length of 2.3 is cut to 2 with 2 repeats, while 2.6 stays whole with
  // 2.6 repeats. Below half a texture the quad shrinks to no length.
  if (repeats - k < 0.5f) {
    length = k * textureLength;
    repeats = k;
  }
  const float p0x = a[0] - nx * half, p0y = a[1] - ny * half;
  const float p1x = a[0] + nx * half, p1y = a[1] + ny * half;
  const float out[8] = {p0x, p0y, p1x, p1y, p0x + ux * length, p0y + uy * length, p1x + ux * length, p1y + uy * length};
  const float tex[8] = {0, 0, 1, 0, 0, repeats, 1, repeats};
  for (int i = 0; i < 8; ++i) {
    positions[i] = out[i];
    texture[i] = tex[i];
  }
}
