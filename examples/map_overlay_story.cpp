// The map example's overlays and annotations (see map_overlay_story.hpp).
// The route and the area are the tiles' own street and park (or water)
// points, in map points (level-20 pixels); the circle and the ground image
// are placed beside the view's centre. The pins are the kit's default pin
// in its three colours; the drag is a long press on the purple pin held
// until it has risen, moved 30 points right and 120 down, and lifted.

#include "examples/map_overlay_story.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/run_loop.hpp"
#include "platform/ui/touch_script.hpp"

namespace map_example {
namespace {

namespace fs = std::filesystem;
using platform::graphics::color;

// A ground image of one block: a plan in warm colours, its edge darker, a
// lighter court in the middle and a cross of paths.
std::shared_ptr<platform::graphics::image> BlockPlan() {
  // The picture is square, 4 bytes per pixel in rows from y = 0, so `rgba` holds 128 * 128 * 4 =
  // 65536 bytes. Pixel x = 2, y = 1 starts at byte (128 + 2) * 4 = 520.
  constexpr int kSide = 128;
  auto image = std::make_shared<platform::graphics::image>();
  image->width = kSide;
  image->height = kSide;
  image->rgba.resize(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = &image->rgba[(y * kSide + x) * 4];
      // Distance in pixels to the nearest side, 0 on the outermost row or column, so `edge < 4`
      // below gives a frame four pixels wide.
      const int edge = std::min(std::min(x, y), std::min(kSide - 1 - x, kSide - 1 - y));
      // Strict comparison around 64 takes x or y from 61 to 67, a band seven pixels wide; the
      // court takes 41 to 87 in both directions.
      const bool path = std::abs(x - kSide / 2) < 4 || std::abs(y - kSide / 2) < 4;
      const bool court = std::abs(x - kSide / 2) < 24 && std::abs(y - kSide / 2) < 24;
      // The order of the tests decides the overlaps: the frame cuts off the ends of the paths, and
      // the paths run across the court. Testing the court first would hide the crossing.
      if (edge < 4) {
        p[0] = 150, p[1] = 70, p[2] = 30;
      } else if (path) {
        p[0] = 250, p[1] = 235, p[2] = 200;
      } else if (court) {
        p[0] = 250, p[1] = 200, p[2] = 120;
      } else {
        p[0] = 235, p[1] = 140, p[2] = 60;
      }
      p[3] = 255;
    }
  return image;
}

// Copies the points in their order and without scaling, since both sides are in map points. The
// result is contiguous, which the polygon and polyline constructors need: they take a pointer and
// a count.
std::vector<QVMapPoint> MapPoints(const std::vector<GeoPoint>& points) {
  std::vector<QVMapPoint> out;
  out.reserve(points.size());
  for (const GeoPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

// Moves a coordinate by metres on a flat approximation, good for the few hundred metres used here.
// A degree of longitude shrinks with the cosine of the latitude: at 60 degrees north, 111.32 m
// north is 0.001 degrees but 111.32 m east is 0.002. Near the poles the cosine goes to zero and
// the result is useless.
CLLocationCoordinate2D Offset(CLLocationCoordinate2D c, double northMetres, double eastMetres) {
  constexpr double kMetresPerDegree = 111320;
  return {c.latitude + northMetres / kMetresPerDegree,
          c.longitude + eastMetres / (kMetresPerDegree * std::cos(c.latitude * M_PI / 180))};
}

// Gives each overlay its view and each pin its colour; prints the drag.
class StoryHost : public QVMapViewDelegate {
 public:
  // Picks the view by the overlay's dynamic type, trying one cast after another. An overlay of
  // another type gets null, so a new kind of overlay in the story needs its own branch here.
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    if (auto line = std::dynamic_pointer_cast<QVPolyline>(o)) {
      auto v = QVPolylineView::initWithPolyline(line);
      v->setLineWidth(7);
      v->setStrokeColor(color::rgb8(30, 120, 230, 0.9));
      v->setLineJoinType(QVLineJoinRound);
      v->setLineCapType(QVLineCapArrow);
      return v;
    }
    if (auto area = std::dynamic_pointer_cast<QVPolygon>(o)) {
      auto v = QVPolygonView::initWithPolygon(area);
      v->setFillColor(color::rgb8(40, 170, 60, 0.45));
      v->setStrokeColor(color::rgb8(20, 110, 40, 0.9));
      v->setLineWidth(2);
      return v;
    }
    if (auto circle = std::dynamic_pointer_cast<QVCircle>(o)) {
      auto v = QVCircleView::initWithCircle(circle);
      v->setFillColor(color::rgb8(230, 60, 90, 0.18));
      v->setStrokeColor(color::rgb8(200, 40, 70, 0.9));
      v->setLineWidth(2);
      v->setLineDash(true);
      return v;
    }
    if (auto ground = std::dynamic_pointer_cast<QVGroundOverlay>(o)) return QVGroundOverlayView::initWithGroundOverlay(ground);
    return nullptr;
  }
  void didAddOverlayViews(QVMapView&, const QVOverlayViews& views) override {
    std::printf("    overlay views added: %zu\n", views.size());
  }
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) override {
    // A reused view still carries the annotation and colour of its last use. That is why the
    // annotation is replaced and the colour below is set on both paths, not just for new pins.
    auto pin = std::dynamic_pointer_cast<QVPinAnnotationView>(map.dequeueReusableAnnotationViewWithIdentifier("pin"));
    if (pin) {
      pin->setAnnotation(a);
    } else {
      pin = QVPinAnnotationView::initWithAnnotation(a, "pin");
    }
    const std::string title = a->title();
    // The title is the key for the colour, so these strings must match the ones given to `make` in
    // RunOverlayStory. "Corner café" matches neither and comes out red.
    pin->setPinColor(title == "Start" ? QVPinAnnotationColorGreen
                     : title == "Meeting point" ? QVPinAnnotationColorPurple
                                                : QVPinAnnotationColorRed);
    pin->setCanShowCallout(true);
    pin->setDraggable(true);
    return pin;
  }
  void didSelectAnnotationView(QVMapView&, QVAnnotationView& v) override {
    std::printf("    selected \"%s\"\n", v.annotation()->title().c_str());
  }
  void didDeselectAnnotationView(QVMapView&, QVAnnotationView& v) override {
    std::printf("    deselected \"%s\"\n", v.annotation() ? v.annotation()->title().c_str() : "?");
  }
  void annotationViewDidChangeDragState(QVMapView&, QVAnnotationView& v, QVAnnotationViewDragState newState,
                                        QVAnnotationViewDragState oldState) override {
    // Indexed by the numeric value of the drag state, so the order must follow the enum. The
    // lambda below checks the range 0 to 4 first and prints "?" for anything else.
    static const char* const kNames[] = {"none", "starting", "dragging", "canceling", "ending"};
    auto name = [](QVAnnotationViewDragState s) { return s >= 0 && s <= 4 ? kNames[s] : "?"; };
    const CLLocationCoordinate2D c = v.annotation()->coordinate();
    std::printf("    drag of \"%s\": %s -> %s  (coordinate %.6f, %.6f)\n", v.annotation()->title().c_str(),
                name(oldState), name(newState), c.latitude, c.longitude);
    // RunOverlayStory reads this count after the touch script to decide whether the drag ran
    // through.
    ++dragReports;
  }
  int dragReports = 0;
};

}  // namespace

OverlayStoryResult RunOverlayStory(QVMapView& map, platform::ui::window& window, const fs::path& out,
                                   const KitOverlay& streets, QVMapViewDelegate* delegate,
                                   const std::function<bool(const fs::path&)>& drawAndShoot) {
  OverlayStoryResult result;
  // The host lives on this stack frame while the map holds a pointer to it. Each way out must pass
  // the setDelegate call at the end, so an early return added here would leave the map with a
  // dangling delegate.
  StoryHost host;
  map.setDelegate(&host);
  const CLLocationCoordinate2D centre = map.centerCoordinate();

  // overlays.png: the area under the labels, the route above them, the
  // circle and the ground image.
  std::printf("  overlays.png\n");
  std::vector<std::shared_ptr<QVOverlay>> overlays;
  // Without street data the route and the area are left out, and the picture is still made with
  // the circle and the ground image.
  if (!streets.empty()) {
    const std::vector<QVMapPoint> route = MapPoints(streets.street);
    const std::vector<QVMapPoint> area = MapPoints(streets.area);
    auto park = QVPolygon::polygonWithPoints(area.data(), area.size());
    park->setTitle(streets.areaKind);
    map.addOverlay(park, 0);
    // Everything added is also collected here, so that one removeOverlays call can take it off
    // again before the second picture.
    overlays.push_back(park);
    auto line = QVPolyline::polylineWithPoints(route.data(), route.size());
    line->setTitle(streets.streetName);
    map.addOverlay(line, 1);
    overlays.push_back(line);
    std::printf("    route along %s (%zu points, level 1), %s area (%zu points, level 0)\n",
                streets.streetName.c_str(), route.size(), streets.areaKind.c_str(), area.size());
  }
  auto circle = QVCircle::circleWithCenterCoordinate(Offset(centre, 120, -60), 300);
  map.addOverlay(circle);
  overlays.push_back(circle);
  const CLLocationCoordinate2D block = Offset(centre, -260, 150);
  // The corners are given north-east first, then south-west. 55 m each way from the block's centre
  // makes a square of 110 m.
  auto ground = QVGroundOverlay::groundOverlayWithBounds({Offset(block, 55, 55), Offset(block, -55, -55)}, BlockPlan());
  ground->setAlpha(0.85);
  map.addOverlay(ground);
  overlays.push_back(ground);
  std::printf("    circle of 300 m at %.5f, %.5f (level %d); ground image over one block at %.5f, %.5f (level %d, zoom %.2f)\n",
              circle->coordinate().latitude, circle->coordinate().longitude,
              map.overlaysInLevel(1).back() == circle ? 1 : 0, ground->coordinate().latitude,
              ground->coordinate().longitude, map.overlaysInLevel(0).back() == ground ? 0 : 1, ground->zoomLevel());
  const fs::path overlaysFile = out / "overlays.png";
  const bool overlaysDrawn = drawAndShoot(overlaysFile);
  std::printf("  %-14s %zu overlays in two levels (%zu under the labels)  %s -> %s\n", "overlays.png",
              map.overlays().size(), map.overlaysInLevel(0).size(), overlaysDrawn ? "drawn" : "NOT drawn",
              overlaysFile.c_str());
  if (overlaysDrawn) ++result.pictures; else ++result.failed;
  // Must come before the pins are drawn, or the route, area, circle and image would show in
  // annotations.png too.
  map.removeOverlays(overlays);

  // annotations.png: three pins, one selected with its callout, one dragged.
  std::printf("  annotations.png\n");
  auto make = [](CLLocationCoordinate2D c, const char* title, const char* subtitle) {
    auto a = std::make_shared<QVPointAnnotation>();
    a->setCoordinate(c);
    a->setTitle(title);
    a->setSubtitle(subtitle);
    return a;
  };
  auto start = make(Offset(centre, -180, -150), "Start", "Walk begins here");
  auto cafe = make(Offset(centre, 60, 40), "Corner café", "Open until 18:00");
  auto meeting = make(Offset(centre, 250, -230), "Meeting point", "Moved by a long press");
  map.addAnnotations({start, cafe, meeting});
  map.selectAnnotation(cafe, true);
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  // The bubble grows in 0.2 s.
  for (int i = 0; i < 14; ++i) loop.tick();
  // The drag: pressed on the purple pin's head, held past 0.5 s and the lift,
  // moved, lifted, and left to land.
  std::shared_ptr<QVAnnotationView> pin = map.viewForAnnotation(meeting.get());
  const CLLocationCoordinate2D before = meeting->coordinate();
  if (pin) {
    // Touches are sent in window coordinates, so the point is converted from the pin's own. It
    // lies 10 points below the top of the view, in the middle of its width.
    const platform::ui::point head = pin->convert_point_to({pin->bounds().mid_x(), 10}, &window);
    std::printf("    long press on \"%s\" at %.0f, %.0f\n", meeting->title().c_str(), head.x, head.y);
    platform::ui::touch_script script(window);
    script.send({{1, platform::ui::touch_phase::began, head}}).wait(0.8);
    const platform::ui::point by{30, 120};
    // Six moves of 5 points right and 20 down each: the third is at +15, +60 and the last at the
    // full +30, +120, where the finger then lifts. Touch id 1 is kept throughout, so that it stays
    // one finger.
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i)
      script.send(
          {{1, platform::ui::touch_phase::moved, {head.x + by.x * i / kSteps, head.y + by.y * i / kSteps}}});
    script.send({{1, platform::ui::touch_phase::ended, {head.x + by.x, head.y + by.y}}}).wait(0.6);
  }
  // Read only after the wait that follows the lift, so that the landing has had time to set the
  // new coordinate.
  const CLLocationCoordinate2D after = meeting->coordinate();
  const double moved = QVMetersBetweenMapPoints(QVMapPointForCoordinate(before), QVMapPointForCoordinate(after));
  std::printf("    \"%s\" moved %.0f m: %.6f, %.6f -> %.6f, %.6f (%d drag reports)\n", meeting->title().c_str(), moved,
              before.latitude, before.longitude, after.latitude, after.longitude, host.dragReports);
  const fs::path annotationsFile = out / "annotations.png";
  const bool annotationsDrawn = drawAndShoot(annotationsFile);
  // Exactly four state changes are wanted, which fits none, starting, dragging, ending and none
  // again. The distance rules out a pin that went through the states but came down where it was.
  const bool dragged = host.dragReports == 4 && moved > 1;
  std::printf("  %-14s 3 pins, \"%s\" selected with its callout, \"%s\" dragged  %s -> %s\n", "annotations.png",
              cafe->title().c_str(), meeting->title().c_str(), annotationsDrawn && dragged ? "drawn" : "NOT drawn",
              annotationsFile.c_str());
  // A failed drag counts as a failed step even if the screenshot was written, so annotations.png
  // can exist without being counted in `pictures`.
  if (annotationsDrawn && dragged) ++result.pictures; else ++result.failed;
  map.deselectAnnotation(cafe, false);
  map.removeAnnotations({start, cafe, meeting});
  // Last, so that the deselection and the removal above still happen under the story's host, and
  // before `host` is destroyed.
  map.setDelegate(delegate);
  return result;
}

}  // namespace map_example
