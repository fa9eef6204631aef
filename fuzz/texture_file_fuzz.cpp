// Built-in texture files as the host hands them over: plain or gzip-packed
// containers read into images, whose levels must match their sizes.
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
  return 0;
}
