#pragma once
// The San Francisco map in a window, as the windowed map example shows it:
// the sample tile service on 127.0.0.1 with the real-world tiles, a window of
// the main screen's size with the public map view filling it (it follows the
// window's size), the scale bar and the compass, buildings, three pins with
// callouts, and a long press that drops a pin. Shared by vexa_map_window,
// its tests and the window benchmark; the window is real when the desktop
// backend was started first, headless otherwise.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace map_window {

class Scene : public QVMapViewDelegate {
 public:
  // The grids of `fixtures` served, the window made visible, the map centred
  // on San Francisco at zoom 15.6; `data_root` is emptied (a cold start).
  // Null, with the reason, when a piece fails.
  static std::unique_ptr<Scene> create(const std::filesystem::path& fixtures, const std::filesystem::path& data_root,
                                       std::string* error);
  ~Scene() override;

  platform::ui::window& window() { return *m_window; }
  // The tile service's address, as the map services take it.
  std::string tile_address() const { return m_service->BaseAddress(); }
  QVMapView& map() { return *m_map; }
  // The pins: "Ferry Building", "Union Square", "Coit Tower" (nearby
  // stand-ins of the sample area) and those long presses dropped.
  const std::vector<std::shared_ptr<QVPointAnnotation>>& pins() const { return m_pins; }
  // Ticks the main run loop until the view is drawn with every grid and
  // label, at most `limit` frames; false when it was not.
  bool draw_until_done(int limit = 3000);
  // Prints what the user does (taps, long presses, selections) when on.
  bool verbose = false;

  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) override;
  void didLongPressedAtCoordinate(QVMapView& map, CLLocationCoordinate2D c) override;
  void didSelectAnnotationView(QVMapView&, QVAnnotationView& v) override;
  void regionDidChangeAnimated(QVMapView& map, bool animated) override;

 private:
  Scene() = default;
  std::unique_ptr<vexa_tiles::SampleTileService> m_service;
  platform::ui::window::ptr m_window;
  QVMapView::ptr m_map;
  std::vector<std::shared_ptr<QVPointAnnotation>> m_pins;
};

// The windowed examples' command line (--help prints it with the keys and
// the mouse):
//   PROGRAM [FIXTURES_DIR|-] [--frames N] [--screenshot FILE] [--scale S] [--headless]
//           [--lat DEG --lon DEG] [--zoom Z] [--rotation DEG] [--tilt DEG] [--help]
// The fixtures folder is found in its cache folder when not given or "-".
struct WindowOptions {
  std::optional<std::filesystem::path> fixtures;
  long frames = 0;
  std::string screenshot;
  double scale = 0;
  bool headless = false;
  // The start camera; what is not given keeps the program's own.
  std::optional<double> lat, lon, zoom, rotation, tilt;
};
// What --help tells of a program besides the shared options: its synopsis
// and its own keys (lines of "  KEY  what it does").
struct WindowProgram {
  const char* name;
  const char* about;
  const char* keys;
  bool headless = true;  // it takes --headless
};
// The status the program ends with, when it ends here: 0 after --help
// (printed to stdout), 2 for an argument it does not know or a value out of
// range, 1 for a fixtures folder given that holds no tiles, 77 when no
// fixtures folder is found (the reason on stderr).
std::optional<int> parse_window_options(int argc, char** argv, const WindowProgram& program, WindowOptions& out);
// Puts the map's camera where the options say (without animation).
void apply_start_camera(const WindowOptions& o, QVMapView& map);

// Level-20 map point of San Francisco's centre.
CLLocationCoordinate2D san_francisco();

}  // namespace map_window
