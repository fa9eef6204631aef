#pragma once
// Pictures in tests: RGBA images read from and written to PNG files, and the
// comparison of a frame read back from GL with a committed golden image.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct rgba_image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, top row first
};

bool write_png(const std::filesystem::path& p, const rgba_image& image);
// The pixels whose red, green and blue each lie within `tolerance` of (r, g, b).
int count_pixels_near(const rgba_image& image, int r, int g, int b, int tolerance);
bool read_png(const std::filesystem::path& p, rgba_image* image);

// Compares `actual` with the golden PNG: a pixel differs when any channel is
// more than `tolerance` apart, and at most `max_bad_fraction` of the pixels
// may differ. Empty on a match, else what went wrong. The actual image is
// written to the temporary folder as "<golden name>.actual.png" on a
// mismatch, and, when the sizes agree, a diff as "<golden name>.diff.png"
// (differing pixels red over a faded copy of the golden); with
// VEXA_UPDATE_GOLDEN=1 in the environment the golden file is
// (re)written from `actual` instead.
std::string compare_with_golden(const std::filesystem::path& golden, const rgba_image& actual, int tolerance,
                                double max_bad_fraction);

// The source tree's path of a file: under VEXA_SOURCE_DIR when that is set,
// else under the tree this test support library was built from, so a test
// program run by hand from the build folder finds its goldens and fixtures.
std::filesystem::path source_path(const std::string& relative);

}  // namespace test_support
