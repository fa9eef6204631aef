/*
 * Checks the camera's coordinate conversions between window pixels, map units, level-20 pixels and
 * longitude/latitude, mostly by converting a value and back and comparing within a small
 * tolerance. Most tests build a MapState through one helper and pass it to the projection
 * functions, which read and change that same object. The zoom maximum is static state shared by
 * all cameras, so tests that depend on it hold a guard object. The last tests cover the matrix
 * helpers, the Mercator formulas and rectangle region codes, with exact results where rounding
 * plays no part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "mapengine/render/camera/tv_gl_utils.hpp"
#include "mapengine/render/camera/vx_projection.hpp"

namespace {

// The zoom limit the frame raises while zoomed past 19; restored per test.
class ZoomLimit {
 public:
  // Must be constructed before the camera, so that the new maximum is in force when the zoom is
  // set. The destructor restores the old value even when a failed ASSERT leaves the test early.
  explicit ZoomLimit(float max) : m_saved(MapState::MAX_ZOOMLEVEL) { MapState::MAX_ZOOMLEVEL = max; }
  ~ZoomLimit() { MapState::MAX_ZOOMLEVEL = m_saved; }

 private:
  float m_saved;
};

// Recalculation comes last so that whatever it derives reflects the scale, viewport, centre and
// angles set above it. Changing a field on the returned camera needs another recalculation.
MapState ProjectionCamera(float zoom, float rotation, float tilt, float scale = 0.65f) {
  MapState c;
  c.distanceScale = scale;
  c.SetViewPort(0, 0, 800, 600);
  c.SetCenterWithP20(221072480, 101633521, zoom);
  c.rotation = rotation;
  c.tilt = tilt;
  c.ReCaculateMapState(0);
  return c;
}

// Window -> map point -> window over a grid of window points below the
// horizon row, at every zoom from 3 to 20, with rotations and tilts
// (including the sky mode from zoom 16 on).
class ProjectionRoundTrip : public ::testing::TestWithParam<std::tuple<int, float, float>> {};

TEST_P(ProjectionRoundTrip, WindowToMapToWindowHoldsToAPixel) {
  ZoomLimit limit(20.0f);
  const auto [zoom, rotation, tilt] = GetParam();
  // Adds 0.3 to test fractional zooms, such as 3.3 or 19.3, but leaves 20 alone because 20.3 would
  // pass the raised limit.
  MapState c = ProjectionCamera(static_cast<float>(zoom) + 0.3f * (zoom < 20), rotation, tilt);
  const int top = c.effViewportY + 2;
  int tried = 0;
  for (int wy = top; wy < 600; wy += 37) {
    for (int wx = 0; wx < 800; wx += 53) {
      // Starting from NAN means a conversion that leaves gx unwritten stops the case, instead of
      // comparing stale numbers.
      float gx = NAN, gy = NAN;
      vx_projection_win2map(&c, &gx, &gy, wx, wy);
      ASSERT_FALSE(std::isnan(gx));
      double bx = 0, by = 0;
      vx_projection_map2win(&c, &bx, &by, gx, gy);
      EXPECT_NEAR(bx, wx, 1.0) << "zoom " << zoom << " at " << wx << "," << wy;
      EXPECT_NEAR(by, wy, 1.0) << "zoom " << zoom << " at " << wx << "," << wy;
      ++tried;
    }
  }
  // Each row gives 16 samples (0 to 795 in steps of 53), so at least three rows must have been
  // tried; without this, a horizon near the bottom would let the case pass almost untested.
  EXPECT_GT(tried, 40);
}

// Range excludes its end, so zooms run from 3 to 20: 18 zooms, 3 rotations and 3 tilts make 162
// cases.
INSTANTIATE_TEST_SUITE_P(ZoomsRotationsTilts, ProjectionRoundTrip,
                         ::testing::Combine(::testing::Range(3, 21), ::testing::Values(0.0f, 37.0f, 291.0f),
                                            ::testing::Values(0.0f, 30.0f, 55.0f)));

TEST(Projection, SettersClampAsTheHostExpects) {
  MapState c = ProjectionCamera(15.0f, 0, 0);
  vx_projection_set_cameraHeaderAngle(&c, -10);
  EXPECT_FLOAT_EQ(vx_projection_get_cameraHeaderAngle(&c), 0.0f);
  vx_projection_set_cameraHeaderAngle(&c, 80);
  EXPECT_FLOAT_EQ(vx_projection_get_cameraHeaderAngle(&c), 65.0f);
  // Unlike the header angle, which is held between 0 and 65, the map angle is stored as given: 400
  // is not wrapped to 40.
  vx_projection_set_mapangle(&c, 400);
  EXPECT_FLOAT_EQ(vx_projection_get_mapangle(&c), 400.0f);

  const struct {
    float before, set, after;
  } zooms[] = {{15, 25, 15}, {15, 19.7f, 19}, {15, 1, 3}, {10, 12.5f, 12.5f}};
  // Setting the starting zoom first keeps the rows independent. Too high a value is treated in two
  // ways: 19.7 is lowered to 19, while 25 is ignored and 15 stays; 1 is raised to 3.
  for (const auto& z : zooms) {
    vx_projection_set_mapzoomer(&c, z.before);
    vx_projection_set_mapzoomer(&c, z.set);
    EXPECT_FLOAT_EQ(vx_projection_get_mapzoomer(&c), z.after) << z.set;
  }
  EXPECT_FLOAT_EQ(vx_projection_get_mapzoomermin(&c), 3.0f);
  EXPECT_FLOAT_EQ(vx_projection_get_mapzoomermax(&c), 19.0f);
}

TEST(Projection, LengthsAtZoomThreeAndCentres) {
  // With a distance scale of 1 the lengths are powers of two: 2^(20-3) = 131072 level-20 pixels
  // per window pixel, and 256 of those make 2^25, which is one map unit.
  MapState c = ProjectionCamera(3.0f, 0, 0, 1.0f);
  // One window pixel at zoom 3 is 2^17 level-20 pixels; the squares would
  // overflow 32 bits.
  EXPECT_NEAR(vx_projection_get_geoLenWithWin(&c, 1), 131072.0f, 131072.0f * 0.01f);
  EXPECT_NEAR(vx_projection_get_geoLenWithWin(&c, 300), 300 * 131072.0f, 300 * 131072.0f * 0.01f);
  EXPECT_FLOAT_EQ(vx_projection_get_mapLenWithGeo(&c, 1 << 25), 1.0f);  // one reference grid "302"
  EXPECT_NEAR(vx_projection_get_mapLenWithWin(&c, 256), 256.0f / 256.0f / 1.0f, 0.01f);
  EXPECT_NEAR(vx_projection_get_mapLenWithWinbyY(&c, 256, 300), vx_projection_get_mapLenWithWin(&c, 256), 1e-4f);

  MapState d = ProjectionCamera(16.0f, 0, 0);
  float gx = 0, gy = 0;
  // The offsets differ in size and sign, so swapped axes or a flipped y would not cancel out
  // unnoticed.
  vx_projection_geo2map(&d, 221072480 + 1000, 101633521 - 500, &gx, &gy);
  int x = 0, y = 0;
  vx_projection_map2geo(&d, &x, &y, gx, gy);
  EXPECT_NEAR(x, 221072480 + 1000, 1);
  EXPECT_NEAR(y, 101633521 - 500, 1);

  // The centre is written in map units and read in level-20 pixels, then the other way round, so
  // both views must stay in step.
  vx_projection_set_mapcenter(&d, gx, gy);
  vx_projection_get_geocenter(&d, &x, &y);
  EXPECT_NEAR(x, 221072480 + 1000, 1);
  vx_projection_set_geocenter(&d, 221072480, 101633521);
  float mx = 0, my = 0;
  vx_projection_getcenter_map(&d, &mx, &my);
  EXPECT_FLOAT_EQ(mx, d.glCenterX);
  int w = 0, h = 0;
  vx_projection_get_bound(&d, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(vx_projection_get_viewMatrix(&d), d.viewMatrix);
}

TEST(Projection, RecalculateDoesNotApplyTheSkyMode) {
  ZoomLimit limit(19.0f);
  MapState c = ProjectionCamera(18.0f, 0, 0);
  // Tilt is changed after the helper has recalculated, so only the call below could alter it. Zoom
  // 18 lies in the range where the sky mode can apply, which makes the unchanged tilt meaningful.
  c.tilt = 50;
  vx_projection_recalculate(&c);
  EXPECT_FLOAT_EQ(c.tilt, 50.0f);
  EXPECT_EQ(c.sky, 0);
  vx_projection_recalculate(nullptr);
  vx_projection_destroy(nullptr);
}

TEST(GlUtils, ProjectAndUnprojectInvertEachOtherAndRefuseTheEyePlane) {
  const MapState c = ProjectionCamera(16.0f, 20, 30);
  const int32_t vp[4] = {c.viewportX, c.viewportY, c.viewportW, c.viewportH};
  float wx = 0, wy = 0, wz = 0;
  ASSERT_EQ(gluProject(c.glCenterX + 0.001f, c.glCenterY, 0, c.viewMatrix, c.projectionMatrix, vp, &wx, &wy, &wz), 1);
  float ox = 0, oy = 0, oz = 0;
  ASSERT_EQ(gluUnProject(wx, wy, wz, c.viewMatrix, c.projectionMatrix, vp, &ox, &oy, &oz), 1);
  EXPECT_NEAR(ox, c.glCenterX + 0.001f, 1e-4);
  EXPECT_NEAR(oy, c.glCenterY, 1e-4);
  double dx = 0, dy = 0, dz = 0;
  ASSERT_EQ(gluProjectDouble(c.glCenterX, c.glCenterY, 0, c.viewMatrix, c.projectionMatrix, vp, &dx, &dy, &dz), 1);
  EXPECT_NEAR(dx, 400, 0.5);
  EXPECT_NEAR(dy, 300, 0.5);  // GL rows grow upwards; the centre row is the same
  ASSERT_EQ(gluUnProjectDouble(dx, dy, dz, c.viewMatrix, c.projectionMatrix, vp, &ox, &oy, &oz), 1);
  EXPECT_NEAR(ox, c.glCenterX, 1e-4);

  // A point on the eye plane: w = 0, nothing written.
  const float eye[3] = {c.eye[0], c.eye[1], c.eye[2]};
  wx = -7;
  EXPECT_EQ(gluProject(eye[0], eye[1], eye[2], c.viewMatrix, c.projectionMatrix, vp, &wx, &wy, &wz), 0);
  EXPECT_FLOAT_EQ(wx, -7.0f);
  // An all-zero view matrix makes the combined matrix singular; it has no inverse, so unprojecting
  // must report 0.
  const float zero[16] = {};
  EXPECT_EQ(gluUnProject(1, 1, 0, zero, c.projectionMatrix, vp, &ox, &oy, &oz), 0);
}

TEST(GlUtils, MercatorEdgesQuadkeysAndRegionCodes) {
  int64_t x = 0, y = 0, x2 = 0, y2 = 0;
  // Latitude 90 has no finite Mercator y, so it must land on the same row as the limit
  // 85.0511287798. Longitude 180 would give 2^28, one past the last column, and is held at 2^28 -
  // 1.
  CVEProjection::LatLongToPixels(90, 180, 20, &x, &y);
  CVEProjection::LatLongToPixels(85.0511287798, 0, 20, &x2, &y2);
  EXPECT_EQ(y, y2);
  EXPECT_EQ(x, (int64_t{256} << 20) - 1);
  CVEProjection::LatLongToPixels(39.9, 116.4, 20, &x, &y);
  double lat = 0, lon = 0;
  CVEProjection::PixelsToLatLong(x, y, 20, &lat, &lon);
  EXPECT_NEAR(lat, 39.9, 1e-5);
  EXPECT_NEAR(lon, 116.4, 1e-5);
  int gx = 0, gy = 0;
  // Argument order changes here: these wrappers take longitude before latitude, the class methods
  // latitude first.
  vx_projection_lonlat2geo(&gx, &gy, 116.4, 39.9);
  EXPECT_EQ(gx, x);
  EXPECT_EQ(gy, y);
  vx_projection_geo2lonlat(gx, gy, &lon, &lat);
  EXPECT_NEAR(lon, 116.4, 1e-5);

  // The second formula agrees with the first to a pixel or two away from the
  // poles (it truncates and does not clamp).
  CGMProjection::LatLongToPixels(39.9, 116.4, 20, &x2, &y2);
  EXPECT_NEAR(static_cast<double>(x2), static_cast<double>(x), 2);
  EXPECT_NEAR(static_cast<double>(y2), static_cast<double>(y), 2);

  // Each digit adds one bit to x (its low bit) and one to y (its high bit): 3, 0, 2 give x = 100
  // and y = 101 in binary, so 4 and 5.
  CVEProjection::QuadKeyToTitle("302", &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 5);
  CVEProjection::QuadKeyToTitle("", &x, &y);
  EXPECT_EQ(x, 0);

  // The last two fields are width and height, so the right edge is 10 + 100 = 110 and the bottom
  // 20 + 50 = 70. One step beyond a corner sets two bits, one per axis.
  const tagGRQRECT r{10, 20, 100, 50};
  EXPECT_EQ(tv_utils_rect_encodePoint(r, 110, 70), 0);  // right and bottom edges are inside
  EXPECT_EQ(tv_utils_rect_encodePoint(r, 9, 19), 1 | 8);
  EXPECT_EQ(tv_utils_rect_encodePoint(r, 111, 71), 2 | 4);
}

}  // namespace
