// Junction pictures as the car bridge receives them. Byte 0 picks the
// format (even: 2, a 32-bit BMP; odd: 1, a PNG background and arrow).
// Format 2: bytes 1 and 3 are the width and height (up to 255 each) the
// engine would pass beside the picture; the rest is the picture, handed in an
// exact buffer of the 54 + width x height x 4 bytes those sizes promise
// (inputs too short for them are skipped). Format 1: bytes 1-2 say where the
// rest splits into the two PNG files. A picture that comes out must be
// opaque, of the background's size, with a buffer matching it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "navi/bridge/vexa_navi_bridge_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t* rest = data + 5;
  const std::size_t restSize = size - 5;
  std::optional<platform::graphics::image> picture;
  if ((data[0] & 1) == 0) {
    const int width = data[1];
    const int height = data[3];
    const std::size_t need = 54 + std::size_t(width) * std::size_t(height) * 4;
    if (restSize < need) return 0;
    std::unique_ptr<unsigned char[]> exact(new unsigned char[need]);
    std::memcpy(exact.get(), rest, need);
    picture = navi::JunctionPicture(2, exact.get(), nullptr, width, height);
    if (picture && (picture->width != width || picture->height != height)) std::abort();
  } else {
    const std::size_t split = (std::size_t(data[1]) << 8 | data[2]) % (restSize + 1);
    std::unique_ptr<unsigned char[]> back(new unsigned char[split + 1]);
    std::unique_ptr<unsigned char[]> arrow(new unsigned char[restSize - split + 1]);
    std::memcpy(back.get(), rest, split);
    std::memcpy(arrow.get(), rest + split, restSize - split);
    picture = navi::JunctionPicture(1, back.get(), arrow.get(), int(split), int(restSize - split));
  }
  if (!picture) return 0;
  if (picture->rgba.size() != std::size_t(picture->width) * std::size_t(picture->height) * 4) std::abort();
  for (std::size_t i = 3; i < picture->rgba.size(); i += 4)
    if (picture->rgba[i] != 255) std::abort();
  return 0;
}
