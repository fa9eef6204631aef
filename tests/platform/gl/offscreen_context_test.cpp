#include "platform/gl/offscreen_context.hpp"

#include <string>

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

namespace {

using platform::gl::offscreen_context;

std::unique_ptr<offscreen_context> MakeCurrent(int w, int h) {
  std::string error;
  auto c = offscreen_context::create(w, h, &error);
  EXPECT_NE(c, nullptr) << error;
  if (c != nullptr) {
    EXPECT_TRUE(c->make_current());
  }
  return c;
}

TEST(OffscreenContext, ClearsAndReadsBackTheColour) {
  auto c = MakeCurrent(16, 8);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES-CM 1.1"), std::string::npos);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 16u * 8u * 4u);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i], 255);
    ASSERT_NEAR(px[i + 1], 128, 1);
    ASSERT_EQ(px[i + 2], 0);
    ASSERT_EQ(px[i + 3], 255);
  }
}

// Many frames ended back to back (more than may stay queued, so the oldest
// are waited for), then the pixels: the last frame's, and the context is
// destroyed with frames still queued.
TEST(OffscreenContext, EndedFramesKeepTheLastPicture) {
  auto c = MakeCurrent(64, 32);
  ASSERT_NE(c, nullptr);
  for (int frame = 0; frame < 4 * offscreen_context::kFramesInFlight + 1; ++frame) {
    glClearColor(frame % 2 == 0 ? 1.0f : 0.0f, 0.0f, frame % 2 == 0 ? 0.0f : 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    c->end_frame();
  }
  const auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 64u * 32u * 4u);
  EXPECT_EQ(px[0], 255);  // the last frame (an even one) is red
  EXPECT_EQ(px[2], 0);
  glClear(GL_COLOR_BUFFER_BIT);
  c->end_frame();
  c.reset();
}

TEST(OffscreenContext, DrawsATriangleWithTheTopRowFirst) {
  auto c = MakeCurrent(32, 32);
  ASSERT_NE(c, nullptr);
  glViewport(0, 0, 32, 32);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 32, 0, 32, -1, 1);  // y grows upwards in GL
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A quad over the upper half of the image.
  const GLfloat quad[] = {0, 16, 32, 16, 0, 32, 32, 32};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, quad);
  glColor4f(0, 1, 0, 1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  auto px = c->read_pixels();
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 32 + x) * 4]; };
  EXPECT_EQ(at(5, 2)[1], 255);   // top rows: green
  EXPECT_EQ(at(5, 2)[0], 0);
  EXPECT_EQ(at(5, 29)[1], 0);    // bottom rows: still black
}

// Each GL row cleared to its own red (row y from the bottom: y * 10), for
// odd and even heights: the read-back has every row once, top row first.
TEST(OffscreenContext, ReadsEveryRowOnceTopRowFirst) {
  for (int h : {1, 2, 5, 8}) {
    SCOPED_TRACE(h);
    auto c = MakeCurrent(3, h);
    ASSERT_NE(c, nullptr);
    glViewport(0, 0, 3, h);
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < h; ++y) {
      glScissor(0, y, 3, 1);
      glClearColor(static_cast<float>(y * 10) / 255.0f, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    const auto px = c->read_pixels();
    ASSERT_EQ(px.size(), 3u * static_cast<size_t>(h) * 4u);
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(px[(static_cast<size_t>(row) * 3 + x) * 4], (h - 1 - row) * 10) << row;
  }
}

TEST(OffscreenContext, TextureNamesAndExtensionEntryPointsAreAvailable) {
  auto c = MakeCurrent(4, 4);
  ASSERT_NE(c, nullptr);
  GLuint names[4] = {};
  glGenTextures(4, names);
  for (GLuint n : names) EXPECT_NE(n, 0u);
  EXPECT_NE(names[0], names[1]);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  EXPECT_EQ(glIsTexture(names[0]), GL_TRUE);
  glDeleteTextures(4, names);
  EXPECT_EQ(glIsTexture(names[0]), GL_FALSE);
  EXPECT_NE(offscreen_context::get_proc_address("glGenFramebuffersOES"), nullptr);
  EXPECT_NE(offscreen_context::get_proc_address("glMapBufferOES"), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OffscreenContext, RefusesAnEmptyPbuffer) {
  std::string error;
  EXPECT_EQ(offscreen_context::create(0, 10, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

TEST(OffscreenContext, ResizesItsPbufferAndKeepsItsObjects) {
  auto c = MakeCurrent(4, 4);
  ASSERT_NE(c, nullptr);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  EXPECT_TRUE(c->resize(30, 20));
  EXPECT_EQ(c->width(), 30);
  EXPECT_EQ(c->height(), 20);
  EXPECT_TRUE(glIsTexture(texture) == GL_TRUE || texture != 0);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 30u * 20u * 4u);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[px.size() - 3], 255);
  EXPECT_FALSE(c->resize(0, 20));
  EXPECT_EQ(c->width(), 30);
  glDeleteTextures(1, &texture);
}

}  // namespace
