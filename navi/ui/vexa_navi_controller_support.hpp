#pragma once
// What the navigation view controller and the head-up display controller
// share: the frame their content takes below the status bar, and the
// landscape flag an orientation value gives.
//
// Ownership: plain functions; nothing is held.

#include <optional>

#include "platform/ui/application.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/view_controller.hpp"

namespace navi::ui {

// The info dictionary key that says whether each controller decides on the
// status bar itself (absent: it does).
inline constexpr const char* kStatusBarAppearanceKey = "UIViewControllerBasedStatusBarAppearance";

// The part of `bounds` a controller's content covers. Before system 7.0 the
// status bar lies outside the controller's view: all of it. From 7.0 on the
// bar lies over the view, so the content starts 20 points down (a fixed
// inset, whatever the bar's real height) unless the bar is hidden: by the
// application when the info key is NO, by the controller's own answer when
// the key is absent or YES. A key that is not a boolean counts as absent.
inline platform::ui::rect ContentFrameBelowStatusBar(const platform::ui::rect& bounds, bool prefersStatusBarHidden) {
  const auto& app = platform::ui::application::shared();
  if (app.system_version() < 7.0) return bounds;
  const std::optional<bool> key = app.info_bool(kStatusBarAppearanceKey);
  const bool hidden = (key && !*key) ? app.status_bar_hidden() : prefersStatusBarHidden;
  if (hidden) return bounds;
  return {bounds.x(), bounds.y() + 20, bounds.width(), bounds.height() - 20};
}

// 1 and 2 are portrait, 3 and 4 landscape; any other value (none, face up,
// face down, nonsense) says nothing.
inline std::optional<bool> LandscapeOfOrientation(int orientation) {
  if (orientation == platform::ui::orientation::portrait ||
      orientation == platform::ui::orientation::portrait_upside_down) {
    return false;
  }
  if (platform::ui::orientation::is_landscape(orientation)) return true;
  return std::nullopt;
}

}  // namespace navi::ui
