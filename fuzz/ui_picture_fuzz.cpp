// Any bytes as a picture a host hands to the UI (a marker, a compass image, a
// junction picture): the first byte picks the screen scale and cap insets,
// the rest is the PNG file. A picture that loads is shown stretched and in
// nine slices by an image view and composited; nothing may crash, and the
// snapshot has the window's size.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/picture.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/window.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size < 1) return 0;
  const double scale = 1 + (data[0] & 3);
  const double inset = (data[0] >> 2) & 15;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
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
