#pragma once
// Bitmap pictures: RGBA8 pixels with straight alpha, rows top to bottom, and
// the screen scale they are meant for (a picture of 244 × 58 pixels at scale 2
// covers 122 × 29 points).
//
// Ownership: plain values (pixels owned by the image), copied or shared read-only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::graphics {

struct image {
  int width = 0;   // pixels
  int height = 0;
  double scale = 1.0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  double point_width() const { return width / scale; }
  double point_height() const { return height / scale; }
};

// The largest side a decoded picture may have; larger ones are refused before
// any pixel memory is taken.
inline constexpr int kMaxImageSide = 8192;

// Decodes a standard PNG file (any colour type and depth, converted to RGBA8)
// at scale 1; nothing for bytes that are not a whole PNG, a picture larger
// than kMaxImageSide on a side, or a header whose size the file's bytes
// cannot hold even at the best compression deflate allows (so a few bytes
// never take hundreds of megabytes).
std::optional<image> decode_png(std::string_view bytes);
// Reads and decodes a PNG file; nothing when it cannot be read or decoded.
std::optional<image> load_png(const std::filesystem::path& path);

// The picture as an 8-bit RGBA PNG file; nothing for a picture without
// pixels, larger than kMaxImageSide on a side, or whose pixel buffer does not
// hold width * height * 4 bytes.
std::optional<std::vector<std::uint8_t>> encode_png(const image& picture);
// Writes encode_png's file to `path`; false when there is nothing to write or
// the file cannot be written.
bool save_png(const std::filesystem::path& path, const image& picture);

}  // namespace platform::graphics
