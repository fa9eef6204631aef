/*
 * Checks how PNG pictures are decoded, encoded, loaded and saved, in memory and through real
 * files. The decoder is tested against bytes that libpng writes directly, so the encoder's round
 * trip rests on a decoder checked with independent input. Saved files are compared byte for byte
 * with the encoder's output. A refusal shows as a result that tests false, so success is asserted
 * before a result is dereferenced.
 */
#include "platform/graphics/image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/common/temp_dir.hpp"

namespace {

using platform::graphics::decode_png;

// A 3 × 2 grey-and-alpha PNG written by libpng itself.
std::string grey_alpha_png() {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_GA;
  const std::vector<unsigned char> pixels = {0, 255, 128, 255, 255, 0, 10, 20, 30, 40, 50, 60};
  // With a null buffer libpng only works out the length into size; the second call then writes
  // into a string of that length. The checks are EXPECT because ASSERT needs a function returning
  // void.
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(DecodePng, ConvertsToRgbaAtScaleOne) {
  const auto img = decode_png(grey_alpha_png());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->scale, 1.0);
  // Six pixels of four bytes; asserted because the indexes below reach byte 23. Pixel n starts at
  // 4n, so the second begins at 4 and has its alpha at 7.
  ASSERT_EQ(img->rgba.size(), 3u * 2 * 4);
  // Second pixel: grey 128, opaque.
  EXPECT_EQ(img->rgba[4], 128);
  EXPECT_EQ(img->rgba[6], 128);
  EXPECT_EQ(img->rgba[7], 255);
  // Last pixel: grey 50, alpha 60.
  EXPECT_EQ(img->rgba[20], 50);
  EXPECT_EQ(img->rgba[23], 60);
}

TEST(DecodePng, TruncatedOrForeignBytesGiveNothing) {
  const std::string good = grey_alpha_png();
  // No bytes, the bare 8-byte signature, a cut inside the header chunk (which ends after 33
  // bytes), and a cut that takes the 12-byte end chunk plus one byte of the chunk before it.
  for (std::size_t n : {std::size_t(0), std::size_t(8), std::size_t(30), good.size() - 13})
    EXPECT_FALSE(decode_png(std::string_view(good).substr(0, n))) << n;
  EXPECT_FALSE(decode_png("GIF89a not a png"));
}

TEST(LoadPng, MissingFileGivesNothing) {
  EXPECT_FALSE(platform::graphics::load_png("/nonexistent/picture.png"));
}

TEST(EncodePng, RoundTripsThroughTheDecoderAndAFile) {
  platform::graphics::image picture;
  picture.width = 3;
  picture.height = 2;
  // The third pixel is blue with alpha 0: an exact match shows that colour survives under full
  // transparency.
  picture.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 255};
  const auto bytes = platform::graphics::encode_png(picture);
  ASSERT_TRUE(bytes);
  const auto back = decode_png(std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, picture.rgba);

  test_support::temp_dir dir;
  ASSERT_TRUE(platform::graphics::save_png(dir / "picture.png", picture));
  const auto loaded = platform::graphics::load_png(dir / "picture.png");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rgba, picture.rgba);
  EXPECT_FALSE(platform::graphics::save_png(dir / "no-folder" / "picture.png", picture));
}

// The file written is the bytes encode_png gives; a save that cannot take
// the target's place, or has nothing to write, leaves what was there and no
// part-written file beside it.
TEST(EncodePng, SavedFilesAreTheEncodedBytesAndFailedSavesKeepTheOldFile) {
  platform::graphics::image picture;
  picture.width = 40;
  picture.height = 30;
  picture.rgba.resize(40 * 30 * 4);
  // The pattern repeats every 251 bytes, out of step with the 160-byte rows, so neighbouring rows
  // differ: row 1 starts with 160 * 7 % 251 = 116.
  for (std::size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const auto bytes = platform::graphics::encode_png(picture);
  ASSERT_TRUE(bytes);
  test_support::temp_dir dir;
  const std::filesystem::path file = dir / "picture.png";
  auto read = [](const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(platform::graphics::save_png(file, picture));
  EXPECT_EQ(read(file), *bytes);

  platform::graphics::image empty;
  EXPECT_FALSE(platform::graphics::save_png(file, empty));
  EXPECT_EQ(read(file), *bytes);
  // A folder in the target's place (not empty, so it cannot be replaced).
  const std::filesystem::path folder = dir / "folder.png";
  std::filesystem::create_directories(folder / "inside");
  EXPECT_FALSE(platform::graphics::save_png(folder, picture));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(EncodePng, PicturesWithoutMatchingPixelsAreNotWritten) {
  const struct {
    int width, height;
    std::size_t bytes;
  } rows[] = {{0, 2, 0}, {2, 0, 0}, {2, 2, 15}, {2, 2, 17}, {-1, 2, 8}, {platform::graphics::kMaxImageSide + 1, 1, 0}};
  for (const auto& r : rows) {
    platform::graphics::image picture;
    picture.width = r.width;
    picture.height = r.height;
    // A count of 0 stands for one row of the given width, so the over-wide picture has exactly the
    // bytes its size calls for and only its side can get it refused. The 2 x 2 rows are one byte
    // off the 16 needed.
    picture.rgba.assign(r.bytes ? r.bytes : static_cast<std::size_t>(std::max(r.width, 0)) * 4, 7);
    EXPECT_FALSE(platform::graphics::encode_png(picture)) << r.width << " x " << r.height;
  }
}

}  // namespace
