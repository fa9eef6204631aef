/*
 * Shows a bubble with a title, a subtitle and optional accessory views on either side, its pointer
 * aimed at an anchor rectangle. Presenting measures the content, derives a frame above the anchor
 * and the shift that would keep it inside a constraining view, then places, lays out and fades in
 * the bubble. The delegate may put the shift off, in which case a main-queue timer repeats the
 * calculation from the saved anchor. Presenting again or dismissing cancels that timer first.
 * Instances must be owned by a shared_ptr, since presenting hands out shared and weak references
 * to the view itself.
 */
#include "platform/ui/callout_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/context.hpp"

namespace platform::ui {

namespace {

// Horizontal padding at each end of the body; fitted_size uses 0.8 of it, 8, above and below.
constexpr double kPad = 10;
constexpr double kGap = 8;
constexpr double kRadius = 8;
constexpr double kMinWidth = 75;
constexpr double kMargin = 6;  // from the constraining view's edges

}  // namespace

callout_view::callout_view() : view(rect{}) {
  set_background_color(color::clear());
  m_title = label::make();
  m_title->set_font(graphics::font::bold_system(17));
  m_title->set_background_color(color::clear());
  m_subtitle = label::make();
  m_subtitle->set_font(graphics::font::system(13));
  m_subtitle->set_text_color(color::rgb(0.35, 0.35, 0.35));
  m_subtitle->set_background_color(color::clear());
  add_subview(m_title);
  add_subview(m_subtitle);
}

void callout_view::set_left_accessory_view(view::ptr v) {
  if (v == m_left) return;
  // An accessory that has since been moved to another superview is left there.
  if (m_left && m_left->superview() == this) m_left->remove_from_superview();
  m_left = std::move(v);
  if (m_left) add_subview(m_left);
  set_needs_layout();
}

void callout_view::set_right_accessory_view(view::ptr v) {
  if (v == m_right) return;
  if (m_right && m_right->superview() == this) m_right->remove_from_superview();
  m_right = std::move(v);
  if (m_right) add_subview(m_right);
  set_needs_layout();
}

size callout_view::fitted_size(double max_width) {
  const size big{10000, 100};
  const size t = m_title->text().empty() ? size{0, 0} : m_title->size_that_fits(big);
  const size s = m_subtitle->text().empty() ? size{0, 0} : m_subtitle->size_that_fits(big);
  double w = std::max(t.width, s.width);
  double h = t.height + s.height;
  if (m_left) w += m_left->bounds().width() + kGap, h = std::max(h, m_left->bounds().height());
  if (m_right) w += m_right->bounds().width() + kGap, h = std::max(h, m_right->bounds().height());
  // A title 100 wide with a left accessory 32 wide gives 100 + 32 + 8 + 20 = 160. The upper bound
  // is raised to at least kMinWidth because std::clamp needs its low bound not to exceed its high
  // one.
  w = std::clamp(w + 2 * kPad, kMinWidth, std::max(kMinWidth, max_width));
  return {w, std::max(h, 24.0) + 2 * kPad * 0.8 + kPointerHeight};
}

void callout_view::layout_subviews() {
  const rect b = bounds();
  const double body = b.height() - kPointerHeight;
  // x0 and x1 close in on the space left for the labels. At a width of 160 with a left accessory
  // 32 wide, the accessory is centred at 26 and the labels run from 50 to 150. The accessories
  // keep their own size.
  double x0 = kPad, x1 = b.width() - kPad;
  if (m_left) {
    const rect l = m_left->bounds();
    m_left->set_center({x0 + l.width() / 2, body / 2});
    x0 += l.width() + kGap;
  }
  if (m_right) {
    const rect r = m_right->bounds();
    m_right->set_center({x1 - r.width() / 2, body / 2});
    x1 -= r.width() + kGap;
  }
  // Narrow bounds can make x1 fall below x0; the labels then get zero width, not a negative one.
  const size big{std::max(0.0, x1 - x0), 100};
  const double th = m_title->text().empty() ? 0 : m_title->size_that_fits(big).height;
  const double sh = m_subtitle->text().empty() ? 0 : m_subtitle->size_that_fits(big).height;
  const double top = (body - th - sh) / 2;
  m_title->set_frame({x0, top, big.width, th});
  m_subtitle->set_frame({x0, top + th, big.width, sh});
}

// Returns the frame unshifted and gives the correction in `shift`, so the caller can apply it now
// or later. With the area starting at x = 6, a bubble 160 wide whose tip is at 40 starts at -40
// and gets a shift of 46.
rect callout_view::frame_at_anchor(const rect& anchor, view& in, view* constrained_to, size& shift) {
  const double limit = constrained_to ? constrained_to->bounds().width() - 2 * kMargin : 10000;
  const size s = fitted_size(limit);
  // The tip on the anchor's top middle.
  const point tip{anchor.mid_x() + m_offset.x, anchor.min_y() + m_offset.y};
  const rect frame{tip.x - s.width / 2, tip.y - s.height, s.width, s.height};
  shift = {0, 0};
  if (constrained_to) {
    // Kept inside the constraining view (in `in`'s coordinates).
    const rect area = constrained_to->convert_rect_to(constrained_to->bounds(), &in).inset(kMargin, kMargin);
    if (frame.min_x() < area.min_x()) shift.width = area.min_x() - frame.min_x();
    if (frame.max_x() > area.max_x()) shift.width = area.max_x() - frame.max_x();
    if (frame.min_y() < area.min_y()) shift.height = area.min_y() - frame.min_y();
  }
  return frame;
}

void callout_view::place(const rect& frame, const rect& anchor) {
  const double tip_x = anchor.mid_x() + m_offset.x;
  // The tip stays on the anchor although the frame was shifted: a tip at 40 in a frame starting at
  // 6 gives 34. The clamp keeps the pointer's base, kPointerHeight to each side, clear of the
  // corner radii.
  m_pointer_x = std::clamp(tip_x - frame.min_x(), kRadius + kPointerHeight, frame.width() - kRadius - kPointerHeight);
  set_frame(frame);
  set_needs_layout();
  layout_if_needed();
  set_needs_display();
}

void callout_view::present_from_rect(const rect& anchor, view& in, view* constrained_to, bool animated) {
  cancel_refit();
  m_anchor = anchor;
  m_constrained = constrained_to ? constrained_to->weak_from_this() : std::weak_ptr<view>();
  size shift;
  rect frame = frame_at_anchor(anchor, in, constrained_to, shift);
  if ((shift.width != 0 || shift.height != 0) && m_delegate) {
    const double delay = m_delegate->callout_view_delay_for_reposition(*this, shift);
    // A zero, negative or non-finite delay means the shift is applied at once; longer waits are
    // cut to 10 seconds.
    if (std::isfinite(delay) && delay > 0) {
      // Shown where it is; fitted once the delay has passed.
      shift = {0, 0};
      // Weak, so a waiting timer does not keep the callout alive.
      std::weak_ptr<view> weak = weak_from_this();
      m_refit = dispatch::main_queue::shared().post_after(
          std::chrono::duration_cast<dispatch::clock::duration>(std::chrono::duration<double>(std::min(delay, 10.0))),
          [weak] {
            if (auto v = std::static_pointer_cast<callout_view>(weak.lock())) {
              v->m_refit = 0;
              v->refit();
            }
          });
    }
  }
  frame = {frame.min_x() + shift.width, frame.min_y() + shift.height, frame.width(), frame.height()};
  if (superview() != &in) in.add_subview(shared_from_this());
  place(frame, anchor);
  // A dismissal still fading may have left the alpha at 0.
  set_alpha(1);
  if (animated) {
    set_transform(affine::scaling(0.8, 0.8));
    set_alpha(0);
    view::animate(0.2, [this] {
      set_transform(affine::identity());
      set_alpha(1);
    });
  }
}

// Measures again, since the content or the views may have changed during the delay, and does not
// ask the delegate a second time. If the constraining view is gone, the bubble is placed without a
// shift.
void callout_view::refit() {
  view* in = superview();
  if (in == nullptr) return;
  const std::shared_ptr<view> constrained = m_constrained.lock();
  size shift;
  const rect frame = frame_at_anchor(m_anchor, *in, constrained.get(), shift);
  place({frame.min_x() + shift.width, frame.min_y() + shift.height, frame.width(), frame.height()}, m_anchor);
}

void callout_view::cancel_refit() {
  if (m_refit != 0) dispatch::main_queue::shared().cancel_timer(m_refit);
  m_refit = 0;
}

void callout_view::dismiss(bool animated) {
  cancel_refit();
  if (superview() == nullptr) return;
  if (!animated) {
    remove_from_superview();
    return;
  }
  std::weak_ptr<view> weak = weak_from_this();
  view::animate(
      0.15, [this] { set_alpha(0); },
      [weak](bool) {
        if (auto v = weak.lock()) {
          v->remove_from_superview();
          // Restored once it is off screen, so the next presentation does not start out
          // transparent.
          v->set_alpha(1);
        }
      });
}

void callout_view::draw_rect(graphics::context& c, const rect&) {
  const rect b = bounds();
  // One outline: the rounded body with the pointer coming out of its
  // bottom edge.
  const double x0 = 0.5, y0 = 0.5, x1 = b.width() - 0.5, y1 = b.height() - kPointerHeight - 0.5, r = kRadius;
  const double pi = 3.14159265358979323846;
  auto outline = [&] {
    c.begin_path();
    c.move_to(x0 + r, y0);
    c.line_to(x1 - r, y0);
    c.add_arc(x1 - r, y0 + r, r, -pi / 2, 0, true);
    c.line_to(x1, y1 - r);
    c.add_arc(x1 - r, y1 - r, r, 0, pi / 2, true);
    // The pointer's base is twice as wide as the pointer is high, so its sides slope at 45 degrees
    // down to the tip.
    c.line_to(m_pointer_x + kPointerHeight, y1);
    c.line_to(m_pointer_x, b.height() - 0.5);
    c.line_to(m_pointer_x - kPointerHeight, y1);
    c.line_to(x0 + r, y1);
    c.add_arc(x0 + r, y1 - r, r, pi / 2, pi, true);
    c.line_to(x0, y0 + r);
    c.add_arc(x0 + r, y0 + r, r, pi, 3 * pi / 2, true);
    c.close_path();
  };
  c.save();
  outline();
  // Opaque: what lies under the bubble does not show through its text.
  c.set_fill_color(m_highlighted ? color::white(0.85) : color::white(1));
  c.fill_path();
  // Built again for the stroke, which then does not depend on what filling leaves of the path.
  outline();
  c.set_stroke_color(color::white(0, 0.3));
  c.set_line_width(1);
  c.stroke_path();
  c.restore();
}

bool callout_view::point_inside(point p) {
  const rect b = bounds();
  // Touches count down to half the pointer's height, across the full width; the lower half of that
  // strip is outside.
  return p.x >= 0 && p.y >= 0 && p.x < b.width() && p.y < b.height() - kPointerHeight / 2;
}

void callout_view::touches_began(const touch_set&) {
  if (m_delegate && m_delegate->callout_view_should_highlight(*this)) {
    m_highlighted = true;
    set_needs_display();
  }
}

void callout_view::touches_ended(const touch_set&) {
  const bool was = m_highlighted;
  // Cleared before the delegate hears of the tap, which is reported whether or not highlighting
  // was allowed.
  m_highlighted = false;
  if (was) set_needs_display();
  if (m_delegate) m_delegate->callout_view_tapped(*this);
}

void callout_view::touches_cancelled(const touch_set&) {
  m_highlighted = false;
  set_needs_display();
}

}  // namespace platform::ui
