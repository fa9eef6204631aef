// The windowed map example: San Francisco from the sample tile service in a
// real window of the desktop, used with the mouse, the keyboard or fingers.
// A left drag moves the map, the wheel zooms about the cursor (Ctrl + wheel
// or a touchpad pinch zooms smoothly), a right drag or Ctrl + drag turns it
// (left and right) and tilts it (up and down), a double click zooms in one
// level, the arrows pan and + / - zoom. A click on a pin shows its callout; a
// long press drops a pin. The scale bar and the compass are shown. Escape or
// the window's close button ends it with status 0; --help lists the options
// and the keys.
//
//   vexa_map_window [FIXTURES_DIR|-] [--frames N] [--screenshot FILE] [--scale S]
//                   [--lat DEG --lon DEG] [--zoom Z] [--rotation DEG] [--tilt DEG] [--help]
//     FIXTURES_DIR  the tiles' package folder (tools/fetch_mvt_fixtures.sh
//                   prints it; found in its cache folder when not given or
//                   "-"; without any the program ends with 77)
//     --frames N    draws N frames, then (with --screenshot) until every
//                   grid and label of the view is drawn, and exits 0
//     --screenshot  writes the window's picture, read back from its
//                   framebuffer, as a PNG file
//     --scale S     pixels per point (the display's by default)
//     --headless    the same in the platform's offscreen window (no display
//                   needed), the picture composited as the tests' are
//     --lat, --lon, --zoom, --rotation, --tilt
//                   the start camera (San Francisco at zoom 15.6 by default)
// Without --frames it runs until the window is closed. Needs a display (X11
// or Wayland); ends with 77 without one.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "examples/example_command_line.hpp"
#include "examples/map_window_scene.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "tools/tile_service/city_view.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  map_window::WindowOptions o;
  const map_window::WindowProgram program = {
      "vexa_map_window", "San Francisco from the sample tile service in a window of the desktop, with pins.",
      "  click on a pin     shows its callout\n"
      "  long press         drops a pin\n"};
  if (const std::optional<int> end = map_window::parse_window_options(argc, argv, program, o)) return *end;
  const fs::path fixtures = *o.fixtures;
  long frames = o.frames;
  const std::string screenshot = o.screenshot;
  const double scale = o.scale;
  const bool headless = o.headless;
  std::string error;
  platform::ui::desktop_options options;
  options.scale = scale;
  options.title = "Vexa map";
  if (headless) {
    if (scale > 0) platform::ui::screen::main().set_scale(scale);
    if (frames <= 0) frames = 1;
  } else if (!platform::ui::desktop::start(options, &error)) {
    std::fprintf(stderr, "vexa_map_window: %s\n", error.c_str());
    return 77;
  }
  std::unique_ptr<map_window::Scene> scene =
      map_window::Scene::create(fixtures, vexa_example::DefaultExampleFolder("vexa_map_window") / "data", &error);
  if (!scene) {
    std::fprintf(stderr, "vexa_map_window: %s\n", error.c_str());
    platform::ui::desktop::stop();
    return 1;
  }
  scene->verbose = true;
  map_window::apply_start_camera(o, scene->map());
  // Escape ends the program as the window's close button does.
  platform::ui::desktop::set_key_handler([](const std::string& key) {
    if (key == "Escape") platform::ui::desktop::quit();
  });
  const platform::ui::screen& screen = platform::ui::screen::main();
  std::printf("window %.0f x %.0f points at scale %.0f (X11 window 0x%llx)\n", screen.bounds().width(),
              screen.bounds().height(), screen.scale(),
              static_cast<unsigned long long>(platform::ui::desktop::native_id(scene->window())));
  const CLLocationCoordinate2D centre = scene->map().centerCoordinate();
  std::printf("camera %.5f, %.5f zoom %.2f rotation %.1f tilt %.1f\n", centre.latitude, centre.longitude,
              scene->map().zoomLevel(), scene->map().rotationDegree(), scene->map().cameraDegree());
  std::fflush(stdout);
  int status = 0;
  if (frames > 0) {
    if (headless)
      platform::ui::run_loop::main().advance(double(frames) / 60);
    else
      platform::ui::desktop::run(std::uint64_t(frames));
    if (!screenshot.empty() && !platform::ui::desktop::quit_requested()) {
      const bool drawn = scene->draw_until_done();
      std::optional<platform::graphics::image> picture =
          headless ? std::optional<platform::graphics::image>(platform::ui::compositor::snapshot(scene->window()))
                   : platform::ui::desktop::read_window(scene->window());
      if (!picture || !platform::graphics::save_png(screenshot, *picture)) {
        std::fprintf(stderr, "vexa_map_window: the picture was not written\n");
        status = 1;
      } else {
        std::printf("%s: %d x %d pixels%s\n", screenshot.c_str(), picture->width, picture->height,
                    drawn ? ", all drawn" : ", NOT all drawn");
      }
    }
  } else {
    platform::ui::desktop::run();
  }
  std::printf("closed after %llu frames on the screen\n",
              static_cast<unsigned long long>(platform::ui::desktop::frames_presented()));
  platform::ui::desktop::set_key_handler({});
  scene.reset();
  platform::ui::desktop::stop();
  return status;
}
