/*
 * Pairs a pixel canvas with an edge filler of the same size and gives tests pixel-based drawing
 * and reading. Polygon only adds edges; a test then calls Render on the canvas with the filler
 * before reading pixels.
 */
#pragma once
// A canvas with its filler for the raster tests, and the golden picture check.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "raz/cross/raster/gtl_canvas.hpp"
#include "tests/support/common/bmp_picture.hpp"

namespace raster_test {

struct Canvas {
  Canvas(int w, int h, uint32_t background = 0) {
    // ASSERT cannot be used in a constructor, so a failed Create is recorded and the test goes on.
    EXPECT_EQ(canvas.Create(w, h), 0);
    EXPECT_EQ(filler.Create(w, h), 0);
    canvas.Fill(background);
  }
  uint32_t At(int x, int y) const { return canvas.Pixels()[static_cast<std::size_t>(y) * canvas.Width() + x]; }
  test_support::rgba_image Picture() const {
    return test_support::image_from_pixels(canvas.Pixels(), canvas.Width(), canvas.Height());
  }
  // A closed polygon through pixel points, as subpixels (x 16, truncated).
  void Polygon(std::initializer_list<std::pair<double, double>> points) {
    const auto* first = points.begin();
    const std::pair<double, double>* prev = nullptr;
    for (const auto& p : points) {
      if (prev != nullptr) filler.LineIn(Sub(prev->first), Sub(prev->second), Sub(p.first), Sub(p.second));
      prev = &p;
    }
    // Without this closing edge the covers in a row would not cancel. An empty list adds nothing.
    if (prev != nullptr) filler.LineIn(Sub(prev->first), Sub(prev->second), Sub(first->first), Sub(first->second));
  }
  static long Sub(double v) { return static_cast<long>(v * 16.0); }

  GTL::TVGL<GTL::CCLR::C888> canvas;
  GTL::TScanLine<GTL::CGTL> filler;
};

inline std::filesystem::path Golden(const std::string& name) {
  return test_support::source_path("tests/raz/cross/raster/golden/" + name);
}

}  // namespace raster_test
