#pragma once
// The map example's interaction script: a user's fingers on the map view in
// its window, one gesture after the other (a pan released into a fling, a
// pinch out, a 45-degree turn, a two-finger pull that tilts, a double tap, a
// two-finger tap, a tap and a long press). After each step the animations end, the
// view is drawn until done and the window is saved as
// interaction/NN-<step>.png. The delegate's transcript (region changes,
// taps, the long press) is printed by the host's delegate as it comes.

#include <filesystem>
#include <functional>

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"

namespace map_example {

struct InteractionHost {
  // Draws until all grids and labels are drawn; false when they were not.
  std::function<bool()> drawUntilDone;
  // Saves the window's picture.
  std::function<bool(const std::filesystem::path&)> screenshot;
};

// Runs the script from the map's current camera; answers the number of
// pictures written (7 when every step was drawn and saved).
int RunInteractionScript(QVMapView& map, platform::ui::window& window, const std::filesystem::path& folder,
                         const InteractionHost& host);

}  // namespace map_example
