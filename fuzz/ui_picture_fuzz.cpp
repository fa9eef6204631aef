// Any bytes as a picture a host hands to the UI (a marker, a compass image, a
// junction picture): the first byte picks the screen scale and cap insets,
// the second whether the chunk checksums are made right before decoding (so
// mutations reach the decoder instead of stopping at a checksum), the rest is
// the PNG file. A picture that loads is shown stretched and in nine slices by
// image views and composited; nothing may crash, and the snapshot has the
// window's size.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/graphics/picture.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/window.hpp"

namespace {

void fix_checksums(std::string& png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::uint64_t length = (std::uint64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    if (length > png.size() - at - 12) return;
    const uLong crc = crc32(0, b + 4, uInt(length + 4));
    auto* out = reinterpret_cast<unsigned char*>(png.data() + at + 8 + length);
    out[0] = std::uint8_t(crc >> 24);
    out[1] = std::uint8_t(crc >> 16);
    out[2] = std::uint8_t(crc >> 8);
    out[3] = std::uint8_t(crc);
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size < 2) return 0;
  const double scale = 1 + (data[0] & 3);
  const double inset = (data[0] >> 2) & 15;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[1] & 1) fix_checksums(bytes);
  auto p = graphics::picture::decode(bytes, scale);
  if (!p) return 0;
  if (p->pixels().rgba.size() != std::size_t(p->pixels().width) * std::size_t(p->pixels().height) * 4) std::abort();
  auto win = std::make_shared<ui::window>(ui::rect(0, 0, 24, 16));
  win->set_hidden(false);
  auto plain = ui::image_view::make(p);
  plain->set_frame(ui::rect(0, 0, 12, 16));
  auto sliced = ui::image_view::make(p->with_cap_insets({inset, inset, inset, inset}));
  sliced->set_frame(ui::rect(12, 0, 12, 16));
  win->add_subview(plain);
  win->add_subview(sliced);
  const graphics::image shot = ui::compositor::snapshot(*win);
  if (shot.width <= 0 || shot.rgba.size() != std::size_t(shot.width) * std::size_t(shot.height) * 4) std::abort();
  return 0;
}
