#pragma once
// Pictures encoded in memory for decoding tests and benchmarks: PNG (RGB,
// RGBA or grey) through libpng's simplified writer and JPEG (RGB or grey)
// through libjpeg-turbo; and any bytes packed as gzip.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// `channels` 1 (grey), 3 (RGB) or 4 (RGBA); pixels rows top first.
std::string encode_png(int width, int height, int channels, const std::vector<uint8_t>& pixels);
// `channels` 1 or 3; quality 1 to 100.
std::string encode_jpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels, int quality = 90);
// A 256 x 256 test picture: a gradient with a diagonal band, `channels` 3 or 4
// (alpha falling off to the right).
std::vector<uint8_t> tile_pixels(int channels, uint8_t tint);
// The bytes as one gzip member (best compression).
std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& in);

}  // namespace test_support
