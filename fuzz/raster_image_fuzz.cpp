// Raster tile images: solid tiles, PNG and JPEG as the conversion task
// decodes them (every input goes through the format its first bytes pick),
// and JPEG once more for inputs that a PNG signature would have taken.

#include <cstdint>
#include <string_view>

#include "platform/graphics/raster_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = platform::graphics::decode_raster(bytes, 1024);
  if (decoded && decoded->pixels.size() != static_cast<size_t>(decoded->width) * decoded->height * decoded->channels) {
    __builtin_trap();
  }
  if (size > 8) platform::graphics::decode_jpeg_bitmap(bytes, 1024);
  return 0;
}
