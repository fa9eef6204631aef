#pragma once
// The ready-made callout bubble: a white rounded bubble with a pointer at
// its bottom, a bold title, an optional subtitle and optional left and right
// accessory views, presented above a rect of a view (it becomes a subview of
// that view) and kept inside another view's bounds.
//
// Its delegate (not owned) hears a tap on the bubble, says whether the bubble
// highlights while touched, and is asked before the bubble is moved sideways
// or down to fit (with the offset it needs).
//
// Main thread only.
//
// Ownership: a shared view; it owns its labels; accessory views are shared with the host.

#include <memory>
#include <string>

#include "platform/dispatch/queue.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

class callout_view;

class callout_view_delegate {
 public:
  virtual ~callout_view_delegate() = default;
  virtual void callout_view_tapped(callout_view&) {}
  virtual bool callout_view_should_highlight(callout_view&) { return false; }
  // The bubble must move by `offset` to fit; the delay before it moves.
  virtual double callout_view_delay_for_reposition(callout_view&, size /*offset*/) { return 0; }
};

class callout_view : public view {
 public:
  static std::shared_ptr<callout_view> make() { return std::make_shared<callout_view>(); }
  callout_view();

  const std::string& title() const { return m_title->text(); }
  void set_title(std::string t) { m_title->set_text(std::move(t)); }
  const std::string& subtitle() const { return m_subtitle->text(); }
  void set_subtitle(std::string s) { m_subtitle->set_text(std::move(s)); }
  const view::ptr& left_accessory_view() const { return m_left; }
  void set_left_accessory_view(view::ptr v);
  const view::ptr& right_accessory_view() const { return m_right; }
  void set_right_accessory_view(view::ptr v);
  // Moves the pointer's tip from the top middle of the anchor rect.
  point callout_offset() const { return m_offset; }
  void set_callout_offset(point p) { m_offset = p; }
  callout_view_delegate* delegate() const { return m_delegate; }
  void set_delegate(callout_view_delegate* d) { m_delegate = d; }
  bool highlighted() const { return m_highlighted; }

  // Sized to its texts and accessories, the pointer's tip on the top middle
  // of `anchor` (in `in`'s coordinates) plus the offset, then moved to lie
  // inside `constrained_to`'s bounds; added to `in`. When it must move to
  // fit and the delegate answers a delay, it is shown unmoved and fitted
  // again once the delay has passed (by then the delegate may have moved
  // what lies under it). Animated: it grows from the pointer over 0.2 s.
  void present_from_rect(const rect& anchor, view& in, view* constrained_to, bool animated);
  // Taken off its superview (after 0.15 s of fading when animated); a fit
  // that waits is dropped.
  void dismiss(bool animated);

  static constexpr double kPointerHeight = 13;

  void layout_subviews() override;
  void draw_rect(graphics::context& c, const rect& dirty) override;
  bool point_inside(point p) override;
  void touches_began(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;

 private:
  size fitted_size(double max_width);
  // The frame at the anchor and the shift that keeps it inside
  // `constrained_to` (zero without one).
  rect frame_at_anchor(const rect& anchor, view& in, view* constrained_to, size& shift);
  void place(const rect& frame, const rect& anchor);
  // Fits the shown bubble again at its anchor, without asking the delegate.
  void refit();
  void cancel_refit();
  std::shared_ptr<label> m_title;
  std::shared_ptr<label> m_subtitle;
  view::ptr m_left;
  view::ptr m_right;
  point m_offset{0, 0};
  double m_pointer_x = 0;  // in the bubble's bounds
  callout_view_delegate* m_delegate = nullptr;
  bool m_highlighted = false;
  // The anchor and the constraining view of the last presentation, and the
  // timed fit that waits for the delegate's delay.
  rect m_anchor;
  std::weak_ptr<view> m_constrained;
  dispatch::timer_id m_refit = 0;
};

}  // namespace platform::ui
