/*
 * Keeps the newest presented GL frame as a reader function and turns it into a picture the first
 * time frame() is asked for it, by render_content() or, for an opaque layer,
 * content_replaces_bounds(). A target decides the drawable's size in place of the bounds and is
 * told of each present. While the overlay flag, shared by all these layers, is on, a layer with a
 * target draws by clearing its bounds, with no read-back.
 */
#include "platform/ui/gl_layer.hpp"

#include <cmath>
#include <cstring>

namespace platform::ui {

namespace {

int pixels(double points, double scale) {
  // Halves round away from zero: 100.25 points at scale 2 give 200.5, so 201 pixels. A NaN fails
  // both comparisons below and gives 0, as does a side above the limit.
  const double v = std::round(points * scale);
  return v > 0 && v <= graphics::kMaxImageSide ? int(v) : 0;
}

bool g_compositing_overlay = false;

}  // namespace

void gl_layer::set_compositing_overlay(bool on) { g_compositing_overlay = on; }

int gl_layer::drawable_width() const {
  return m_target ? m_target->pixel_width() : pixels(bounds().width(), contents_scale());
}
int gl_layer::drawable_height() const {
  return m_target ? m_target->pixel_height() : pixels(bounds().height(), contents_scale());
}

void gl_layer::present(read_back frame) {
  m_reader = std::move(frame);
  m_frame = nullptr;
  m_read = false;
  ++m_presents;
  if (m_target) m_target->frame_drawn(*this);
}

graphics::picture::ptr gl_layer::frame() {
  if (!m_read && m_reader) {
    // Set before the reader runs, so one that answers nothing is not called again until the next
    // present().
    m_read = true;
    ++m_read_backs;
    if (auto img = m_reader()) {
      img->scale = contents_scale();
      // Only drawn (by the compositor, into snapshots): one copy, the
      // premultiplied surface, made in the read-back's own buffer.
      m_frame = graphics::picture::make_drawn(std::move(*img));
    }
  }
  return m_frame;
}

bool gl_layer::content_replaces_bounds() {
  if (g_compositing_overlay && m_target) return true;
  return opaque && frame() != nullptr;
}

bool gl_layer::content_only_clears() const { return g_compositing_overlay && m_target; }

std::optional<std::string> gl_layer::content_key() const {
  if (g_compositing_overlay && m_target) return std::string("clear");
  // One byte for opaque, then the raw bytes of the 64-bit counter: 9 in all, binary rather than
  // text.
  std::string key(sizeof m_presents + 1, '\0');
  key[0] = opaque ? 'o' : 't';
  std::memcpy(key.data() + 1, &m_presents, sizeof m_presents);
  return key;
}

void gl_layer::render_content(graphics::context& c, const layer_values& v) {
  if (g_compositing_overlay && m_target) {
    // What lies below is hidden by the GL frame: the overlay is clear here.
    c.save();
    c.set_blend_mode(graphics::blend_mode::copy);
    c.clip_to_rect(box_of(v.bounds));
    c.set_fill_color({0, 0, 0, 0});
    c.fill_rect(box_of(v.bounds));
    c.restore();
    return;
  }
  auto f = frame();
  if (!f) return;
  const graphics::box b = box_of(v.bounds);
  if (opaque) {
    // An opaque drawable replaces what lies below, alpha included.
    c.save();
    c.set_blend_mode(graphics::blend_mode::copy);
    c.clip_to_rect(b);
    c.draw_picture(*f, b);
    c.restore();
    return;
  }
  c.draw_picture(*f, b);
}

}  // namespace platform::ui
