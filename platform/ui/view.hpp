#pragma once
// Views: a tree of rectangles that draw, lay out their subviews and take
// touches. Each view is backed by a layer (made on first use by make_layer(),
// so a subclass picks its layer's kind); the view's frame, bounds, centre,
// transform and alpha are its layer's values, and its subviews' layers are
// sublayers of its layer in the same order.
//
// Drawing: a view that overrides draw_rect() draws into a backing bitmap of
// bounds x scale, made again only after set_needs_display() (or a size
// change); views that do not override it cost no bitmap.
//
// Animations: changes made inside animate() (frame, bounds, centre,
// transform, alpha, background colour) animate from what is shown to the new
// values over the block's duration on the clock; outside a block they take
// effect at once. transition() cross-dissolves a view from how it looked to
// how the changes leave it.
//
// Ownership: a view owns its subviews and layer; its superview is a plain
// back pointer. A view never becomes its own ancestor (such an insertion does
// nothing), and removing a view from a callback of its own (a touch, an
// animation completion) is safe: the caller keeps it alive for the call.
//
// Bad values: a non-finite frame, bounds, centre, transform or alpha is
// ignored (the old value stays). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/context.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/touch.hpp"

namespace platform::ui {

class window;
class gesture_recognizer;

// Autoresizing: which of a view's margins and sizes follow its superview's
// size changes.
namespace autoresizing {
inline constexpr int none = 0;
inline constexpr int flexible_left_margin = 1;
inline constexpr int flexible_width = 2;
inline constexpr int flexible_right_margin = 4;
inline constexpr int flexible_top_margin = 8;
inline constexpr int flexible_height = 16;
inline constexpr int flexible_bottom_margin = 32;
}  // namespace autoresizing

// Options of view animations.
namespace animation_options {
inline constexpr int none = 0;
inline constexpr int allow_user_interaction = 1 << 1;
inline constexpr int begin_from_current_state = 1 << 2;
inline constexpr int repeat = 1 << 3;
inline constexpr int autoreverse = 1 << 4;
inline constexpr int curve_ease_in_out = 0 << 16;
inline constexpr int curve_ease_in = 1 << 16;
inline constexpr int curve_ease_out = 2 << 16;
inline constexpr int curve_linear = 3 << 16;
inline constexpr int transition_cross_dissolve = 5 << 20;
}  // namespace animation_options

class view : public std::enable_shared_from_this<view> {
 public:
  using ptr = std::shared_ptr<view>;
  static ptr make(const rect& frame = {}) { return std::make_shared<view>(frame); }

  explicit view(const rect& frame = {});
  virtual ~view();
  view(const view&) = delete;
  view& operator=(const view&) = delete;

  // ---- the layer ----
  const ui::layer::ptr& layer();
  // The backing layer's kind; called once, on first use.
  virtual ui::layer::ptr make_layer();

  // ---- geometry ----
  rect frame();
  virtual void set_frame(const rect& r);
  rect bounds();
  virtual void set_bounds(const rect& r);
  point center();
  void set_center(point c);
  affine transform();
  void set_transform(const affine& t);
  double alpha();
  void set_alpha(double a);
  bool hidden();
  virtual void set_hidden(bool h);
  bool clips_to_bounds();
  void set_clips_to_bounds(bool c);
  color background_color();
  void set_background_color(color c);
  bool user_interaction_enabled() const { return m_user_interaction; }
  void set_user_interaction_enabled(bool e) { m_user_interaction = e; }
  int autoresizing_mask() const { return m_autoresizing; }
  void set_autoresizing_mask(int mask) { m_autoresizing = mask; }
  bool autoresizes_subviews() const { return m_autoresizes_subviews; }
  void set_autoresizes_subviews(bool a) { m_autoresizes_subviews = a; }
  double content_scale_factor() const { return m_scale; }
  void set_content_scale_factor(double s);
  int tag() const { return m_tag; }
  void set_tag(int t) { m_tag = t; }
  view* view_with_tag(int t);

  // ---- tree ----
  view* superview() const { return m_superview; }
  const std::vector<ptr>& subviews() const { return m_subviews; }
  // The window at the root of the tree, if it is one.
  ui::window* window();
  void add_subview(const ptr& v);
  void insert_subview(const ptr& v, std::size_t index);
  void insert_subview_above(const ptr& v, const view* sibling);
  void insert_subview_below(const ptr& v, const view* sibling);
  void bring_subview_to_front(const view* v);
  void send_subview_to_back(const view* v);
  void remove_from_superview();
  bool is_descendant_of(const view* other) const;

  // Hooks around tree changes.
  virtual void did_add_subview(view&) {}
  virtual void will_remove_subview(view&) {}
  virtual void will_move_to_superview(view*) {}
  virtual void did_move_to_superview() {}
  virtual void will_move_to_window(ui::window*) {}
  virtual void did_move_to_window() {}

  // ---- layout and drawing ----
  void set_needs_layout() { m_needs_layout = true; }
  bool needs_layout() const { return m_needs_layout; }
  // Lays out this view (when marked) and then its subviews.
  void layout_if_needed();
  virtual void layout_subviews() {}
  void set_needs_display();
  // Draws the view's content in its bounds' coordinates into the current
  // context (also passed in). The default draws nothing and costs nothing.
  virtual void draw_rect(graphics::context& c, const rect& dirty);
  virtual size size_that_fits(size /*s*/) { return bounds().extent; }
  void size_to_fit();

  // ---- touches ----
  // The deepest visible, interactive subview holding `p` (in this view's
  // coordinates), this view, or null.
  virtual ptr hit_test(point p);
  virtual bool point_inside(point p);
  // The touches that changed; the default passes them to the superview.
  virtual void touches_began(const touch_set& touches);
  virtual void touches_moved(const touch_set& touches);
  virtual void touches_ended(const touch_set& touches);
  virtual void touches_cancelled(const touch_set& touches);

  void add_gesture_recognizer(const std::shared_ptr<gesture_recognizer>& r);
  void remove_gesture_recognizer(const gesture_recognizer* r);
  const std::vector<std::shared_ptr<gesture_recognizer>>& gesture_recognizers() const { return m_recognizers; }

  // ---- conversions ----
  // Between this view's coordinates and `other`'s (its window's for null).
  point convert_point_to(point p, view* other);
  point convert_point_from(point p, view* other);
  rect convert_rect_to(const rect& r, view* other);
  rect convert_rect_from(const rect& r, view* other);

  // ---- animations ----
  static void animate(double duration, double delay, int options, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  // The view's look before `changes` fades out over `duration` while its
  // look after them fades in (animation_options::transition_cross_dissolve;
  // other transitions dissolve too).
  static void transition(view& v, double duration, int options, const std::function<void()>& changes,
                         std::function<void(bool finished)> completion = {});
  static void perform_without_animation(const std::function<void()>& changes);
  // The implicit action of the view's own layer: an animation inside an
  // animate() block, none outside.
  virtual std::shared_ptr<animation> action_for_layer(ui::layer& l, const std::string& key);

 private:
  friend class ui::layer;
  graphics::picture::ptr draw_backing();
  void attach(const ptr& v, std::size_t index, const view* layer_above_of, bool below);
  void detach_subview(view* v);
  void moved_to_window(ui::window* old_window, ui::window* new_window);
  void resize_subviews(size old_size);
  void apply_autoresizing(size old_super, size new_super);
  point to_root(point p);
  point from_root(point p);
  void forward_touches(void (view::*method)(const touch_set&), const touch_set& touches);

  ui::layer::ptr m_layer;
  view* m_superview = nullptr;
  std::vector<ptr> m_subviews;
  std::vector<std::shared_ptr<gesture_recognizer>> m_recognizers;
  rect m_initial_frame;
  double m_scale;
  int m_autoresizing = autoresizing::none;
  int m_tag = 0;
  bool m_autoresizes_subviews = true;
  bool m_user_interaction = true;
  bool m_needs_layout = true;
  bool m_default_draw = false;  // draw_rect() is not overridden
  bool m_draws_nothing = false;
};

}  // namespace platform::ui
