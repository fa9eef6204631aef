#pragma once
// The navigation view part of the navigation example: a drive through San
// Francisco played into VexaNaviView over the real-world tiles.

#include <filesystem>

namespace vexa_example {

// Serves the San Francisco tiles on 127.0.0.1, shows a VexaNaviView in a
// 375 x 667-point window and plays a drive of about 3 km into it as the
// navigation manager does, writing its moments as
// `out`/navi-view/NN-<moment>.png (the map's cache in `out`/navi-view-data).
// Prints what it shows; a failure is printed as "navi view: failed: ...".
// Answers false on a failure; without the tiles (tools/fetch_mvt_fixtures.sh
// fetches them) it prints so and answers true.
bool ShowNaviViewDrive(const std::filesystem::path& out);

}  // namespace vexa_example
