// Raster tile decoding: the solid tile, PNG layouts, JPEG from memory
// (grey, cut short) and input that must be refused.

#include "platform/graphics/raster_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/common/encoded_images.hpp"

namespace {

using platform::graphics::decode_raster;

// Appending byte by byte keeps zero bytes in the string; building it from a C string would stop at
// the first one.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(RasterImage, SolidTileFillsEveryPixel) {
  // Width and height come low byte first: 00 01 is 0 + 1 * 256 = 256. The colour bytes 10 20 30
  // come out reversed, as 30 20 10 in each pixel.
  const auto b = decode_raster(Bytes({0x00, 0x01, 0x00, 0x01, 0x10, 0x20, 0x30, 0x00}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 256);
  EXPECT_EQ(b->height, 256);
  EXPECT_EQ(b->channels, 3);
  ASSERT_EQ(b->pixels.size(), 196608u);
  for (size_t i = 0; i < b->pixels.size(); i += 3) {
    ASSERT_EQ(b->pixels[i], 0x30);
    ASSERT_EQ(b->pixels[i + 1], 0x20);
    ASSERT_EQ(b->pixels[i + 2], 0x10);
  }
}

TEST(RasterImage, PngLayoutsAndJpegFromMemory) {
  const std::vector<uint8_t> rgba = test_support::tile_pixels(4, 90);
  const std::vector<uint8_t> rgb = test_support::tile_pixels(3, 90);
  std::vector<uint8_t> grey(256 * 256);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 251);

  const auto a = decode_raster(test_support::encode_png(256, 256, 4, rgba));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->channels, 4);
  EXPECT_EQ(a->pixels.size(), 262144u);
  EXPECT_EQ(a->pixels, rgba);
  const auto c = decode_raster(test_support::encode_png(256, 256, 3, rgb));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->channels, 3);
  EXPECT_EQ(c->pixels, rgb);
  const auto g = decode_raster(test_support::encode_png(256, 256, 1, grey));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->channels, 3);
  // Grey is spread over three channels: pixel 300 has its middle byte at 901, which must hold 300
  // % 251 = 49.
  EXPECT_EQ(g->pixels[3 * 300 + 1], grey[300]);

  const auto j = decode_raster(test_support::encode_jpeg(256, 256, 3, rgb));
  ASSERT_TRUE(j);
  EXPECT_EQ(j->channels, 3);
  EXPECT_EQ(j->pixels.size(), 196608u);
  // JPEG is lossy, so the sample at row 100, column 10 may be off by up to 12, where the PNG
  // checks above demand equality.
  EXPECT_NEAR(j->pixels[(100 * 256 + 10) * 3], rgb[(100 * 256 + 10) * 3], 12);
  // Grey: 768-byte rows with equal channels.
  const auto jg = decode_raster(test_support::encode_jpeg(256, 256, 1, grey));
  ASSERT_TRUE(jg);
  EXPECT_EQ(jg->pixels.size(), 256u * 768u);
  for (size_t i = 0; i < jg->pixels.size(); i += 3) {
    ASSERT_EQ(jg->pixels[i], jg->pixels[i + 1]);
    ASSERT_EQ(jg->pixels[i], jg->pixels[i + 2]);
  }
  // Cut short, a JPEG still decodes to its full size.
  const std::string jpeg = test_support::encode_jpeg(256, 256, 3, rgb);
  // Only the size is checked, since the data past the cut is gone. A PNG cut at half is refused
  // instead, as RefusedInput shows.
  const auto cut = decode_raster(jpeg.substr(0, jpeg.size() / 2));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pixels.size(), 196608u);
}

TEST(RasterImage, RefusedInput) {
  const std::string png = test_support::encode_png(256, 256, 3, test_support::tile_pixels(3, 1));
  std::string badCrc = png;
  // Byte 40 is the last type letter of the second chunk, after 8 signature bytes, 25 of header
  // chunk and 4 of length. The checksum covers the type, so the stored one no longer matches.
  badCrc[40] = static_cast<char>(badCrc[40] ^ 0x55);
  struct Case {
    const char* what;
    std::string bytes;
    int maxSide;
  };
  // Seven bytes is one short of the solid tile above. The tile of no width reads as 0 by 1, the
  // oversized one as 65535 by 65535 against 4096. The intact PNG is refused only because its side
  // of 256 exceeds 128.
  const Case cases[] = {
      {"seven bytes", Bytes({1, 0, 1, 0, 9, 9, 9}), 4096},
      {"solid tile of no width", Bytes({0, 0, 1, 0, 9, 9, 9, 0}), 4096},
      {"solid tile over the side limit", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 0}), 4096},
      {"PNG cut short", png.substr(0, png.size() / 2), 4096},
      {"PNG with a damaged chunk", badCrc, 4096},
      {"PNG larger than allowed", png, 128},
      {"not a picture", std::string(64, 'x'), 4096},
      {"JPEG header only", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}), 4096},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode_raster(c.bytes, c.maxSide)) << c.what;
}

}  // namespace
