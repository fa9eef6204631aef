#pragma once
// The map engine's small geometric vocabulary: the point/vector TvPoint with
// its length operations, and TvGeometryUtils' angles, segment crossing,
// point-in-rectangle and the textured quad along a segment. Plain
// computation on the calling thread.

#include <cstdint>

struct TvPoint {
  float x = 0, y = 0, z = 0;

  TvPoint() = default;
  TvPoint(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}

  TvPoint operator+(const TvPoint& o) const { return {x + o.x, y + o.y, z + o.z}; }
  TvPoint operator-(const TvPoint& o) const { return {x - o.x, y - o.y, z - o.z}; }
  TvPoint operator*(float s) const { return {x * s, y * s, z * s}; }

  // (-y, x) and (y, -x).
  void rotateCW(TvPoint* out) const { *out = {-y, x, z}; }
  void rotateCCW(TvPoint* out) const { *out = {y, -x, z}; }
  // These do nothing and answer false when the length of (x, y) is not above
  // 1e-11 (compared in double precision).
  bool normalize();
  bool setNormalize(float nx, float ny);
  bool setLength(float length);
  bool setLength(float nx, float ny, float nz, float length);
  static float Length(float x, float y);
  float Length() const { return Length(x, y); }
};

// Borders included.
bool PointInTriangle(const TvPoint& a, const TvPoint& b, const TvPoint& c, const TvPoint& p);
// Distance of p from the line through a and b (a != b).
float PerpendicularDistance(const TvPoint& a, const TvPoint& b, const TvPoint& p);

struct TvRect64 {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

class TvGeometryUtils {
 public:
  // Direction of (x2 - x1, y2 - y1) in degrees, 0 <= angle < 360.
  static float GetAngle(float x1, float y1, float x2, float y2);
  // Cosine of the angle between p2 - p1 and p3 - p2; 1 (straight on) when
  // either segment has no length.
  static float GetVectorAngleCos(float x1, float y1, float x2, float y2, float x3, float y3);
  // Inside or on the border.
  static bool IsPointInRect(int x, int y, const TvRect64& rect);
  // Segment AB crosses segment CD; false when two of the points coincide
  // and for collinear segments.
  static bool LineIntersectionFast(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy);
  // One textured quad of `width` along AB (A != B): positions A - n w/2,
  // A + n w/2 and the same moved along AB, texture (0,0) (1,0) (0,r) (1,r)
  // with r the repeats of `textureLength`; a remainder below one half is cut
  // off the quad.
  static void TriangulateLine2NoOutline(const float a[2], const float b[2], float width, float positions[8],
                                        float texture[8], float textureLength);
};
