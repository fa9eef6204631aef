#include "mapengine/render/map_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

MapState Camera(int32_t x, int32_t y, float zoom, int w = 800, int h = 600) {
  MapState c;
  c.distanceScale = 1.0f;
  c.SetViewPort(0, 0, w, h);
  c.SetCenterWithP20(x, y, zoom);
  c.ReCaculateMapState(0);
  return c;
}

TEST(MapStateCamera, ReferenceGridFixedAtLowZoomsCutFromTheCentreElsewhere) {
  MapState c = Camera(221072480, 101633521, 8.0f);
  EXPECT_STREQ(c.referenceName, "302");
  const int64_t originX = c.referenceRect.x;
  c.SetCenterWithP20(221072480 + 5000000, 101633521 - 3000000, 9.5f);
  EXPECT_STREQ(c.referenceName, "302");
  EXPECT_EQ(c.referenceRect.x, originX);
  EXPECT_EQ(c.referenceRect.width, int64_t{1} << 25);

  c.SetCenterWithP20(221072480, 101633521, 16.0f);
  EXPECT_EQ(strlen(c.referenceName), 8u);
  EXPECT_EQ(c.referenceLevel, 8);
  // The centre lies in its reference grid, and GL units are that grid.
  EXPECT_LE(c.referenceRect.x, 221072480);
  EXPECT_LT(221072480, c.referenceRect.x + c.referenceRect.width);
  EXPECT_GE(c.glCenterX, 0.0f);
  EXPECT_LT(c.glCenterX, 1.0f);
  int64_t x = 0, y = 0;
  c.GLtoP20Pixel(c.glCenterX, c.glCenterY, &x, &y);
  EXPECT_NEAR(static_cast<double>(x), 221072480.0, 2.0);
  EXPECT_NEAR(static_cast<double>(y), 101633521.0, 2.0);
}

TEST(MapStateCamera, ZoomIsClampedToTheLimits) {
  MapState c = Camera(221072480, 101633521, 19.5f);
  EXPECT_FLOAT_EQ(c.zoom, 19.0f);
  c.SetCenterWithP20(221072480, 101633521, 1.0f);
  EXPECT_FLOAT_EQ(c.zoom, 3.0f);
}

TEST(MapStateCamera, StraightDownOnePixelCoversTwoToTheTwentyMinusZoom) {
  for (int z : {10, 15, 18}) {
    const MapState c = Camera(134217728, 134217728, static_cast<float>(z));
    const double expect = 800.0 * std::ldexp(1.0, 20 - z);
    EXPECT_NEAR(static_cast<double>(c.visibleRect.width), expect, expect * 0.01) << z;
    EXPECT_NEAR(static_cast<double>(c.visibleRect.height), 600.0 * std::ldexp(1.0, 20 - z), expect * 0.01) << z;
    // Ground corners: bottom-left is south-west of the top-right corner.
    EXPECT_LT(c.groundP20[0].x, c.groundP20[2].x);
    EXPECT_GT(c.groundP20[0].y, c.groundP20[2].y);
    // The window centre is the camera centre.
    float wx = 0, wy = 0;
    ASSERT_TRUE(c.GetWinWithGL(c.glCenterX, c.glCenterY, &wx, &wy));
    EXPECT_NEAR(wx, 400.0f, 0.5f);
    EXPECT_NEAR(wy, 300.0f, 0.5f);
  }
}

// The ground one window pixel covers at the centre, against the zoom law:
// whole levels halve it, and between levels it follows the camera distance,
// so the law is what zooming about a point has to use.
TEST(MapStateCamera, TheZoomLawIsTheCamerasMagnification) {
  const MapState base = Camera(134217728, 134217728, 12.0f);
  const double basePerPixel = static_cast<double>(base.visibleRect.width) / 800;
  for (double z : {3.0, 10.5, 11.0, 12.25, 12.5, 13.585, 16.5, 16.99, 17.0, 18.4, 19.0}) {
    SCOPED_TRACE(z);
    const MapState c = Camera(134217728, 134217728, static_cast<float>(z));
    const double perPixel = static_cast<double>(c.visibleRect.width) / 800;
    EXPECT_NEAR(basePerPixel / perPixel / (MapState::ZoomScale(z) / MapState::ZoomScale(12)), 1, 2e-3);
    EXPECT_NEAR(MapState::ZoomForScale(MapState::ZoomScale(z)), z, 1e-9);
  }
  // Whole levels are powers of two; between them the law is not 2^z.
  EXPECT_DOUBLE_EQ(MapState::ZoomScale(15), 32768);
  EXPECT_DOUBLE_EQ(MapState::ZoomScale(12.5), 4096 / 0.75);
  EXPECT_DOUBLE_EQ(MapState::ZoomForScale(3 * 4096), 13 + 2 - 2 / 1.5);  // 8192 * 1.5
  EXPECT_TRUE(std::isnan(MapState::ZoomForScale(0)));
  EXPECT_TRUE(std::isnan(MapState::ZoomForScale(-1)));
  EXPECT_TRUE(std::isnan(MapState::ZoomScale(std::nan(""))));
}

TEST(MapStateCamera, SteepTiltIsDrawnAsFortyAndWidensTheFarEdge) {
  MapState c;
  c.distanceScale = 1.0f;
  c.SetViewPort(0, 0, 800, 600);
  c.SetCenterWithP20(134217728, 134217728, 15.0f);
  c.tilt = 65.0f;
  c.ReCaculateMapState(0);
  EXPECT_FLOAT_EQ(c.tilt, 40.0f);
  // Top (far) edge wider than the bottom (near) edge: a trapezoid.
  const int64_t nearWidth = c.groundP20[1].x - c.groundP20[0].x;
  const int64_t farWidth = c.groundP20[2].x - c.groundP20[3].x;
  EXPECT_GT(farWidth, nearWidth);
  EXPECT_EQ(c.sky, 0);
}

TEST(MapStateCamera, CentreNearTheWorldEdgeIsMovedInwards) {
  MapState c = Camera(134217728, 134217728, 10.0f);
  c.SetCenterWithP20(0, 0, 10.0f);
  EXPECT_GT(c.centerX, 0);
  EXPECT_GT(c.centerY, 0);
  const int32_t hx = c.centerX, hy = c.centerY;
  c.SetCenterWithP20(INT32_MAX, INT32_MAX, 10.0f);
  EXPECT_EQ(c.centerX, 268435455 - hx);
  EXPECT_EQ(c.centerY, 268435422 - hy);
}

TEST(MapStateCamera, CopyIsWholeAndLabelBoundsOverlapCountsTouching) {
  const MapState c = Camera(134217728, 134217728, 15.0f);
  MapState d;
  c.CopyToMapState(&d);
  EXPECT_EQ(d.visibleRect.x, c.visibleRect.x);
  EXPECT_STREQ(d.referenceName, c.referenceName);
  tagGRQRECT touching{c.labelBounds.x + c.labelBounds.width, c.labelBounds.y, 10, 10};
  EXPECT_TRUE(c.IsInLabelsBoundWithP20Rect(touching));
  tagGRQRECT apart{c.labelBounds.x + c.labelBounds.width + 1, c.labelBounds.y, 10, 10};
  EXPECT_FALSE(c.IsInLabelsBoundWithP20Rect(apart));
  EXPECT_TRUE(c.IsInViewPortWithP20(134217728, 134217728));
  EXPECT_FALSE(c.IsInViewPortWithP20(134217728 + 500 * 32, 134217728));
}

MapState Tilted(float zoom, float tilt, int mode = 0) {
  MapState c;
  c.distanceScale = 1.0f;
  c.SetViewPort(0, 0, 800, 600);
  c.SetCenterWithP20(134217728, 134217728, zoom);
  c.tilt = tilt;
  c.ReCaculateMapState(mode);
  return c;
}

struct SkyCase {
  float zoom, tilt;
  int mode;
  float drawnTilt, fov;
  uint8_t sky;
};

class MapStateSky : public ::testing::TestWithParam<SkyCase> {};

TEST_P(MapStateSky, TiltAndFieldOfViewPerZoomAndMode) {
  const SkyCase& k = GetParam();
  const MapState c = Tilted(k.zoom, k.tilt, k.mode);
  EXPECT_FLOAT_EQ(c.tilt, k.drawnTilt);
  EXPECT_FLOAT_EQ(c.fov, k.fov);
  EXPECT_EQ(c.sky, k.sky);
  if (k.sky == 0) {
    EXPECT_EQ(c.effViewportY, c.viewportY);
  } else {
    // The effective viewport starts at the horizon's row, inside the view.
    EXPECT_GT(c.effViewportY, 0);
    EXPECT_LT(c.effViewportY, c.viewportH);
    EXPECT_EQ(c.effViewportY, static_cast<int32_t>(c.horizonWinY));
    EXPECT_EQ(c.effViewportH, c.viewportH);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapStateSky,
    ::testing::Values(SkyCase{15, 65, 0, 40, 70, 0}, SkyCase{17, 40, 0, 40, 70, 0}, SkyCase{16, 41, 0, 50, 70, 1},
                      SkyCase{17, 50, 0, 54, 75, 1}, SkyCase{18, 45, 0, 57, 80, 1}, SkyCase{18, 45, 5, 55, 78, 1},
                      SkyCase{18, 45, 6, 55, 78, 1}, SkyCase{19, 45, 0, 60, 85, 1}, SkyCase{19, 65, 5, 55, 78, 1},
                      SkyCase{19, 45, 2, 60, 85, 1}));

TEST(MapStateCamera, SkyModeHorizonIsOnItsRowAndRowsAboveItMapToIt) {
  const MapState c = Tilted(19, 45);
  ASSERT_EQ(c.sky, 1);
  // The horizon point lies ahead of the centre (north, up the screen) and
  // projects onto the horizon row.
  EXPECT_LT(c.horizonY, c.centerY);
  float hx = 0, hy = 0, wx = 0, wy = 0;
  c.P20toGLcoordinate(static_cast<double>(c.horizonX), static_cast<double>(c.horizonY), &hx, &hy);
  ASSERT_TRUE(c.GetWinWithGL(hx, hy, &wx, &wy));
  EXPECT_NEAR(wx, 400.0f, 1.0f);
  EXPECT_NEAR(wy, c.horizonWinY, 0.01f);
  EXPECT_GT(c.horizonWinDepth, 0.0f);
  EXPECT_LE(c.horizonWinDepth, 1.0f);  // inside the far plane

  double ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
  ASSERT_TRUE(c.GetMapPlaneWithWinDouble(200, c.effViewportY, &ax, &ay));
  ASSERT_TRUE(c.GetMapPlaneWithWinDouble(200, 5, &bx, &by));
  EXPECT_DOUBLE_EQ(ax, bx);
  EXPECT_DOUBLE_EQ(ay, by);
  ASSERT_TRUE(c.GetMapPlaneWithWinDouble(200, c.effViewportY + 50, &cx, &cy));
  EXPECT_GT(cy, ay);  // rows below the horizon come nearer (south)
  // The single-precision form does not clamp: a row just above the horizon
  // row sees ground of its own, and a row that looks above the true horizon
  // sees none (its ray meets the ground's plane only behind the eye).
  float fx = 0, fy = 0;
  ASSERT_TRUE(c.GetMapPlaneWithWin(200, static_cast<float>(c.effViewportY - 2), &fx, &fy));
  EXPECT_LT(static_cast<double>(fy), ay);
  EXPECT_FALSE(c.GetMapPlaneWithWin(200, 5, &fx, &fy));

  // Without the sky mode there is no clamping in either form.
  const MapState flat = Tilted(19, 30);
  ASSERT_TRUE(flat.GetMapPlaneWithWinDouble(200, 0, &ax, &ay));
  ASSERT_TRUE(flat.GetMapPlaneWithWinDouble(200, 5, &bx, &by));
  EXPECT_LT(ay, by);
}

TEST(MapStateCamera, SkyModeFootprintEndsAtTheHorizonAndLabelBoundsStayOnTheGround) {
  const MapState c = Tilted(18, 60);
  ASSERT_EQ(c.sky, 1);
  // Top corners (top-right, top-left) on the horizon row, whose ground lies
  // between the rows of the truncated window position and one row below.
  double gx = 0, gy = 0;
  ASSERT_TRUE(c.GetMapPlaneWithWinDouble(400, c.effViewportY + 1, &gx, &gy));
  int64_t nextX = 0, nextRowY = 0;
  c.GLtoP20Pixel(static_cast<float>(gx), static_cast<float>(gy), &nextX, &nextRowY);
  for (int corner : {2, 3}) {
    EXPECT_LE(c.groundP20[corner].y, c.horizonY) << corner;
    EXPECT_GE(nextRowY, c.horizonY) << corner;
  }
  EXPECT_LT(c.groundP20[3].x, c.groundP20[2].x);
  EXPECT_LT(c.groundP20[0].x, c.groundP20[1].x);
  EXPECT_GT(c.groundP20[0].y, c.centerY);  // the near edge lies south of the centre
  EXPECT_LE(c.visibleRect.y, c.horizonY);
  EXPECT_GE(c.visibleRect.y + c.visibleRect.height, c.centerY);
  // Label bounds: a finite box around the view, not past the horizon.
  EXPECT_GT(c.labelBounds.width, 0);
  EXPECT_GT(c.labelBounds.height, 0);
  EXPECT_GE(c.labelBounds.y, c.horizonY - 64);
  EXPECT_LT(c.labelBounds.height, int64_t{1} << 24);
}

TEST(MapStateCamera, SkyModeAtZoomTwentyKeepsTheCameraTiltAndFieldOfView) {
  const float savedMax = MapState::MAX_ZOOMLEVEL;
  MapState::MAX_ZOOMLEVEL = 20.0f;  // as while an indoor building is active
  const MapState c = Tilted(20, 45);
  MapState::MAX_ZOOMLEVEL = savedMax;
  EXPECT_EQ(c.sky, 1);
  EXPECT_FLOAT_EQ(c.tilt, 45.0f);
  EXPECT_FLOAT_EQ(c.fov, 70.0f);
  // This view does not reach its horizon point: the effective viewport stays.
  EXPECT_LT(c.horizonWinY, 0.0f);
  EXPECT_EQ(c.effViewportY, 0);
}

TEST(MapStateCamera, FieldOfViewIsNotSetBackWhenTheSkyModeEnds) {
  MapState c = Tilted(19, 45);
  ASSERT_FLOAT_EQ(c.fov, 85.0f);
  c.tilt = 30;
  c.ReCaculateMapState(0);
  EXPECT_EQ(c.sky, 0);
  EXPECT_FLOAT_EQ(c.fov, 85.0f);
  EXPECT_FLOAT_EQ(c.tilt, 30.0f);
  // The distance follows the field of view: one window pixel at the centre
  // still covers about 2^(20 - zoom) level-20 pixels.
  c.tilt = 0;
  c.ReCaculateMapState(0);
  EXPECT_NEAR(static_cast<double>(c.visibleRect.width), 800.0 * 2, 800.0 * 2 * 0.01);
}

}  // namespace
