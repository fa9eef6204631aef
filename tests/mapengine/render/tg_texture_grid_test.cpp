/*
 * Uploads tile pixels through TgTextureGrid into a real offscreen GL surface and checks what is
 * drawn from them. The fixture owns the context and one texture name, which the grid is given
 * before it uploads. The byte count alone tells the grid whether the pixels are RGB or RGBA, so
 * other sizes must be turned down. The last test covers plain text fields and runs without a
 * context.
 */
#include "mapengine/render/tg_texture_grid.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gl/offscreen_context.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

class TextureUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(16, 16, &m_gl), "");
    glGenTextures(1, &m_name);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so there may be no context in which
    // to delete the texture.
    if (m_gl != nullptr) glDeleteTextures(1, &m_name);
  }

  // Draws the texture over the whole surface and reads the middle pixel.
  std::vector<uint8_t> DrawAndReadMiddle() {
    test_support::clear_flat_frame(16, 16);
    glEnable(GL_TEXTURE_2D);
    // GL_REPLACE takes the colour from the texture alone, so the current vertex colour cannot tint
    // the pixel being compared.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, m_name);
    const GLfloat quad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    const GLfloat uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    const std::vector<uint8_t> px = m_gl->read_pixels();
    // Row 8, column 8 of a 16-pixel-wide RGBA image: (8 * 16 + 8) * 4 = 544.
    const size_t at = (8 * 16 + 8) * 4;
    return {px[at], px[at + 1], px[at + 2]};
  }

  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLuint m_name = 0;
};

TEST_F(TextureUpload, RgbAndRgbaTilesAreUploadedWithTheirOwnLayout) {
  struct Case {
    uint32_t bytes;
    uint8_t r, g, b;
  };
  // Three different channel values in each case reveal swapped channels, and RGB pixels read with
  // a step of four bytes would shift the colours.
  for (const Case& c : {Case{kTileBytesRGB, 10, 200, 30}, Case{kTileBytesRGBA, 220, 40, 90}}) {
    const size_t channels = c.bytes == kTileBytesRGBA ? 4 : 3;
    std::vector<uint8_t> pixels(c.bytes);
    for (size_t i = 0; i < pixels.size(); i += channels) {
      pixels[i] = c.r;
      pixels[i + 1] = c.g;
      pixels[i + 2] = c.b;
      if (channels == 4) pixels[i + 3] = 255;
    }
    TgTextureGrid grid;
    grid.SetTextureName(m_name);
    ASSERT_TRUE(grid.SetTextureWithBuffer(pixels.data(), c.bytes));
    EXPECT_EQ(grid.GetByteCount(), c.bytes);
    // Starting from -1 means that the 0 expected below must have been written by GL.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);  // unbound again
    EXPECT_EQ(DrawAndReadMiddle(), (std::vector<uint8_t>{c.r, c.g, c.b})) << c.bytes;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(TextureUpload, NothingHappensWithoutPixelsNameOrATileSize) {
  std::vector<uint8_t> pixels(kTileBytesRGBA, 0xFF);
  TgTextureGrid grid;
  EXPECT_FALSE(grid.SetTextureWithBuffer(pixels.data(), kTileBytesRGBA));  // no texture name
  grid.SetTextureName(m_name);
  EXPECT_FALSE(grid.SetTextureWithBuffer(nullptr, kTileBytesRGBA));
  // The buffer is large enough for these sizes, so they are refused because they match neither
  // tile layout exactly; even one byte over the RGB size fails.
  for (uint32_t bytes : {0u, 8u, 256u * 256u, kTileBytesRGB + 1}) {
    EXPECT_FALSE(grid.SetTextureWithBuffer(pixels.data(), bytes)) << bytes;
  }
  EXPECT_EQ(grid.GetByteCount(), 0u);
}

TEST(TextureGridFields, NameAndKeyAreCutToTheirFields) {
  TgTextureGrid grid;
  grid.SetGrid("0123012301230123012301", 3);
  // The 22-character name is cut to 20 and the 80-character key below to 49, without running past
  // their fields.
  EXPECT_EQ(std::string(grid.GetGridName()), "01230123012301230123");
  grid.SetKey(std::string(80, 'k').c_str());
  EXPECT_EQ(std::string(grid.GetKeyStr()), std::string(49, 'k'));
  EXPECT_EQ(grid.GetDataType(), 3);
  EXPECT_EQ(grid.GetTextureName(), 0u);
}

}  // namespace
