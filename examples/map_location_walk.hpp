#pragma once
// The map example's walk: a short walk inside the tiles replayed into the
// location source, once per tracking mode, with a host annotation in its own
// view kept at its coordinate while the map moves.

#include <filesystem>
#include <functional>

#include "mapkit/mapview/qv_map_view.hpp"

namespace map_example {

struct WalkResult {
  int pictures = 0;
  int failed = 0;
};

// Writes OUT/location/00-none.png, 01-follow.png and 02-heading.png;
// `drawAndShoot` draws until everything in view is drawn and writes the
// window's screenshot to the file it is given (false when it could not).
WalkResult RunLocationWalk(QVMapView& map, const std::filesystem::path& out, CLLocationCoordinate2D centre,
                           const std::function<bool(const std::filesystem::path&)>& drawAndShoot);

}  // namespace map_example
