#pragma once
// The navigation screen of the navigation example: the host hands the
// manager its view controllers, the manager shows them in its own window
// above the host's, and the host writes screenshots of the whole screen
// (every visible window by level) along an emulated drive.

#include <filesystem>
#include <memory>

#include "examples/example_clock.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/ui/window.hpp"

namespace vexa_example {

// What the host's manager delegate passes on to the screen: presentations
// and dismissals ended, guidance snapshots.
struct ScreenEvents {
  int presented = 0;
  int dismissed = 0;
  int infos = 0;
};

// The host's own window under the manager's (level normal), shown; the
// host keeps it while the screen is on.
std::shared_ptr<platform::ui::window> ShowHostWindow();

// The head-up display: the host presents a VexaNaviHUDViewController
// through `manager` (which holds a drive route), lets the emulated drive
// go on a few dozen steps with the engine's clock paced by the host, and
// writes hud/NN-<moment>.png under `out`: mirrored, not mirrored after a
// tap on the mirror switch of the display's bar, landscape; the back button
// then asks the manager to dismiss it. Answers the pictures written.
int ShowHeadUpDisplay(VexaNaviManager& manager, ScreenEvents& events, ExampleClock& clock,
                      const std::filesystem::path& out);

}  // namespace vexa_example
