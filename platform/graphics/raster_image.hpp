#pragma once
// Raster tile images: an 8-byte solid-colour tile, PNG (libpng 1.6) or JPEG
// (libjpeg-turbo through its 6b interface, read from memory) decoded into a
// plain bitmap, rows top to bottom, 3 bytes a pixel (R, G, B) or 4 (R, G,
// B, A).
//
// Solid tile: u16 width, u16 height (little-endian), blue, green, red, 0.
// PNG: palette and low bit depths are expanded and 16-bit samples cut to 8;
// grey becomes RGB; an alpha channel or a transparency chunk gives RGBA.
// JPEG: fast integer DCT, no fancy upsampling, no block smoothing; one or
// three components give RGB (grey into all three channels); data that ends
// early decodes as if an end-of-image marker followed.
//
// Every size is computed in 64 bits from the image's own header and checked
// against a side limit before any pixel memory is taken; input that is not
// a whole image, and every decoder error, gives nothing. Any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/graphics/image.hpp"

namespace platform::graphics {

struct bitmap {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 or 4
  std::vector<std::uint8_t> pixels;
};

// The largest side a decoded raster image may have.
inline constexpr int kMaxRasterSide = 4096;

// Bytes shorter than 8 give nothing; exactly 8 a solid tile; the PNG
// signature a PNG; anything else is read as JPEG.
std::optional<bitmap> decode_raster(std::string_view bytes, int max_side = kMaxRasterSide);

std::optional<bitmap> decode_solid_tile(std::string_view bytes, int max_side = kMaxRasterSide);
std::optional<bitmap> decode_png_bitmap(std::string_view bytes, int max_side = kMaxRasterSide);
std::optional<bitmap> decode_jpeg_bitmap(std::string_view bytes, int max_side = kMaxRasterSide);

// A downloaded picture file, PNG or JPEG (by its signature), as an RGBA8
// image at scale 1 (JPEG opaque); nothing for any other bytes or a picture
// the decoders refuse.
std::optional<image> decode_image(std::string_view bytes, int max_side = kMaxRasterSide);

}  // namespace platform::graphics
