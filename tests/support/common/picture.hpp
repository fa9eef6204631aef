#pragma once
// Pictures for drawing tests and hosts: 32-bit BMPs read into plain pixel
// arrays, PNG files written and read with libpng, and the comparison of a
// drawing with its committed golden PNG within a tolerance.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Pixels 0x00RRGGBB, rows top first.
struct picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A 32-bit uncompressed or bit-field BMP (top-down or bottom-up); false for
// anything else or short bytes.
bool picture_from_bmp(const unsigned char* bytes, std::size_t size, picture& out);
picture picture_from_pixels(const uint32_t* pixels, int width, int height);

bool write_png(const std::filesystem::path& path, const picture& p);
bool read_png(const std::filesystem::path& path, picture& out);

// Compares `actual` with the golden PNG: equal size, and at most
// `max_off_pixels` pixels whose largest channel difference exceeds
// `tolerance`. Empty when they agree, else what differs. With
// VEXA_UPDATE_GOLDEN=1 in the environment, or when the golden file is
// missing, the golden is written from `actual` (and a missing one is
// reported). On a difference the actual picture is written beside the build
// (VEXA_PICTURE_OUT, default the temporary folder) for looking at.
std::string compare_golden(const picture& actual, const std::filesystem::path& golden, int tolerance = 8,
                           std::size_t max_off_pixels = 0);

}  // namespace test_support
