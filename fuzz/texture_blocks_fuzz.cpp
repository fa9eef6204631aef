// The block decoders of texture levels on their own: a layout and a size
// chosen by the input (any side, powers of two or not, up to the largest),
// and the rest as the level's blocks, cut anywhere. A level is decoded
// exactly when the bytes cover it, writes every pixel, and decodes the same
// twice.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mapengine/render/layer/tg_texture_blocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const auto layout = static_cast<TgBlockLayout>(data[0] % 3);
  // Sides of up to 17 bits, so that sizes past the largest are tried too.
  const uint32_t width = (static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8) << (data[0] >> 7);
  const uint32_t height = (static_cast<uint32_t>(data[3]) | static_cast<uint32_t>(data[4]) << 8)
                          << ((data[0] >> 6) & 1);
  const uint8_t* blocks = data + 5;
  const size_t length = size - 5;
  const size_t need = TgBlockLevelBytes(layout, width, height);
  if (need == 0 || need > length) {
    uint8_t pixel[4] = {};
    if (TgDecodeBlocks(layout, blocks, length, width, height, pixel)) __builtin_trap();
    return 0;
  }
  const size_t pixels = static_cast<size_t>(width) * height * 4;
  std::vector<uint8_t> first(pixels, 0x00), second(pixels, 0xFF);
  if (!TgDecodeBlocks(layout, blocks, length, width, height, first.data())) __builtin_trap();
  if (!TgDecodeBlocks(layout, blocks, need, width, height, second.data())) __builtin_trap();
  if (first != second) __builtin_trap();
  if (layout == TgBlockLayout::kEtc1) {
    for (size_t i = 3; i < pixels; i += 4)
      if (first[i] != 255) __builtin_trap();
  }
  return 0;
}
