#pragma once
// A host's view of the sample city: finding the real-world tiles, drawing
// with a renderer host until every grid in view is drawn, and pictures.
// Shared by the map example and the benchmarks.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"

namespace vexa_tiles {

// The package folder of the real-world tiles: $VEXA_MVT_FIXTURES, or the
// cache folder tools/fetch_mvt_fixtures.sh fills; nothing when neither holds
// the San Francisco tiles.
std::optional<std::filesystem::path> find_fixtures();
std::filesystem::path san_francisco_folder(const std::filesystem::path& package);

// The fixtures folder of an example's command line "PROGRAM [FIXTURES_DIR|-
// [OUT_DIR]]" ("-" or nothing: find_fixtures()); nothing, with the usage on
// stderr, when there is none.
std::optional<std::filesystem::path> fixtures_from_arguments(int argc, char** argv);

// Level-20 pixels of the centre of the nine San Francisco z15 tiles.
constexpr int kSanFranciscoX = static_cast<int>(5238.5 * 8192.0);
constexpr int kSanFranciscoY = static_cast<int>(12666.5 * 8192.0);

// Whether every grid in view of each kind is ready to draw; `listed` counts
// the grids listed.
bool kinds_drawn(GLMapper* engine, const std::vector<int>& kinds, int* listed);

struct DrawResult {
  int frames = 0;
  int drawn = 0;  // of the frames, those that drew (draw_until_done)
  double ms = 0;
  bool all_drawn = false;
};
// Whether the labels laid out have their text textures and no text task is
// waiting on the loader worker.
bool labels_drawn(GLMapper* engine);

// Frames until every grid of the kinds in view and every label laid out is
// drawn on eight frames in a row (the labels faded in), at most `limit`
// frames drawn. Frames that would draw the picture already shown keep it
// (QVES1Render::renderIfChanged; the last picture drawn is the view's) and
// count in `frames`, which stays under 200 x `limit`.
DrawResult draw_until_done(QVES1Render& host, const std::vector<int>& kinds, int limit);

bool write_frame_png(QVES1Render& host, const std::filesystem::path& file);

// The same for a map view in a window: ticks the main run loop (the display
// link draws) until every grid of the kinds in view and every label is drawn
// on eight presented frames in a row, at most `limit` frames (none drawn
// for a map without its renderer).
DrawResult draw_view_until_done(QVMapView& map, const std::vector<int>& kinds, int limit);

// The window as the screen shows it, every layer composited, as a PNG.
bool save_window_png(platform::ui::window& window, const std::filesystem::path& file);

}  // namespace vexa_tiles
