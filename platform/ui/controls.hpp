#pragma once
// Controls: views that turn touches into actions. A control is highlighted
// while a touch that began in it is down and inside; lifting inside sends
// touch_up_inside; controls with a value send value_changed. Targets are
// kept weakly (add_target with a shared_ptr) or as plain functions.
//
// Main thread only.
//
// Ownership: shared views; targets are held weakly, their actions by value.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/font.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

namespace control_events {
inline constexpr int touch_down = 1 << 0;
inline constexpr int touch_up_inside = 1 << 6;
inline constexpr int touch_up_outside = 1 << 7;
inline constexpr int touch_cancel = 1 << 8;
inline constexpr int value_changed = 1 << 12;
}  // namespace control_events

enum class control_state { normal = 0, highlighted = 1, disabled = 2, selected = 4 };

class control : public view {
 public:
  using action = std::function<void(control&)>;
  using view::view;

  bool enabled() const { return m_enabled; }
  virtual void set_enabled(bool e);
  bool highlighted() const { return m_highlighted; }
  virtual void set_highlighted(bool h);
  bool selected() const { return m_selected; }
  virtual void set_selected(bool s);
  control_state state() const;

  void add_target(int events, action a) { m_targets.push_back({events, std::move(a)}); }
  template <class T, class C>
  void add_target(const std::shared_ptr<T>& target, void (T::*method)(C&), int events) {
    std::weak_ptr<T> weak = target;
    m_targets.push_back({events, [weak, method](control& c) {
                           if (auto t = weak.lock()) ((*t).*method)(static_cast<C&>(c));
                         }});
  }
  void remove_all_targets() { m_targets.clear(); }
  // Calls the targets of any of `events`.
  void send_actions(int events);

  ptr hit_test(point p) override;
  void touches_began(const touch_set& t) override;
  void touches_moved(const touch_set& t) override;
  void touches_ended(const touch_set& t) override;
  void touches_cancelled(const touch_set& t) override;

 protected:
  // A tap that ended inside; buttons do nothing more, switches toggle.
  virtual void tapped() {}

 private:
  struct target {
    int events;
    action fn;
  };
  std::vector<target> m_targets;
  bool m_enabled = true;
  bool m_highlighted = false;
  bool m_selected = false;
};

// Whether `v` is a control (gesture handlers let controls take their taps).
inline bool is_control(const view* v) { return dynamic_cast<const control*>(v) != nullptr; }

// A custom button: per state a title, title colour, image and background
// image (a state without its own uses the normal one); the background is
// stretched over the bounds (resizable pictures in nine slices), the image
// and title centred.
class button : public control {
 public:
  static std::shared_ptr<button> make(const rect& frame = {}) { return std::make_shared<button>(frame); }
  using control::control;

  void set_title(std::string t, control_state s = control_state::normal);
  void set_title_color(color c, control_state s = control_state::normal);
  void set_image(graphics::picture::ptr p, control_state s = control_state::normal);
  void set_background_image(graphics::picture::ptr p, control_state s = control_state::normal);
  std::string title(control_state s) const;
  color title_color(control_state s) const;
  graphics::picture::ptr image(control_state s) const;
  graphics::picture::ptr background_image(control_state s) const;
  std::string current_title() const { return title(state()); }
  graphics::font title_font = graphics::font::system(15);

  void draw_rect(graphics::context& c, const rect& dirty) override;

 private:
  template <class T>
  T pick(const std::map<control_state, T>& m, control_state s) const;
  std::map<control_state, std::string> m_titles;
  std::map<control_state, color> m_title_colors;
  std::map<control_state, graphics::picture::ptr> m_images;
  std::map<control_state, graphics::picture::ptr> m_backgrounds;
};

// On or off; a tap toggles it and sends value_changed.
class switch_control : public control {
 public:
  static std::shared_ptr<switch_control> make(const rect& frame = {0, 0, 51, 31}) {
    return std::make_shared<switch_control>(frame);
  }
  using control::control;
  bool on() const { return m_on; }
  // Sends nothing (as a host setting it would expect); animated moves the
  // knob over 0.25 s.
  void set_on(bool on, bool animated = false);
  color on_tint = color::rgb8(76, 217, 100);
  void draw_rect(graphics::context& c, const rect& dirty) override;

 protected:
  void tapped() override;

 private:
  bool m_on = false;
};

// A text in one or more lines; with adjusts_font_size_to_fit_width a single
// line shrinks down to minimum_scale_factor of its font size to fit.
class label : public view {
 public:
  static std::shared_ptr<label> make(const rect& frame = {}) { return std::make_shared<label>(frame); }
  using view::view;

  const std::string& text() const { return m_text; }
  void set_text(std::string t);
  const graphics::font& font() const { return m_font; }
  void set_font(graphics::font f);
  color text_color() const { return m_color; }
  void set_text_color(color c);
  graphics::text_alignment alignment() const { return m_alignment; }
  void set_alignment(graphics::text_alignment a);
  int number_of_lines() const { return m_lines; }  // 0: as many as fit
  void set_number_of_lines(int n);
  bool adjusts_font_size_to_fit_width() const { return m_fit; }
  void set_adjusts_font_size_to_fit_width(bool fit);
  double minimum_scale_factor() const { return m_min_scale; }
  void set_minimum_scale_factor(double s);
  graphics::line_break line_break_mode = graphics::line_break::truncate_tail;

  // The font the text is drawn with at the current width.
  graphics::font fitted_font();
  size size_that_fits(size s) override;
  void draw_rect(graphics::context& c, const rect& dirty) override;

 private:
  std::string m_text;
  graphics::font m_font = graphics::font::system(17);
  color m_color = color::black();
  graphics::text_alignment m_alignment = graphics::text_alignment::left;
  int m_lines = 1;
  bool m_fit = false;
  double m_min_scale = 0;
};

// Shows a picture stretched over its bounds.
class image_view : public view {
 public:
  static std::shared_ptr<image_view> make(graphics::picture::ptr p = nullptr);
  using view::view;
  const graphics::picture::ptr& image() const { return m_image; }
  void set_image(graphics::picture::ptr p);
  size size_that_fits(size s) override;
  void draw_rect(graphics::context& c, const rect& dirty) override;

 private:
  graphics::picture::ptr m_image;
};

// One column of rows, the selected one in the middle. Rows are views from
// view_for_row, which gets back a row view that scrolled out to reuse.
class picker_view : public view {
 public:
  static std::shared_ptr<picker_view> make(const rect& frame = {}) { return std::make_shared<picker_view>(frame); }
  using view::view;

  std::function<int()> number_of_rows;
  std::function<double()> row_height;  // 44 when not given
  std::function<view::ptr(int row, view::ptr reusing)> view_for_row;
  std::function<void(int row)> did_select_row;

  int selected_row() const { return m_selected; }
  // Out-of-range rows are clamped (nothing with no rows: -1).
  void select_row(int row, bool animated = false);
  void reload_all_components();
  // The view shown for a row, if it is shown.
  view::ptr view_for_shown_row(int row) const;

  void layout_subviews() override;
  void touches_ended(const touch_set& t) override;

 private:
  int rows() const;
  double height_of_row() const;
  int m_selected = -1;
  std::map<int, view::ptr> m_shown;
  std::vector<view::ptr> m_reuse;
};

}  // namespace platform::ui
