#include "mapengine/render/engine/texture_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/common/encoded_images.hpp"

namespace {

// A PNG of `w` x `h` pixels; `seed` 0 gives one colour, others noise that
// does not compress.
std::string PicturePng(int w, int h, std::uint32_t seed) {
  platform::graphics::image picture;
  picture.width = w;
  picture.height = h;
  picture.rgba.resize(static_cast<std::size_t>(w) * h * 4, 0x80);
  std::uint32_t x = seed;
  for (std::uint8_t& b : picture.rgba) {
    if (seed == 0) break;
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  const std::optional<std::vector<std::uint8_t>> png = platform::graphics::encode_png(picture);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

std::string GzipOf(const std::string& data) {
  const std::vector<std::uint8_t> zipped = test_support::gzip_bytes({data.begin(), data.end()});
  return std::string(zipped.begin(), zipped.end());
}

class TexturePictures : public testing::Test {
 protected:
  TgTexturePictures m_pictures;
};

TEST_F(TexturePictures, AFileIsDecodedOnceAndAChangedOneAnew) {
  const std::string png = PicturePng(16, 8, 0);
  bool decoded = false;
  const auto first = m_pictures.Find(png, &decoded);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(decoded);
  EXPECT_EQ(first->width, 16);
  EXPECT_EQ(first->height, 8);
  const auto again = m_pictures.Find(png, &decoded);
  EXPECT_FALSE(decoded);
  EXPECT_EQ(again.get(), first.get());

  // The same picture in gzip is its own file, with the same pixels.
  const auto zipped = m_pictures.Find(GzipOf(png), &decoded);
  ASSERT_NE(zipped, nullptr);
  EXPECT_TRUE(decoded);
  EXPECT_EQ(zipped->rgba, first->rgba);

  // Another picture of the same size is decoded, not taken for the first.
  const auto other = m_pictures.Find(PicturePng(16, 8, 7), &decoded);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(decoded);
  EXPECT_NE(other->rgba, first->rgba);
  EXPECT_EQ(m_pictures.Count(), 3u);
}

TEST_F(TexturePictures, WhatDoesNotDecodeIsNotKept) {
  const std::string png = PicturePng(16, 8, 0);
  for (const std::string& bad : {std::string("not a picture"), std::string("\x1f\x8b\x08garbage", 10),
                                 png.substr(0, png.size() / 2), std::string()}) {
    EXPECT_EQ(m_pictures.Find(bad), nullptr);
  }
  EXPECT_EQ(m_pictures.Count(), 0u);
  EXPECT_EQ(m_pictures.TotalBytes(), 0u);
}

TEST_F(TexturePictures, LargeFilesAndPicturesAreDecodedButNotKept) {
  struct Case {
    int w, h;
    std::uint32_t seed;
  };
  // Noise over the file size bound; one colour over the picture size bound.
  for (const Case& c : {Case{160, 160, 3}, Case{1024, 1025, 0}}) {
    const std::string png = PicturePng(c.w, c.h, c.seed);
    bool decoded = false;
    ASSERT_NE(m_pictures.Find(png, &decoded), nullptr) << c.w;
    EXPECT_TRUE(decoded);
    ASSERT_NE(m_pictures.Find(png, &decoded), nullptr) << c.w;
    EXPECT_TRUE(decoded) << c.w;
  }
  EXPECT_EQ(m_pictures.Count(), 0u);
}

TEST_F(TexturePictures, TheOneUsedLongestAgoGoesFirst) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i <= TgTexturePictures::kMaxPictures; ++i)
    files.push_back(PicturePng(4, 4, static_cast<std::uint32_t>(i + 1)));
  for (const std::string& f : files) ASSERT_NE(m_pictures.Find(f), nullptr);
  EXPECT_EQ(m_pictures.Count(), TgTexturePictures::kMaxPictures);
  bool decoded = false;
  m_pictures.Find(files.back(), &decoded);
  EXPECT_FALSE(decoded);
  m_pictures.Find(files.front(), &decoded);
  EXPECT_TRUE(decoded);

  // Pixels are bounded in all: 2 MiB pictures, four kept.
  m_pictures.Clear();
  std::vector<std::string> sheets;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // One colour each, told apart by the colour of the first pixel row.
    platform::graphics::image p;
    p.width = 512;
    p.height = 1024;
    p.rgba.assign(static_cast<std::size_t>(512) * 1024 * 4, 0);
    p.rgba[0] = static_cast<std::uint8_t>(i + 1);
    const auto png = platform::graphics::encode_png(p);
    ASSERT_TRUE(png.has_value());
    sheets.emplace_back(png->begin(), png->end());
    ASSERT_NE(m_pictures.Find(sheets.back()), nullptr);
  }
  EXPECT_EQ(m_pictures.Count(), 4u);
  EXPECT_LE(m_pictures.TotalBytes(), TgTexturePictures::kMaxTotalBytes);
  m_pictures.Find(sheets.front(), &decoded);
  EXPECT_TRUE(decoded);
}

}  // namespace
