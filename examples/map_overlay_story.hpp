#pragma once
// The map example's overlays and annotations, in the standard view: a route
// along real streets (level 1, above the labels), a real park or water area
// translucent under the labels (level 0), a 300 m circle and a ground image
// over one block (overlays.png); then three pins, one selected with its
// callout and one moved by an injected long-press drag whose state changes
// and new coordinate are printed (annotations.png).

#include <filesystem>
#include <functional>

#include "examples/map_kit_overlay.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"

namespace map_example {

struct OverlayStoryResult {
  int pictures = 0;
  int failed = 0;
};

// `drawAndShoot` draws until everything in view is drawn and writes the
// window's screenshot to the file it is given (false when it could not).
// The map view's delegate is the story's own while it runs and `delegate`
// again afterwards; the overlays and annotations are taken off at the end.
OverlayStoryResult RunOverlayStory(QVMapView& map, platform::ui::window& window, const std::filesystem::path& out,
                                   const KitOverlay& streets, QVMapViewDelegate* delegate,
                                   const std::function<bool(const std::filesystem::path&)>& drawAndShoot);

}  // namespace map_example
