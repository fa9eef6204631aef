#pragma once
// Drawn pictures as images for png_golden: 32-bit BMPs (as the engine hands
// them out) and canvases of 0x00RRGGBB words, turned into RGBA images
// (alpha 255).

#include <cstddef>
#include <cstdint>

#include "tests/support/common/png_golden.hpp"

namespace test_support {

// A 32-bit uncompressed or bit-field BMP, rows top-down or bottom-up; false
// for anything else or short bytes.
bool image_from_bmp(const unsigned char* bytes, std::size_t size, rgba_image& out);
// Canvas words 0x00RRGGBB, rows top first.
rgba_image image_from_pixels(const uint32_t* pixels, int width, int height);
// The pixel at (x, y) as 0x00RRGGBB.
uint32_t rgb_at(const rgba_image& image, int x, int y);

}  // namespace test_support
