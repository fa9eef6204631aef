/*
 * Decodes an encoded raster image and copies its pixels into a C heap block, because the decoder's
 * own result is destroyed on return.
 */
#include "mapengine/render/cpng_converter.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/graphics/raster_image.hpp"

uint8_t* CPngConverter::PngToBitmap(const uint8_t* bytes, uint32_t length, uint32_t* size, int* width, int* height,
                                    int maxSide) {
  // Cleared before the first early return, so every failure reports 0 bytes, while width and
  // height keep their old values.
  if (size != nullptr) *size = 0;
  if (bytes == nullptr) return nullptr;
  std::optional<platform::graphics::bitmap> decoded =
      platform::graphics::decode_raster(std::string_view(reinterpret_cast<const char*>(bytes), length), maxSide);
  // The count is reported in 32 bits, so larger pixel data is refused rather than truncated.
  if (!decoded || decoded->pixels.empty() || decoded->pixels.size() > UINT32_MAX) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(decoded->pixels.size()));
  if (out == nullptr) return nullptr;
  std::memcpy(out, decoded->pixels.data(), decoded->pixels.size());
  if (size != nullptr) *size = static_cast<uint32_t>(decoded->pixels.size());
  if (width != nullptr) *width = decoded->width;
  if (height != nullptr) *height = decoded->height;
  return out;
}
