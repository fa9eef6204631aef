#pragma once
// A junction picture with a white square mark, and the shape of that mark
// as a junction panel shows it: the suites that put the picture into a panel
// measure whether the panel kept its shape.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>

#include "platform/graphics/image.hpp"

namespace navi_test {

// A square picture of a grey ground with a white square in its middle, a
// quarter of its side: a junction as the engine draws it.
inline platform::graphics::image SquareJunction(int side) {
  platform::graphics::image px;
  px.width = px.height = side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool mark = std::abs(x - side / 2) < side / 8 && std::abs(y - side / 2) < side / 8;
      const std::uint8_t v = mark ? 255 : 0x61;
      px.rgba.insert(px.rgba.end(), {v, v, v, 255});
    }
  return px;
}

// The width over the height of the box around the white pixels of `shot`
// from row `fromRow` down (the rows above hold the header's white text);
// 0 when there are none.
inline double MarkAspect(const platform::graphics::image& shot, int fromRow) {
  int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1;
  for (int y = std::max(fromRow, 0); y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.rgba.data() + (std::size_t(y) * shot.width + x) * 4;
      if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  return x1 < x0 ? 0 : double(x1 - x0 + 1) / double(y1 - y0 + 1);
}

}  // namespace navi_test
