#pragma once
// Small numeric helpers of the renderer: projecting points between GL space
// and the window with a camera's matrices (the GL ES 1 platform has no
// utility library for it), spherical Mercator between degrees and world
// pixels of a level, quadkey decoding and the region code of a point against
// a rectangle. Plain functions without state; any thread.
//
// Matrices are 16 floats, column-major as GL loads them; a viewport is
// x, y, width, height. Window y grows upward here (GL's convention); the
// camera flips it for window pixels with y down.

#include <cstdint>

#include "mapengine/data/core/tv_vexa_env.hpp"

// Object point to window coordinates and depth (0 near, 1 far). 0 when the
// point lies on the eye plane (|w| <= 1e-10); nothing is written then.
int gluProject(float ox, float oy, float oz, const float model[16], const float proj[16], const int32_t viewport[4],
               float* wx, float* wy, float* wz);
// The same with the products taken in double precision.
int gluProjectDouble(double ox, double oy, double oz, const float model[16], const float proj[16],
                     const int32_t viewport[4], double* wx, double* wy, double* wz);
// Window point and depth back to object space through the inverse of
// proj * model (inverted in single precision by cofactors). 0 for a singular
// product or a point at infinity; nothing is written then.
int gluUnProject(float wx, float wy, float wz, const float model[16], const float proj[16], const int32_t viewport[4],
                 float* ox, float* oy, float* oz);
// The same with the window point and the final product in double precision.
int gluUnProjectDouble(double wx, double wy, double wz, const float model[16], const float proj[16],
                       const int32_t viewport[4], float* ox, float* oy, float* oz);

// Spherical Mercator on the square of 256 * 2^level pixels (origin
// north-west, x east, y south). Latitudes beyond +-85.0511287798 and
// longitudes beyond +-180 are held at the edges.
class CVEProjection {
 public:
  static void LatLongToPixels(double latitude, double longitude, int level, int64_t* px, int64_t* py);
  static void PixelsToLatLong(int64_t px, int64_t py, int level, double* latitude, double* longitude);
  // Quadkey digits to tile numbers: "1" sets the x bit of its level, "2" the
  // y bit, "3" both; any other character neither.
  static void QuadKeyToTitle(const char* quadkey, int64_t* tileX, int64_t* tileY);
};

// The second Mercator formula (truncating, unclamped), used for indoor
// buildings.
class CGMProjection {
 public:
  static void LatLonToMeters(double latitude, double longitude, double* mx, double* my);
  static void LatLongToPixels(double latitude, double longitude, int level, int64_t* px, int64_t* py);
};

// Region code: 1 left of the rectangle, 2 right, 8 above (smaller y), 4 below;
// 0 inside, edges included.
int tv_utils_rect_encodePoint(const tagGRQRECT& rect, int64_t x, int64_t y);
