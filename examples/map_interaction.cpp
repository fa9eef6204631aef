/*
 * Plays a fixed table of gestures on the map's window and has the host draw and save the outcome
 * of each. The camera is not reset in between, so every gesture starts where the last one ended.
 * Both host callbacks must be set, as an empty std::function throws when called.
 */
#include "examples/map_interaction.hpp"

#include <cstdio>
#include <string>

#include "platform/ui/run_loop.hpp"
#include "platform/ui/touch_script.hpp"

namespace map_example {

namespace {

// `name` becomes part of the file name, where the 48-byte buffer leaves it 40 characters; `what`
// is only printed.
struct Step {
  const char* name;
  const char* what;
  std::function<void(platform::ui::touch_script&)> touches;
};

// Ticks until no camera animation runs (a glide or a tap zoom), at most 5 s.
void LetAnimationsEnd(QVMapView& map) {
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  // Gives up after 300 ticks even if something still moves.
  for (int i = 0; i < 300 && map.baseMapView()->animationCount() > 0; ++i) loop.tick();
}

}  // namespace

int RunInteractionScript(QVMapView& map, platform::ui::window& window, const std::filesystem::path& folder,
                         const InteractionHost& host) {
  namespace fs = std::filesystem;
  // Deletes everything in the folder, so pass one that holds nothing else.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The points are fixed for a window of about 375 by 667, with its middle near (187, 333). The
  // pan covers 92 points in 0.2 s, about 460 a second.
  const Step steps[] = {
      {"pan", "one finger from (260, 420) to (190, 360) in 0.2 s, released moving",
       [](platform::ui::touch_script& t) { t.pan({260, 420}, {190, 360}, 0.2); }},
      {"pinch", "two fingers from 50 to 110 points off the centre in 0.4 s",
       [](platform::ui::touch_script& t) { t.pinch({187, 333}, 50, 110, 0.4); }},
      {"rotate", "two fingers 90 points off the centre turning 45 degrees clockwise",
       [](platform::ui::touch_script& t) { t.rotate({187, 333}, 90, 0, 45, 0.5); }},
      {"tilt", "two fingers pulled down 60 points in 0.6 s",
       [](platform::ui::touch_script& t) { t.two_finger_move({187, 240}, {187, 300}, 0.6); }},
      {"double-tap", "two taps at (120, 250)", [](platform::ui::touch_script& t) { t.double_tap({120, 250}); }},
      {"two-finger-tap", "one tap of two fingers at (187, 333)",
       [](platform::ui::touch_script& t) { t.tap({187, 333}, 2).wait(0.4); }},
      {"long-press", "a tap at (200, 520), then a finger held there 0.8 s",
       [](platform::ui::touch_script& t) { t.tap({200, 520}).wait(0.5).long_press({200, 520}, 0.8); }},
  };
  int written = 0;
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    std::printf("  interaction %02d %s: %s\n", n, s.name, s.what);
    platform::ui::touch_script script(window);
    s.touches(script);
    LetAnimationsEnd(map);
    const bool drawn = host.drawUntilDone();
    char name[48];
    std::snprintf(name, sizeof name, "%02d-%s.png", n, s.name);
    const fs::path file = folder / name;
    const bool saved = host.screenshot(file);
    const CLLocationCoordinate2D c = map.centerCoordinate();
    std::printf("    -> zoom %5.2f  rotation %3.0f  tilt %2.0f  centre %.5f, %.5f  %s -> %s\n", map.zoomLevel(),
                map.rotationDegree(), map.cameraDegree(), c.latitude, c.longitude,
                drawn ? "all drawn" : "NOT all drawn", saved ? file.c_str() : "(not written)");
    // An incompletely drawn view is still saved but not counted, so the folder can hold more
    // pictures than the result says.
    if (drawn && saved) ++written;
  }
  return written;
}

}  // namespace map_example
