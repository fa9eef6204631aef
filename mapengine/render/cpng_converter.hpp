#pragma once
// The engine's image decoder for raster tiles: an 8-byte solid tile, PNG or
// JPEG to a malloc'ed bitmap (RGB, or RGBA for PNGs with alpha), rows top to
// bottom. Any thread.

#include <cstdint>

class CPngConverter {
 public:
  // The bitmap (the caller frees it with free) and its byte count, width and
  // height; null for input that does not decode or a side over `maxSide`.
  static uint8_t* PngToBitmap(const uint8_t* bytes, uint32_t length, uint32_t* size, int* width, int* height,
                              int maxSide = 4096);
};
