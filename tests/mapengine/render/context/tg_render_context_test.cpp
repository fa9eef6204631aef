#include "mapengine/render/tg_render_context.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

class DrawingStates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(8, 8, &m_gl), "");
  }
  static GLint Int(GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    return v;
  }
  static GLint TexEnv() {
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    return v;
  }
  static bool ColourWrites() {
    GLboolean m[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, m);
    return m[0] && m[1] && m[2] && m[3];
  }
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
};

TEST_F(DrawingStates, EachStateSetsItsGlStateAndARepeatSetsNothing) {
  struct Case {
    int32_t state;
    int blend, texture, depth;  // -1: not touched by the state
    GLint env, depthFunc;       // 0: not checked
    int colourWrites;           // -1: not checked
  };
  const Case cases[] = {
      {1, 0, 1, -1, GL_REPLACE, 0, -1},      {4, 1, 1, -1, GL_MODULATE, 0, -1},
      {8, 0, 0, 1, 0, GL_LESS, 0},           {16, 1, 0, 1, 0, GL_LEQUAL, 1},
      {32, 1, 0, -1, 0, 0, -1},              {64, 0, 0, -1, 0, 0, -1},
      {128, -1, -1, 1, 0, GL_LESS, 1},
  };
  for (const Case& c : cases) {
    TgDrawingState s;
    s.ResetDrawingState();
    // The opposite of what the state sets, so that every effect shows.
    if (c.blend == 0) glEnable(GL_BLEND);
    if (c.texture == 0) glEnable(GL_TEXTURE_2D);
    if (c.state == 128) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    s.CommitDrawingState(c.state);
    if (c.blend >= 0) {
      EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend) << c.state;
    }
    if (c.texture >= 0) {
      EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), c.texture) << c.state;
    }
    if (c.depth >= 0) {
      EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.depth) << c.state;
    }
    if (c.env != 0) {
      EXPECT_EQ(TexEnv(), c.env) << c.state;
    }
    if (c.depthFunc != 0) {
      EXPECT_EQ(Int(GL_DEPTH_FUNC), c.depthFunc) << c.state;
    }
    if (c.colourWrites >= 0) {
      EXPECT_EQ(ColourWrites(), c.colourWrites == 1) << c.state;
    }
    if (c.blend == 1) {
      EXPECT_EQ(Int(GL_BLEND_SRC), GL_SRC_ALPHA) << c.state;
      EXPECT_EQ(Int(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA) << c.state;
    }
    EXPECT_EQ(s.Current(), c.state);
    // The same state again makes no GL call: a change made behind its back
    // stays.
    glDisable(GL_BLEND);
    glEnable(GL_BLEND);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    s.CommitDrawingState(c.state);
    EXPECT_EQ(glIsEnabled(GL_BLEND), blend) << c.state;
  }
  TgDrawingState s;
  s.CommitDrawingState(2);
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  s.CommitDrawingState(3);  // not in the table: nothing set, but current
  EXPECT_EQ(s.Current(), 3);
  glEnable(GL_CULL_FACE);
  s.ResetDrawingState();
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(s.Current(), 0);
}

// While tracking, a texture, colour or client array call that would leave
// GL as the switcher last set it is left out (a change made behind its back
// stays until Forget); not tracking, every call is made.
TEST_F(DrawingStates, TrackedTextureColourAndArraysSkipOnlyRepeats) {
  GLuint names[2] = {};
  glGenTextures(2, names);
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  const auto colour = [] {
    GLfloat c[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, c);
    return c[0] == 1 ? 'r' : c[2] == 1 ? 'b' : '?';
  };
  for (bool tracking : {true, false}) {
    TgDrawingState s;
    s.Track(tracking);
    EXPECT_EQ(s.Tracking(), tracking);
    s.BindTexture(names[0]);
    s.SetColor(red);
    s.ClientArrays(true);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[0]));
    EXPECT_EQ(colour(), 'r');
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // Changed behind the switcher's back, then asked for again.
    glBindTexture(GL_TEXTURE_2D, names[1]);
    glColor4f(blue[0], blue[1], blue[2], blue[3]);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    s.BindTexture(names[0]);
    s.SetColor(red);
    s.ClientArrays(true);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(tracking ? names[1] : names[0])) << tracking;
    EXPECT_EQ(colour(), tracking ? 'b' : 'r') << tracking;
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), tracking ? GL_FALSE : GL_TRUE) << tracking;
    // A different value is always set; after Forget so is the same one.
    s.ClientArrays(false);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    s.Forget();
    s.BindTexture(names[0]);
    s.SetColor(red);
    s.ClientArrays(true);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[0]));
    EXPECT_EQ(colour(), 'r');
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // The arrays state sets both arrays, and the reset forgets.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    s.CommitDrawingState(kDrawingStateArrays);
    s.ClientArrays(true);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    s.ResetDrawingState();
    s.BindTexture(names[0]);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[0]));
    s.Track(false);
  }
  glDeleteTextures(2, names);
}

// Drawn through a white texture, the states without texture have texturing
// on (that texture, MODULATE) and a texture matrix that is not the identity,
// the matrix mode the caller had kept; a textured state and the reset bring
// the identity back, and once the texture is taken away each state is its
// own again.
TEST_F(DrawingStates, StatesWithoutTextureDrawThroughTheWhiteTextureWhileItIsSet) {
  GLuint names[2] = {};
  glGenTextures(2, names);
  const auto identity = [] {
    GLfloat m[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for (int i = 0; i < 16; ++i)
      if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
  };
  TgDrawingState s;
  s.Track(true);
  s.ResetDrawingState();
  s.DrawUntexturedThrough(names[0]);
  EXPECT_TRUE(s.DrawingUntexturedThrough());
  for (int32_t state : {kDrawingStateFlatColour, kDrawingStateBlendColour, kDrawingStateDepthColour}) {
    glMatrixMode(GL_PROJECTION);
    s.CommitDrawingState(state);
    EXPECT_EQ(Int(GL_MATRIX_MODE), GL_PROJECTION) << state;
    glMatrixMode(GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << state;
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[0])) << state;
    EXPECT_EQ(TexEnv(), GL_MODULATE) << state;
    EXPECT_EQ(glIsEnabled(GL_BLEND), state == kDrawingStateFlatColour ? GL_FALSE : GL_TRUE) << state;
    glMatrixMode(GL_TEXTURE);
    EXPECT_FALSE(identity()) << state;
    glMatrixMode(GL_MODELVIEW);
    // The switcher bound the white texture itself: a drawable's own texture
    // is bound again.
    s.BindTexture(names[1]);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[1])) << state;
    s.CommitDrawingState(kDrawingStateBlendTexture);
    glMatrixMode(GL_TEXTURE);
    EXPECT_TRUE(identity()) << state;
    glMatrixMode(GL_MODELVIEW);
  }
  s.CommitDrawingState(kDrawingStateFlatColour);
  s.ResetDrawingState();
  glMatrixMode(GL_TEXTURE);
  EXPECT_TRUE(identity());
  glMatrixMode(GL_MODELVIEW);
  s.CommitDrawingState(kDrawingStateBlendColour);
  s.DrawUntexturedThrough(0);
  EXPECT_FALSE(s.DrawingUntexturedThrough());
  glMatrixMode(GL_TEXTURE);
  EXPECT_TRUE(identity());
  glMatrixMode(GL_MODELVIEW);
  s.CommitDrawingState(kDrawingStateBlendColour);  // current no more: set again
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  s.Track(false);
  glDeleteTextures(2, names);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What the states without texture draw through the white texture is what
// they draw as themselves, to the bit: opaque and translucent colours, over
// a background, with and without blending.
TEST_F(DrawingStates, DrawingThroughTheWhiteTextureLeavesThePictureAsItIs) {
  GLuint white = 0;
  glGenTextures(1, &white);
  glBindTexture(GL_TEXTURE_2D, white);
  const uint8_t texel[4] = {255, 255, 255, 255};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glBindTexture(GL_TEXTURE_2D, 0);
  const float colours[][4] = {{0.2f, 0.6f, 0.4f, 1.0f}, {0.93f, 0.07f, 0.51f, 0.37f}, {1, 1, 1, 0.5f},
                              {0.0039f, 0.5f, 0.996f, 0.8f}};
  // Left half and right half: two colours in one picture.
  const float left[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
  const float right[12] = {0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0};
  const auto draw = [&](bool through, int32_t state) {
    glClearColor(0.3f, 0.45f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    TgDrawingState s;
    s.ResetDrawingState();
    s.DrawUntexturedThrough(through ? white : 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i + 1 < std::size(colours); i += 2) {
      s.CommitDrawingState(state);
      glColor4f(colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
      glVertexPointer(3, GL_FLOAT, 0, left);
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
      glColor4f(colours[i + 1][0], colours[i + 1][1], colours[i + 1][2], colours[i + 1][3]);
      glVertexPointer(3, GL_FLOAT, 0, right);
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
      const std::vector<uint8_t> part = m_gl->read_pixels();
      pixels.insert(pixels.end(), part.begin(), part.end());
    }
    s.DrawUntexturedThrough(0);
    s.ResetDrawingState();
    return pixels;
  };
  for (int32_t state : {kDrawingStateFlatColour, kDrawingStateBlendColour, kDrawingStateDepthColour}) {
    const std::vector<uint8_t> own = draw(false, state);
    const std::vector<uint8_t> through = draw(true, state);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(through, own) << state;
  }
  glDeleteTextures(1, &white);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RenderContextChanges, StationaryCounterAndChangeMask) {
  TgRenderContext c;
  c.labelRefresh = 0;
  c.SetMapState(100, 200, 16, 0, 0);
  EXPECT_EQ(c.GetStationaryCount(), 1);
  EXPECT_EQ(c.GetChangeMask(), 0);
  c.SetMapState(100, 200, 16, 0, 0);
  EXPECT_EQ(c.GetStationaryCount(), 2);
  EXPECT_FALSE(c.IsRecalLabelsRequired());
  c.SetMapState(100, 200, 16, 0, 0);
  c.SetMapState(100, 200, 16, 0, 0);
  EXPECT_EQ(c.GetStationaryCount(), 4);
  EXPECT_TRUE(c.IsRecalLabelsRequired());  // three frames after the last change
  for (int i = 0; i < 1200; ++i) c.SetMapState(100, 200, 16, 0, 0);
  EXPECT_EQ(c.GetStationaryCount(), 1000);

  c.SetMapState(100, 200, 16, 0, 30);  // rotation only
  EXPECT_EQ(c.GetStationaryCount(), 1);
  EXPECT_EQ(c.GetChangeMask(), 0x10000);
  EXPECT_EQ(c.GetZoomChanged(), 0);
  c.SetMapState(100, 200, 17, 10, 30);  // zoom and tilt
  EXPECT_EQ(c.GetChangeMask(), 0x100 | 0x100000);
  EXPECT_EQ(c.GetZoomChanged(), 1);
  c.SetMapState(101, 200, 17, 10, 30);  // the centre alone clears the bits
  EXPECT_EQ(c.GetChangeMask(), 0);
  ASSERT_NE(c.GetPreviousMapState(), nullptr);
  EXPECT_EQ(c.GetPreviousMapState()->centerX, 101);
}

TEST(RenderContextClip, SegmentsAgainstARectangle) {
  const float rect[4] = {0, 0, 10, 10};
  auto clip = [&](TgClipPoint a, TgClipPoint b, TgClipPoint* ra, TgClipPoint* rb) {
    const bool in = TgRenderContext::ClipLineByRect(rect, &a, &b, TgRenderContext::encodePoint(rect, a),
                                                    TgRenderContext::encodePoint(rect, b));
    *ra = a;
    *rb = b;
    return in;
  };
  TgClipPoint a, b;
  EXPECT_FALSE(clip({-5, 2}, {-1, 8}, &a, &b));  // both left
  EXPECT_FLOAT_EQ(a.x, -5);
  EXPECT_FLOAT_EQ(b.y, 8);
  ASSERT_TRUE(clip({5, 5}, {5, 15}, &a, &b));  // vertical, crossing the max-y edge
  EXPECT_FLOAT_EQ(b.y, 10);
  EXPECT_FLOAT_EQ(b.x, 5);
  ASSERT_TRUE(clip({-10, 0}, {20, 15}, &a, &b));
  EXPECT_FLOAT_EQ(a.x, 0);
  EXPECT_FLOAT_EQ(a.y, 5);
  EXPECT_NEAR(b.x, 10, 1e-5);
  EXPECT_NEAR(b.y, 10, 1e-5);
  EXPECT_FALSE(clip({-3, 20}, {20, 20}, &a, &b));  // above and right: shared bit
  EXPECT_EQ(TgRenderContext::encodePoint(rect, {-1, 11}), 1 | 4);
}

TEST(RenderContextModes, MapModeQueriesAndSubwayIds) {
  TgRenderContext c;
  EXPECT_EQ(c.isInMapMode(0), 0);
  c.mapMode[2] = 2;
  EXPECT_EQ(c.isInMapMode(0), 1);
  c.mapMode[2] = 0;
  c.subwaySelection = 1;
  EXPECT_EQ(c.isInMapMode(1), 3);
  c.mapMode[1] = 1;
  EXPECT_EQ(c.isInMapMode(1), 0);
  c.subwayLineDrawn = 1;
  EXPECT_EQ(c.isInMapMode(1), 2);
  EXPECT_EQ(c.isInMapMode(3), 0);
  EXPECT_EQ(c.isInMapMode(7), 0);
  c.subwayIds = {5, 9};
  EXPECT_TRUE(c.isInSelectedSubwayIds(int64_t{9}));
  const std::vector<int64_t> other{1, 2};
  EXPECT_FALSE(c.isInSelectedSubwayIds(&other));
  EXPECT_FALSE(c.isInSelectedSubwayIds(nullptr));
  EXPECT_EQ(c.GetLabelSpanH(), 2);
}

TEST_F(DrawingStates, GridBackgroundBlockCountsColumnsAndRows) {
  TgRenderContext c;
  MapState& cam = c.GetMapState();
  cam.SetViewPort(0, 0, 8, 8);
  cam.SetCenterWithP20(221072480, 101633521, 16);
  GridsDescription list;
  // Four neighbouring level-9 grids: x, x+1 east, then the row below.
  char base[21] = {};
  CTvVexaEnv::SetGridName(base, 221072480, 101633521, 20);
  base[9] = '\0';
  tagGRQRECT r;
  CTvVexaEnv::GetGridArea20(base, &r);
  const int64_t xs[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
  const int64_t ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
  for (int i = 0; i < 4; ++i) {
    char name[21] = {};
    CTvVexaEnv::SetGridName(name, xs[i] + 1, ys[i] + 1, 20);
    name[9] = '\0';
    list.Add(name, 5, 2);
  }
  c.CommitDrawingState(1);
  c.CommitDrawingState(2);
  c.DrawAllGridBK(&list);
  EXPECT_EQ(c.lastBackgroundColumns, 2);
  EXPECT_EQ(c.lastBackgroundRows, 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// One grid's background tile against the block the list form draws for a
// list of that grid alone: the same picture, pixel for pixel.
TEST(GridBackground, OneGridDrawsAsAListOfThatGridAlone) {
  constexpr int kSize = 64;
  std::unique_ptr<platform::gl::offscreen_context> gl;
  ASSERT_EQ(test_support::make_current_gl(kSize, kSize, &gl), "");
  // A level-19 grid (512 level-20 pixels, some 37 window pixels at zoom
  // 15.5), the camera a little north-west of its centre.
  char name[21] = {};
  CTvVexaEnv::SetGridName(name, 221072480, 101633521, 19);
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(name, &area);
  TgRenderContext c;
  MapState& cam = c.GetMapState();
  cam.SetViewPort(0, 0, kSize, kSize);
  cam.SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2 - 64),
                       static_cast<int32_t>(area.y + area.height / 2 - 48), 15.5f);
  cam.ReCaculateMapState(0);
  // A 2 by 2 checker of orange and blue, repeating, sampled nearest.
  const unsigned char texels[16] = {255, 140, 0, 255, 30, 60, 200, 255, 30, 60, 200, 255, 255, 140, 0, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  c.textures[kTexGridBackground] = texture;

  auto draw = [&](auto&& how) {
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(cam.projectionMatrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(cam.viewMatrix);
    c.ResetDrawingState();
    c.CommitDrawingState(1);
    c.CommitDrawingState(2);
    how();
    return test_support::rgba_image{kSize, kSize, gl->read_pixels()};
  };
  GridsDescription list;
  list.Add(name, 5, 2);
  const test_support::rgba_image all = draw([&] { c.DrawAllGridBK(&list); });
  const test_support::rgba_image one = draw([&] { c.DrawGridBK(name); });
  EXPECT_EQ(c.lastBackgroundColumns, 1);
  EXPECT_EQ(c.lastBackgroundRows, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(one.pixels == all.pixels);
  // The grid's square is tiled (8 repeats of the 2-texel checker each way:
  // as much orange as blue), the rest is the clear.
  const int orange = test_support::count_pixels_near(one, 255, 140, 0, 2);
  const int blue = test_support::count_pixels_near(one, 30, 60, 200, 2);
  const int clear = test_support::count_pixels_near(one, 0, 0, 0, 0);
  EXPECT_GT(orange, 400);
  EXPECT_NEAR(orange, blue, 16);
  EXPECT_GT(clear, 1000);
  EXPECT_EQ(orange + blue + clear, kSize * kSize);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/context/golden/one_grid_background.png"), one, 2,
                0.002),
            "");
  // No name, nothing drawn.
  const test_support::rgba_image none = draw([&] {
    c.DrawGridBK(nullptr);
    c.DrawGridBK("");
  });
  EXPECT_EQ(test_support::count_pixels_near(none, 0, 0, 0, 0), kSize * kSize);
  glDeleteTextures(1, &texture);
}

}  // namespace
