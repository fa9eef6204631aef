// The map example's walk (see map_location_walk.hpp): about 150 metres on
// foot through the middle of the tiles, one fix a second with a little
// noise, the compass following the walking direction. Mode 0 shows the
// pulsing dot moving over a still map, mode 1 keeps the map centred on it,
// mode 2 also turns the map with the heading and shows the heading fan. The
// host's annotation ("Ferry Café") has a view of the host's own.

#include "examples/map_location_walk.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_user_location_view.hpp"
#include "platform/location/location_manager.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/run_loop.hpp"
#include "tools/track/track.hpp"

namespace map_example {
namespace {

namespace fs = std::filesystem;
namespace loc = platform::location;

constexpr double kUnitsPerDegree = 3600000;
// The track maker's points are unsigned (east longitudes): the walk is made
// 360 degrees further east and moved back when it is replayed.
constexpr double kEastShift = 360;

tag_GeoPoint GeoPoint(double lat, double lon) {
  return {static_cast<uint32_t>(std::lround((lon + kEastShift) * kUnitsPerDegree)),
          static_cast<uint32_t>(std::lround(lat * kUnitsPerDegree))};
}

// The host's own annotation view: a rounded orange card with the title.
class CardView : public QVAnnotationView {
 public:
  explicit CardView(std::shared_ptr<QVAnnotation> a) : QVAnnotationView(a, "card") {
    set_bounds({0, 0, 96, 28});
    set_background_color(platform::graphics::color::rgb8(240, 120, 40));
    layer()->set_corner_radius(6);
    layer()->set_border_width(1.5);
    layer()->set_border_color(platform::graphics::color::white(1));
    auto text = platform::ui::label::make({0, 0, 96, 28});
    text->set_text(a->title());
    text->set_font(platform::graphics::font::bold_system(12));
    text->set_text_color(platform::graphics::color::white(1));
    text->set_alignment(platform::graphics::text_alignment::center);
    add_subview(text);
    // The card sits just above its coordinate.
    setCenterOffset({0, -18});
  }
};

// Prints the location updates and the tracking modes, counts the camera
// changes (following makes one a fix) and gives the host's annotation its
// card.
class WalkDelegate : public QVMapViewDelegate {
 public:
  void regionDidChangeAnimated(QVMapView&, bool) override { ++regionChanges; }
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) override {
    if (a.get() == &map.userLocation()) return nullptr;  // the map view's dot
    return std::make_shared<CardView>(a);
  }
  void mapViewWillStartLocatingUser(QVMapView&) override { std::printf("    will start locating the user\n"); }
  void mapViewDidStopLocatingUser(QVMapView&) override { std::printf("    stopped locating the user\n"); }
  void didUpdateUserLocationUpdatingLocation(QVMapView& map, const QVUserLocation& u, bool updatingLocation) override {
    if (!updatingLocation) {
      ++headings;
      return;
    }
    // Every 5th fix, to keep the transcript short.
    if (fixes++ % 5 != 0) return;
    const CLLocationCoordinate2D c = u.coordinate();
    std::printf("    location %3d: %.6f, %.6f  accuracy %2.0f m  heading %5.1f  map centre %.6f, %.6f  rotation %5.1f\n",
                fixes, c.latitude, c.longitude, u.location() ? u.location()->horizontal_accuracy : -1,
                u.heading() ? u.heading()->true_heading : -1, map.centerCoordinate().latitude,
                map.centerCoordinate().longitude, map.rotationDegree());
  }
  void didChangeUserTrackingMode(QVMapView&, std::int64_t mode, bool animated) override {
    static const char* names[] = {"none", "follow", "follow with heading"};
    std::printf("    tracking mode %lld (%s)%s\n", static_cast<long long>(mode), names[mode < 0 || mode > 2 ? 0 : mode],
                animated ? " animated" : "");
  }
  int fixes = 0, headings = 0, regionChanges = 0;
};

}  // namespace

WalkResult RunLocationWalk(QVMapView& map, const fs::path& out, CLLocationCoordinate2D centre,
                           const std::function<bool(const fs::path&)>& drawAndShoot) {
  WalkResult result;
  const fs::path folder = out / "location";
  fs::remove_all(folder);
  fs::create_directories(folder);
  WalkDelegate walkDelegate;
  QVMapViewDelegate* saved = map.delegate();
  map.setDelegate(&walkDelegate);
  loc::location_source& device = loc::location_source::shared();
  device.set_heading_available(true);

  // North-east for about 100 m, then east for about 50 m.
  const CLLocationCoordinate2D start{centre.latitude - 0.0006, centre.longitude - 0.0006};
  const std::vector<tag_GeoPoint> shape = {GeoPoint(start.latitude, start.longitude),
                                           GeoPoint(start.latitude + 0.0007, start.longitude + 0.0006),
                                           GeoPoint(start.latitude + 0.0007, start.longitude + 0.0012)};
  auto cafe = std::make_shared<QVPointAnnotation>();
  cafe->setCoordinate({start.latitude + 0.0009, start.longitude + 0.0004});
  cafe->setTitle("Ferry Café");
  map.addAnnotation(cafe);

  const char* names[] = {"none", "follow", "heading"};
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  for (int mode = 0; mode < 3; ++mode) {
    std::printf("  location/%02d-%s.png\n", mode, names[mode]);
    // Each walk starts where the first began, a new walk later in time.
    const std::vector<vexa_track::TrackFix> walk = vexa_track::TrackMaker(shape)
                                                       .speed(5)
                                                       .seed(11 + mode)
                                                       .noise(1)
                                                       .accuracy(12)
                                                       .start_time(1700000000 + 1000 * mode)
                                                       .make();
    map.setCenterCoordinate({start.latitude + 0.0004, start.longitude + 0.0006});
    // Zoom 18: the default device profile (the largest class) draws
    // buildings from there on.
    map.setZoomLevel(18);
    map.setRotationDegree(0);
    map.setCameraDegree(0);
    if (mode == 0)
      map.setShowsUserLocation(true);
    else
      map.setUserTrackingMode(mode);
    // Every other fix, and 7 frames (0.12 s) after each: the map's 0.1-s
    // turns to the heading end before the next fix, as they do at walking
    // pace.
    for (std::size_t i = 0; i < walk.size(); i += 2) {
      const vexa_track::TrackFix& t = walk[i];
      loc::fix f;
      f.position = {t.lat, t.lon - kEastShift};
      f.horizontal_accuracy = t.accuracy_m;
      f.course = t.course;
      f.speed = t.speed_kmh / 3.6;
      f.timestamp = loc::time_point{} + std::chrono::seconds(t.time);
      device.deliver(f);
      if (t.course >= 0) {
        loc::heading h;
        h.true_heading = t.course;
        h.magnetic_heading = t.course;
        device.deliver(h);
      }
      for (int frame = 0; frame < 7; ++frame) loop.tick();
    }
    // The card stays on its coordinate however the map moved.
    const std::shared_ptr<QVAnnotationView> card = map.viewForAnnotation(cafe.get());
    const platform::ui::point at = map.pointForMapPoint(QVMapPointForCoordinate(cafe->coordinate()));
    const bool placed = card && std::fabs(card->center().x - card->centerOffset().x - at.x) < 0.5 &&
                        std::fabs(card->center().y - card->centerOffset().y - at.y) < 0.5;
    const fs::path file = folder / (std::string(mode < 10 ? "0" : "") + std::to_string(mode) + "-" + names[mode] + ".png");
    const bool written = drawAndShoot(file);
    std::printf("  %-22s %d fixes, %d headings, %d region changes  zoom %.1f  rotation %5.1f  fan %s  card %s -> %s\n",
                ("location/" + file.filename().string()).c_str(), walkDelegate.fixes, walkDelegate.headings,
                walkDelegate.regionChanges, map.zoomLevel(),
                map.rotationDegree(), map.angleIndicator() ? "shown" : "none",
                placed ? "on its coordinate" : "NOT on its coordinate", written ? file.c_str() : "(not written)");
    if (written && placed) ++result.pictures; else ++result.failed;
    walkDelegate.fixes = walkDelegate.headings = walkDelegate.regionChanges = 0;
    map.setUserTrackingMode(0);
    map.setShowsUserLocation(false);
  }
  map.removeAnnotation(cafe);
  map.setRotationDegree(0);
  map.setDelegate(saved);
  return result;
}

}  // namespace map_example
