#pragma once
// View controllers: own a root view (made on first access by load_view()),
// are told around its layout and around rotations, state their status-bar
// wishes, and present other controllers modally over themselves in their
// window. An animated presentation slides the presented view up from the
// bottom over 0.35 s of clock, a dismissal slides it down; the completion
// runs when that ends (at once, on the next turn of the main queue, when not
// animated).
//
// Main thread only.
//
// Ownership: owns its root view and the controller it presents (shared); the presenting one is a plain pointer.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view.hpp"

namespace platform::ui {

// Interface and device orientations: 1 portrait, 2 upside down, 3 landscape
// right (home button right), 4 landscape left; devices add 5 face up and 6
// face down.
namespace orientation {
inline constexpr int unknown = 0;
inline constexpr int portrait = 1;
inline constexpr int portrait_upside_down = 2;
inline constexpr int landscape_right = 3;
inline constexpr int landscape_left = 4;
inline constexpr int face_up = 5;
inline constexpr int face_down = 6;
inline bool is_landscape(int o) { return o == landscape_left || o == landscape_right; }
}  // namespace orientation

class view_controller : public std::enable_shared_from_this<view_controller> {
 public:
  using ptr = std::shared_ptr<view_controller>;
  static constexpr double kPresentDuration = 0.35;

  view_controller() = default;
  virtual ~view_controller();
  view_controller(const view_controller&) = delete;
  view_controller& operator=(const view_controller&) = delete;

  // The root view, loaded on first access.
  const ui::view::ptr& view();
  bool is_view_loaded() const { return m_view != nullptr; }
  void set_view(ui::view::ptr v);
  // Makes the root view; the default makes a plain view of the screen's size.
  virtual void load_view();
  virtual void view_did_load() {}
  virtual void view_will_appear(bool /*animated*/) {}
  virtual void view_did_appear(bool /*animated*/) {}
  virtual void view_will_disappear(bool /*animated*/) {}
  virtual void view_did_disappear(bool /*animated*/) {}
  virtual void view_will_layout_subviews() {}
  virtual void view_did_layout_subviews() {}

  // The status bar's orientation.
  int interface_orientation() const;
  virtual bool should_autorotate() const { return true; }
  virtual void will_rotate_to_interface_orientation(int /*to*/, double /*duration*/) {}
  virtual void did_rotate_from_interface_orientation(int /*from*/) {}
  virtual bool prefers_status_bar_hidden() const { return false; }
  // 0 default (dark text), 1 light content.
  virtual int preferred_status_bar_style() const { return 0; }

  const std::string& title() const { return m_title; }
  void set_title(std::string t) { m_title = std::move(t); }

  // Does nothing (and never calls `completion`) when this controller's view
  // is in no window or it already presents one.
  void present_view_controller(const ptr& vc, bool animated, std::function<void()> completion = {});
  // Dismisses the controller this one presents (or, when it presents none,
  // this one from its presenter).
  void dismiss_view_controller(bool animated, std::function<void()> completion = {});
  const ptr& presented_view_controller() const { return m_presented; }
  view_controller* presenting_view_controller() const { return m_presenting; }

 private:
  ui::view::ptr m_view;
  ptr m_presented;
  view_controller* m_presenting = nullptr;
  std::string m_title;
};

}  // namespace platform::ui
