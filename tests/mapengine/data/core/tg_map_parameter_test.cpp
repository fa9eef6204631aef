/*
 * Checks that the coordinate snapshot converts between level-20 pixels and GL units as the camera
 * it was taken from does, and that a zero scale, the unit helpers and a copied snapshot give the
 * expected values.
 */
#include "mapengine/data/core/tg_map_parameter.hpp"

#include <gtest/gtest.h>

#include "mapengine/render/tg_render_context.hpp"

namespace {

TEST(TgMapParameter, ConversionsAndUnitSizes) {
  TgMapParameter p;
  p.originX = 1000;
  p.originY = 2000;
  p.pixelsPerUnitX = 4;
  p.pixelsPerUnitY = 4;
  float gx = 0, gy = 0;
  // Offset from the origin over the scale: (1004 - 1000) / 4 = 1 and (1992 - 2000) / 4 = -2, with
  // no flip of y.
  p.P20toGLcoordinate(1004, 1992, &gx, &gy);
  EXPECT_FLOAT_EQ(gx, 1.0f);
  EXPECT_FLOAT_EQ(gy, -2.0f);
  int32_t x = 0, y = 0;
  p.GLtoP20Pixel(1.0f, -2.0f, &x, &y);
  EXPECT_EQ(x, 1004);
  EXPECT_EQ(y, 1992);

  p.pixelsPerUnitY = 0;  // a zero scale keeps the outputs
  gx = 7, gy = 8;
  // Only the y scale is zero, yet gx stays at 7 too: one zero axis stops the whole conversion.
  p.P20toGLcoordinate(1004, 1992, &gx, &gy);
  EXPECT_FLOAT_EQ(gx, 7.0f);
  EXPECT_FLOAT_EQ(gy, 8.0f);

  p.level = 19;
  EXPECT_FLOAT_EQ(p.GetGlUnitWithPixelOnLevel20(512), 1.0f);
  p.glUnitsPerStylePixel = 0.5f;
  p.glUnitsPerWindowPixel = 0.25f;
  EXPECT_FLOAT_EQ(p.GetGlUnitWithPixelOnStyleLevel(4), 2.0f);
  // Takes the style scale as well: 4 * 0.5 = 2, where the window scale would give 1.
  EXPECT_FLOAT_EQ(p.GetGlUnitWithPixelOnDisLevel(4), 2.0f);
  EXPECT_FLOAT_EQ(p.GetGlUnitWithWin(4), 1.0f);
}

TEST(TgMapParameter, SnapshotOfTheLiveCameraAgreesWithIt) {
  TgRenderContext context;
  MapState& c = context.GetMapState();
  c.SetViewPort(0, 0, 800, 600);
  c.SetCenterWithP20(221072480, 101633521, 17.4f);
  c.ReCaculateMapState(0);
  context.screenScale = 3.0f;
  TgMapParameter p;
  p.SetWithRenderContext(&context);
  EXPECT_STREQ(p.referenceName, c.referenceName);
  EXPECT_EQ(p.level, 17);
  EXPECT_FLOAT_EQ(p.screenScale, 3.0f);
  float a = 0, b = 0, ca = 0, cb = 0;
  p.P20toGLcoordinate(221072480 + 300, 101633521 - 70, &a, &b);
  c.P20toGLcoordinate(221072480 + 300, 101633521 - 70, &ca, &cb);
  EXPECT_FLOAT_EQ(a, ca);
  EXPECT_FLOAT_EQ(b, cb);
  TgMapParameter q;
  q.SetWithMapParameter(p);
  EXPECT_EQ(q.originX, p.originX);
  EXPECT_STREQ(q.referenceName, p.referenceName);
}

}  // namespace
