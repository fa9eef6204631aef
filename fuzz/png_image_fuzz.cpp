// Any bytes as a PNG picture file: decoding refuses or yields a picture whose
// pixel buffer matches its size.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto img = platform::graphics::decode_png(std::string_view(reinterpret_cast<const char*>(data), size));
  if (img && img->rgba.size() != std::size_t(img->width) * std::size_t(img->height) * 4) std::abort();
  return 0;
}
