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

}  // namespace
