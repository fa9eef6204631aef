/*
 * Drives a map view already in a window through four checks, each adding at most one to the
 * returned count, so the result runs from 0 to 4. A delegate installed for the run catches the
 * tapped POI's name and hands camera reports on to the one it replaced. The steps share one
 * camera: each starts from the view the step before left, so their order matters.
 */
#include "examples/map_extras_story.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/graphics/image.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/touch_script.hpp"

namespace fs = std::filesystem;

namespace map_example {

namespace {

// Prints the POIs the map view reports, and passes the camera's reports on
// to the example's own delegate.
class StoryDelegate : public QVMapViewDelegate {
 public:
  // Only the two region callbacks are passed on, and `next` may be null.
  explicit StoryDelegate(QVMapViewDelegate* next) : m_next(next) {}
  void regionWillChangeAnimated(QVMapView& m, bool a) override {
    if (m_next) m_next->regionWillChangeAnimated(m, a);
  }
  void regionDidChangeAnimated(QVMapView& m, bool a) override {
    if (m_next) m_next->regionDidChangeAnimated(m, a);
  }
  void didTouchPois(QVMapView&, const QVTouchPois& pois) override {
    ++reports;
    if (!pois) return;
    for (const auto& poi : *pois) {
      std::printf("    POI tapped: %s at %.5f, %.5f (id %s)\n", poi->name().c_str(), poi->coordinate().latitude,
                  poi->coordinate().longitude, poi->uid().c_str());
      // With several POIs under one tap the last name stays. A tap that reports none leaves this
      // empty, which the story counts as a failure.
      named = poi->name();
    }
  }
  void offlineDataWillReload(QVMapView&) override { std::printf("    offline data will reload\n"); }
  void offlineDataDidReload(QVMapView&) override { std::printf("    offline data did reload\n"); }
  int reports = 0;
  std::string named;

 private:
  QVMapViewDelegate* m_next;
};

bool Save(const platform::graphics::image& img, const fs::path& file) { return platform::graphics::save_png(file, img); }

bool Shot(platform::ui::window& window, const fs::path& file) {
  return Save(platform::ui::compositor::snapshot(window), file);
}

void Camera(QVMapView& map, const char* what) {
  const CLLocationCoordinate2D c = map.centerCoordinate();
  std::printf("    %s: centre %.5f, %.5f  zoom %.2f  rotation %.1f  tilt %.1f\n", what, c.latitude, c.longitude,
              map.zoomLevel(), map.rotationDegree(), map.cameraDegree());
}

}  // namespace

// The compass part needs both the map's setting and a view that is not hidden. Its degree is
// rounded, so 59.6 reads 60°.
std::string ControlsLine(QVMapView& map) {
  std::string line = "scale " + map.scaleView()->legendText();
  if (map.showsCompass() && !map.compassView()->hidden()) {
    char degree[32];
    std::snprintf(degree, sizeof degree, "  compass %.0f°", map.compassView()->degree());
    line += degree;
  }
  return line;
}

int RunExtrasStory(QVMapView& map, platform::ui::window& window, const fs::path& out, CLLocationCoordinate2D centre,
                   double zoom, const DrawAll& draw) {
  int failed = 0;
  // `story` lives in this stack frame, so the old delegate has to be back in place before the
  // function returns.
  QVMapViewDelegate* previous = map.delegate();
  StoryDelegate story(previous);
  map.setDelegate(&story);
  map.setCenterCoordinate(centre);
  map.setZoomLevel(zoom);
  map.setRotationDegree(0);
  map.setCameraDegree(0);
  draw();

  // A tap on a POI in view: the point of a 30-point grid over the map
  // nearest its centre where the engine shows a POI label, tapped through
  // a real tap (the single tap waits for a double tap to fail).
  {
    std::printf("  POI tap\n");
    std::optional<platform::ui::point> at;
    const platform::ui::rect b = map.bounds();
    std::vector<platform::ui::point> grid;
    // A view of 375 by 667 points gives x from 30 to 330 and y from 80 to 590, 11 by 18 points. A
    // view too small for the margins gives none, and the step fails without a tap.
    for (double y = 80; y < b.height() - 60; y += 30)
      for (double x = 30; x < b.width() - 30; x += 30) grid.push_back({x, y});
    const platform::ui::point mid{b.width() / 2, b.height() / 2};
    auto far = [mid](platform::ui::point p) { return std::hypot(p.x - mid.x, p.y - mid.y); };
    // Nearest first, so the search can stop at its first hit: (180, 320) in a view of 375 by 667,
    // 15.4 points from the middle. Equally distant points keep their row order.
    std::stable_sort(grid.begin(), grid.end(), [&](auto a, auto c) { return far(a) < far(c); });
    for (const platform::ui::point& p : grid) {
      if (map.takePoisAtPoint(p)) {
        at = p;
        break;
      }
    }
    if (at) {
      std::printf("    tap at %.0f, %.0f points\n", at->x, at->y);
      // The script touches the window, so the point leaves the map's own coordinates first. The
      // wait lets the delayed single tap report before `named` is read.
      platform::ui::touch_script(window).tap(map.convert_point_to(*at, nullptr)).wait(0.5);
    }
    if (story.named.empty()) {
      std::printf("    no POI named\n");
      ++failed;
    }
  }

  // The compass: the map turned by 60 degrees shows it turned; a real tap on
  // it turns the map north in 0.25 s.
  {
    map.setRotationDegree(60);
    const bool drawn = draw();
    const fs::path file = out / "compass.png";
    const bool written = Shot(window, file);
    std::printf("  %-14s %s  %s -> %s\n", "compass.png", ControlsLine(map).c_str(), drawn ? "all drawn" : "NOT all drawn",
                written ? file.c_str() : "(not written)");
    const platform::ui::point c = map.compassView()->center();
    // Half a second is twice the length of the turn, so the picture and the rotation check come
    // after its end.
    platform::ui::touch_script(window).tap(map.convert_point_to(c, nullptr)).wait(0.5);
    const bool northDrawn = draw();
    const fs::path north = out / "north.png";
    const bool northWritten = Shot(window, north);
    // The remainder lies between -180 and 180, so both sides of north count: 359.995 gives -0.005
    // and passes, 350 gives -10 and fails.
    const bool isNorth = std::fabs(std::remainder(map.rotationDegree(), 360)) < 0.01;
    std::printf("  %-14s compass tapped: rotation %.1f  %s  %s -> %s\n", "north.png", map.rotationDegree(),
                ControlsLine(map).c_str(), northDrawn ? "all drawn" : "NOT all drawn",
                northWritten ? north.c_str() : "(not written)");
    if (!drawn || !written || !northDrawn || !northWritten || !isNorth) ++failed;
  }

  // snapshot.png: the whole map with an annotation view (a marker on the
  // annotation floor) and the logo.
  {
    auto marker = std::make_shared<platform::ui::view>(platform::ui::rect(0, 0, 16, 16));
    marker->set_background_color(platform::graphics::color::rgb8(230, 60, 40));
    marker->layer()->set_corner_radius(8);
    marker->layer()->set_border_width(2);
    marker->layer()->set_border_color(platform::graphics::color::white(1));
    // Placed once, for the present camera. Nothing here moves the marker along with the map, so it
    // comes off before the next step turns the view.
    marker->set_center(map.convertCoordinate(centre, &map));
    map.annotationFloor()->add_subview(marker);
    draw();
    std::optional<platform::graphics::image> shot = map.takeSnapshotInRect(map.bounds(), true);
    const fs::path file = out / "snapshot.png";
    const bool written = shot && Save(*shot, file);
    std::printf("  %-14s %d x %d pixels: the map, the annotation views and the logo -> %s\n", "snapshot.png",
                shot ? shot->width : 0, shot ? shot->height : 0, written ? file.c_str() : "(not written)");
    marker->remove_from_superview();
    if (!written) ++failed;
  }

  // A reload after offline data changed keeps the camera.
  {
    std::printf("  reload\n");
    // Neither angle is 0, so a reload that fell back to an upright, flat view would show in the
    // comparison.
    map.setRotationDegree(20);
    map.setCameraDegree(30);
    draw();
    Camera(map, "before");
    const CLLocationCoordinate2D before = map.centerCoordinate();
    const double z = map.zoomLevel(), r = map.rotationDegree(), t = map.cameraDegree();
    const bool reloaded = map.reloadMap();
    Camera(map, "after");
    // A millionth of a degree of latitude is about 0.11 m. A plain difference does for the
    // rotation, as 20 is far from the wrap at 360 that the compass step allows for.
    const bool kept = std::fabs(map.centerCoordinate().latitude - before.latitude) < 1e-6 &&
                      std::fabs(map.centerCoordinate().longitude - before.longitude) < 1e-6 &&
                      std::fabs(map.zoomLevel() - z) < 1e-4 && std::fabs(map.rotationDegree() - r) < 1e-3 &&
                      std::fabs(map.cameraDegree() - t) < 1e-3;
    const bool drawn = draw();
    const fs::path file = out / "reloaded.png";
    const bool written = Shot(window, file);
    std::printf("  %-14s %s  camera %s  %s -> %s\n", "reloaded.png", ControlsLine(map).c_str(),
                kept ? "kept" : "NOT kept", drawn ? "all drawn" : "NOT all drawn", written ? file.c_str() : "(not written)");
    if (!reloaded || !kept || !drawn || !written) ++failed;
  }
  map.setDelegate(previous);
  return failed;
}

}  // namespace map_example
