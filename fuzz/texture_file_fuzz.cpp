// Built-in texture files as the host hands them over: plain or gzip-packed
// containers read into images, whose levels must match their sizes; the
// road band profile of an image keeps its parts in order inside the band,
// and the shown part of a cap quad inside the quad.
#include <cstddef>
#include <cstdint>

#include "mapengine/render/layer/tg_texture_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TgTextureImage image;
  if (TgReadTextureFile(data, size, &image) != kTextureFileOk) {
    if (!image.levels.empty()) __builtin_trap();
    return 0;
  }
  uint32_t w = image.width, h = image.height;
  for (const auto& level : image.levels) {
    if (level.size() != static_cast<size_t>(w) * h * image.bytesPerPixel) __builtin_trap();
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const auto band = TgLineBand::FromImage(image);
  if (band == nullptr) return 0;
  const float ranges[][2] = {{-0.25f, 0.75f}, {-0.45f, 0.95f}, {0.3f, 0.4f}, {-3.0f, 5.0f}};
  for (const auto& r : ranges) {
    float from = -1, solidFrom = -1, solidTo = -1, to = -1;
    if (!band->Parts(r[0], r[1], &from, &solidFrom, &solidTo, &to)) continue;
    if (!(0 <= from && from <= solidFrom && solidFrom < solidTo && solidTo <= to && to <= 1)) __builtin_trap();
  }
  // The shown part of a cap quad lies inside the quad.
  const float caps[][4] = {{-0.25f, 0.75f, 0.5f, 0.25f}, {-0.45f, 0.95f, 0.5f, 0.15f}, {0.3f, 0.4f, 0.1f, 0.1f},
                           {-3.0f, 0.5f, 3.9f, -0.1f}};
  for (const auto& c : caps) {
    float from = -1, to = -1, reach = -1;
    if (!band->CapParts(c[0], c[1], c[2], c[3], &from, &to, &reach)) continue;
    if (!(0 <= reach && reach <= 1)) __builtin_trap();
    if (reach > 0 && !(0 <= from && from < to && to <= 1)) __builtin_trap();
  }
  return 0;
}
