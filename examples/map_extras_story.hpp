#pragma once
// The map example's story of the map view's controls and extras, run on the
// map view the example has shown: a tap on a POI in view names it; a turned
// map shows its compass, and a tap on the compass turns it north; a
// snapshot of the map with an annotation view and the logo; a reload that
// keeps the camera. Every picture's scale legend and compass degree are
// printed (ControlsLine).

#include <filesystem>
#include <functional>
#include <string>

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"

namespace map_example {

// "scale 0 | 250 | 500 米  compass 45°" (the compass only while shown).
std::string ControlsLine(QVMapView& map);

// Draws until the view's grids and labels are all drawn; true when they are.
using DrawAll = std::function<bool()>;

// The story's pictures go to `out`; the number of failed steps.
int RunExtrasStory(QVMapView& map, platform::ui::window& window, const std::filesystem::path& out,
                   CLLocationCoordinate2D centre, double zoom, const DrawAll& draw);

}  // namespace map_example
