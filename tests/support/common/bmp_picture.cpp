/*
 * Turns BMP bytes or canvas words into packed RGBA images and reads single pixels back. Both
 * converters size the pixel buffer first and then fill it through one helper, so a word written
 * there comes back from rgb_at() unchanged apart from its top byte, which is dropped.
 */
#include "tests/support/common/bmp_picture.hpp"

namespace test_support {

namespace {

// Assembles the value byte by byte, so neither alignment nor the host's byte order matters. Pixel
// bytes 30 20 10 00 (blue first) give 0x00102030.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put(rgba_image& image, std::size_t i, uint32_t rgb) {
  image.pixels[4 * i] = static_cast<uint8_t>(rgb >> 16);
  image.pixels[4 * i + 1] = static_cast<uint8_t>(rgb >> 8);
  image.pixels[4 * i + 2] = static_cast<uint8_t>(rgb);
  image.pixels[4 * i + 3] = 0xFF;
}

}  // namespace

bool image_from_bmp(const unsigned char* b, std::size_t size, rgba_image& out) {
  if (b == nullptr || size < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = le32(b + 10);
  const int32_t w = static_cast<int32_t>(le32(b + 18));
  const int32_t h = static_cast<int32_t>(le32(b + 22));
  const uint32_t compression = le32(b + 30);
  const unsigned bits = b[28] | b[29] << 8;
  if (bits != 32 || (compression != 0 && compression != 3) || w <= 0 || h == 0 || h == INT32_MIN) return false;
  const int64_t rows = h < 0 ? -int64_t(h) : h;
  const uint64_t bytes = uint64_t(w) * uint64_t(rows) * 4;
  // The offset is compared with the size first, so that the subtraction cannot wrap below zero.
  if (rows > 65536 || offset > size || bytes > size - offset) return false;
  out.width = w;
  out.height = static_cast<int>(rows);
  out.pixels.assign(static_cast<std::size_t>(bytes), 0);
  for (int64_t y = 0; y < rows; ++y) {
    // A positive height means the bottom row is stored first: with h = 3, output row 0 comes from
    // stored row 2; with h = -3 it comes from stored row 0.
    const int64_t src = h < 0 ? y : rows - 1 - y;
    const unsigned char* row = b + offset + static_cast<std::size_t>(src) * static_cast<std::size_t>(w) * 4;
    for (int x = 0; x < w; ++x) put(out, static_cast<std::size_t>(y) * w + x, le32(row + 4 * x));
  }
  return true;
}

rgba_image image_from_pixels(const uint32_t* pixels, int width, int height) {
  rgba_image image;
  image.width = width;
  image.height = height;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.pixels.assign(n * 4, 0);
  for (std::size_t i = 0; i < n; ++i) put(image, i, pixels[i]);
  return image;
}

uint32_t rgb_at(const rgba_image& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return uint32_t(image.pixels[i]) << 16 | uint32_t(image.pixels[i + 1]) << 8 | image.pixels[i + 2];
}

}  // namespace test_support
