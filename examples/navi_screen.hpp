#pragma once
// The navigation screen of the navigation example: the host hands the
// manager its view controllers, the manager shows them in its own window
// above the host's, and the host writes screenshots of the whole screen
// (every visible window by level) along an emulated drive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "examples/example_clock.hpp"
#include "examples/sample_route_service.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/ui/window.hpp"

namespace vexa_example {

// What the host's manager delegate passes on to the screen: presentations
// and dismissals ended, guidance snapshots.
struct ScreenEvents {
  int presented = 0;
  int dismissed = 0;
  int infos = 0;
  int trafficUpdates = 0;
  // Metres left in the current segment, by the last snapshot.
  std::int64_t segmentRemain = 0;
  bool arrived = false;
};

// The manager's settings of the examples: the car engine's services on the
// sample route service, the walking engine's, both working in `work`.
VexaNaviManagerSettings SampleManagerSettings(const SampleRouteService& service, const std::filesystem::path& work);

// The host's own window under the manager's (level normal), shown; the
// host keeps it while the screen is on.
std::shared_ptr<platform::ui::window> ShowHostWindow();

// The navigation screen: the host presents a VexaNaviViewController through
// `manager` (which holds a drive route), guides an emulated drive with the
// engine's clock paced by the host, one guidance step at a time, and writes
// screen/NN-<moment>.png under `out` at the start, when lanes are shown with
// the turn arrow, at the junction picture, with the speed or camera badge,
// once the traffic bar shows a jam, in landscape (the device turned), after
// a scripted tap on the browse button and after a second tap, back to
// following the car; then the drive goes on to the destination, and the
// close button asks the manager to dismiss the screen. The map draws what
// the map services (set by the caller) serve; `drawMap`, when given, is run
// on the navigation view's map before each picture (to wait until it is
// drawn). The engine's clock is left paced. Answers the pictures written.
int ShowNavigationScreen(VexaNaviManager& manager, ScreenEvents& events, ExampleClock& clock,
                         const std::filesystem::path& out, const std::function<void(QVMapView&)>& drawMap = {});

// The head-up display: the host presents a VexaNaviHUDViewController
// through `manager` (which holds a drive route), lets the emulated drive
// go on a few dozen steps with the engine's clock paced by the host, and
// writes hud/NN-<moment>.png under `out`: mirrored, not mirrored after a
// tap on the mirror switch of the display's bar, landscape; the back button
// then asks the manager to dismiss it. The engine's clock is left paced.
// Answers the pictures written.
int ShowHeadUpDisplay(VexaNaviManager& manager, ScreenEvents& events, ExampleClock& clock,
                      const std::filesystem::path& out);

}  // namespace vexa_example
