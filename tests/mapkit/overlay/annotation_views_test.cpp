// Annotation and pin views on a real map view: drags from injected touches
// (states, coordinates, selection), observation, callouts and their
// accessories, the pin's pictures, touch area and animations on the test
// clock, and a selected pin with its bubble against a golden picture.

#include <gtest/gtest.h>

#include "platform/ui/screen.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
using platform::ui::touch_input;
using platform::ui::touch_phase;

class PinHost : public QVMapViewDelegate {
 public:
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView&, const std::shared_ptr<QVAnnotation>& a) override {
    if (make) return make(a);
    return nullptr;
  }
  void annotationViewDidChangeDragState(QVMapView&, QVAnnotationView& v, QVAnnotationViewDragState n,
                                        QVAnnotationViewDragState o) override {
    states.push_back(std::to_string(o) + "->" + std::to_string(n));
    coordinates.push_back(v.annotation()->coordinate());
  }
  void didSelectAnnotationView(QVMapView&, QVAnnotationView&) override { ++selects; }
  void didDeselectAnnotationView(QVMapView&, QVAnnotationView&) override { ++deselects; }
  void annotationViewCalloutAccessoryControlTapped(QVMapView&, QVAnnotationView&, platform::ui::control&) override {
    ++accessoryTaps;
  }
  void didAnnotationViewCalloutTapped(QVMapView&, QVAnnotationView&) override { ++calloutTaps; }
  void didLongPressedAtCoordinate(QVMapView&, CLLocationCoordinate2D) override { ++mapLongPresses; }
  std::function<std::shared_ptr<QVAnnotationView>(const std::shared_ptr<QVAnnotation>&)> make;
  std::vector<std::string> states;
  std::vector<CLLocationCoordinate2D> coordinates;
  int selects = 0, deselects = 0, accessoryTaps = 0, calloutTaps = 0, mapLongPresses = 0;
};

// An annotation without a coordinate setter.
class FixedAnnotation : public QVAnnotation {
 public:
  explicit FixedAnnotation(CLLocationCoordinate2D c) : m_c(c) {}
  CLLocationCoordinate2D coordinate() const override { return m_c; }

 private:
  CLLocationCoordinate2D m_c;
};

class AnnotationViews : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 320, 480}, map, window, &host);
    if (HasFatalFailure()) return;
    map->setCenterCoordinate(centre);
    map->setZoomLevel(16);
    ticks(2);
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  std::shared_ptr<QVPointAnnotation> Add(const std::string& title, bool draggable = true) {
    auto a = std::make_shared<QVPointAnnotation>();
    a->setCoordinate(centre);
    a->setTitle(title);
    map->addAnnotation(a);
    if (auto v = map->viewForAnnotation(a.get())) v->setDraggable(draggable);
    return a;
  }
  // A press at `at` held past the long press, then (after the lift) moved
  // by `by` in small steps and lifted.
  void Drag(platform::ui::point at, platform::ui::point by) {
    platform::ui::touch_script script(*window);
    script.send({{1, touch_phase::began, at}}).wait(0.55).wait(0.25);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
      script.send({{1, touch_phase::moved, {at.x + by.x * i / steps, at.y + by.y * i / steps}}});
    script.send({{1, touch_phase::ended, {at.x + by.x, at.y + by.y}}}).wait(0.6);
  }
  platform::ui::point Screen(CLLocationCoordinate2D c) { return map->pointForMapPoint(QVMapPointForCoordinate(c)); }

  const CLLocationCoordinate2D centre{37.7793, -122.4193};
  PinHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(AnnotationViews, DragsReportTheirStatesAndMoveTheCoordinate) {
  struct Case {
    const char* name;
    bool pin;
    platform::ui::point by;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {"pin moved", true, {60, 40}, {"0->1", "1->2", "2->4", "4->0"}},
      {"pin held", true, {0, 0}, {"0->1", "1->2", "2->3", "3->0"}},
      {"view moved", false, {-50, 30}, {"0->1", "1->2", "2->4", "4->0"}},
      {"view held", false, {0, 0}, {"0->1", "1->2", "2->3", "3->0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.states.clear();
    host.coordinates.clear();
    host.make = [&c](const std::shared_ptr<QVAnnotation>& a) -> std::shared_ptr<QVAnnotationView> {
      if (c.pin) return nullptr;  // the default pin
      auto v = QVAnnotationView::initWithAnnotation(a, "plain");
      v->set_bounds({0, 0, 30, 20});
      v->setCenterOffset({0, -10});
      return v;
    };
    auto a = Add(c.name);
    auto v = map->viewForAnnotation(a.get());
    ASSERT_TRUE(v);
    v->setCanShowCallout(true);
    map->selectAnnotation(a, false);
    ASSERT_TRUE(v->isSelected());
    const platform::ui::point before = Screen(a->coordinate());
    const int longPresses = host.mapLongPresses;
    // Pressed on the view's middle.
    Drag(v->center(), c.by);
    EXPECT_EQ(host.states, c.states);
    EXPECT_EQ(host.mapLongPresses, longPresses);
    // The annotation's point follows the finger (a held press leaves it); a
    // pin rides 40 points above the finger and lands there.
    const platform::ui::point after = Screen(a->coordinate());
    const bool moved = c.by.x != 0 || c.by.y != 0;
    EXPECT_NEAR(after.x - before.x, c.by.x, 1.5);
    EXPECT_NEAR(after.y - before.y, c.by.y - (c.pin && moved ? 40 : 0), 1.5);
    // Set before the report of 4 (the report of 3 carries the old one).
    ASSERT_EQ(host.coordinates.size(), 4u);
    EXPECT_EQ(host.coordinates[2].latitude, a->coordinate().latitude);
    // Placed again on its coordinate, and selected again as before.
    EXPECT_NEAR(v->center().x, after.x + v->centerOffset().x, 1e-6);
    EXPECT_NEAR(v->center().y, after.y + v->centerOffset().y, 1e-6);
    EXPECT_TRUE(v->isSelected());
    EXPECT_EQ(v->dragState(), 0);
    map->removeAnnotation(a);
  }
}

TEST_F(AnnotationViews, ViewsThatCannotBeDraggedStayPut) {
  // Not draggable, and draggable without a coordinate setter.
  auto a = Add("still", false);
  auto fixed = std::make_shared<FixedAnnotation>(CLLocationCoordinate2D{centre.latitude + 0.002, centre.longitude});
  map->addAnnotation(fixed);
  auto fv = map->viewForAnnotation(fixed.get());
  ASSERT_TRUE(fv);
  fv->setDraggable(true);
  EXPECT_FALSE(fv->supportDragOperation());
  for (const auto& v : {map->viewForAnnotation(a.get()), fv}) {
    const platform::ui::point c = v->center();
    Drag(c, {40, 0});
    EXPECT_EQ(v->dragState(), 0);
  }
  EXPECT_TRUE(host.states.empty());
  // Direct states out of range are ignored.
  fv->setDragState(9);
  EXPECT_EQ(fv->dragState(), 0);
}

TEST_F(AnnotationViews, ObservationSelectionAndCallouts) {
  auto a = Add("Ferry Building");
  auto v = map->viewForAnnotation(a.get());
  ASSERT_TRUE(v);
  v->setCanShowCallout(true);
  // Out of the floor: selection ignored, nobody told.
  auto loose = QVAnnotationView::initWithAnnotation(a, "loose");
  loose->setSelected(true);
  EXPECT_FALSE(loose->isSelected());
  EXPECT_EQ(host.selects, 0);
  EXPECT_FALSE(loose->visible());
  EXPECT_TRUE(v->visible());
  // A coordinate change moves the view at once.
  a->setCoordinate({centre.latitude + 0.001, centre.longitude});
  const platform::ui::point p = Screen(a->coordinate());
  EXPECT_NEAR(v->center().y, p.y + v->centerOffset().y, 1e-6);
  // A tap on the view selects it and shows the bubble with its texts.
  platform::ui::touch_script(*window).tap(v->center()).wait(0.5);
  ASSERT_TRUE(v->isSelected());
  EXPECT_EQ(host.selects, 1);
  ASSERT_TRUE(v->tip());
  EXPECT_EQ(v->tip()->superview(), v.get());
  EXPECT_EQ(v->tip()->title(), "Ferry Building");
  // Renamed while selected: the bubble follows.
  a->setSubtitle("Pier 1");
  EXPECT_EQ(v->tip()->subtitle(), "Pier 1");
  // A right accessory button relays its touch-up-inside; replaced, the old
  // one no longer does.
  auto button = platform::ui::button::make({0, 0, 24, 24});
  v->setRightCalloutAccessoryView(button);
  button->send_actions(platform::ui::control_events::touch_up_inside);
  EXPECT_EQ(host.accessoryTaps, 1);
  v->setRightCalloutAccessoryView(platform::ui::button::make({0, 0, 24, 24}));
  button->send_actions(platform::ui::control_events::touch_up_inside);
  EXPECT_EQ(host.accessoryTaps, 1);
  // Tapping the bubble: relayed, and the selection stays.
  v->showTipAnimated(false);
  ticks(2);
  const platform::ui::rect bubble = v->tip()->convert_rect_to(v->tip()->bounds(), window.get());
  platform::ui::touch_script(*window).tap({bubble.mid_x() - 20, bubble.min_y() + 12}).wait(0.5);
  EXPECT_EQ(host.calloutTaps, 1);
  EXPECT_TRUE(v->isSelected());
  // A tap elsewhere deselects; the bubble goes.
  platform::ui::touch_script(*window).tap({20, 460}).wait(0.5);
  EXPECT_FALSE(v->isSelected());
  EXPECT_EQ(host.deselects, 1);
  ticks(20);
  EXPECT_EQ(v->tip()->superview(), nullptr);
}

TEST_F(AnnotationViews, PinPicturesTouchAreaAndDrop) {
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate(centre);
  auto pin = QVPinAnnotationView::initWithAnnotation(a, "TelvoranReuseIdentifier");
  const auto red = QVPinAnnotationView::imageForPinColor(0);
  ASSERT_TRUE(red);
  EXPECT_EQ(pin->bounds().width(), red->width());
  EXPECT_EQ(pin->bounds().height(), red->height());
  // Colours: 1 green, others purple (compared by their pixels).
  auto same = [](const platform::graphics::picture::ptr& x, const platform::graphics::picture::ptr& y) {
    return x && y && x->pixels().rgba == y->pixels().rgba;
  };
  pin->setPinColor(1);
  EXPECT_TRUE(same(pin->image(), QVPinAnnotationView::imageForPinColor(1)));
  EXPECT_FALSE(same(pin->image(), red));
  pin->setPinColor(7);
  EXPECT_TRUE(same(pin->image(), QVPinAnnotationView::imageForPinColor(2)));
  pin->changeToLift(true);
  EXPECT_TRUE(same(pin->image(), QVPinAnnotationView::liftImageForPinColor(2)));
  pin->setPinColor(0);
  // Touches count inside the valid rect only.
  EXPECT_FALSE(pin->point_inside({5, 5}));
  EXPECT_TRUE(pin->point_inside({20, 20}));
  // Dropped when placed: falls from the top edge in 0.3 s, the shadow gone
  // afterwards; without the flag, in place at once.
  host.make = [](const std::shared_ptr<QVAnnotation>& an) -> std::shared_ptr<QVAnnotationView> {
    auto p = QVPinAnnotationView::initWithAnnotation(an, "drop");
    p->setAnimatesDrop(an->title() == "drop");
    return p;
  };
  auto dropped = Add("drop");
  auto still = Add("still");
  auto pv = std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(dropped.get()));
  auto sv = std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(still.get()));
  ASSERT_TRUE(pv && sv);
  auto drop = std::dynamic_pointer_cast<platform::ui::basic_animation>(pv->layer()->animation_for_key("dropAnimation"));
  ASSERT_TRUE(drop);
  EXPECT_NEAR(drop->duration, 0.3, 1e-6);
  EXPECT_EQ(std::get<platform::ui::point>(*drop->from).y, 0);
  EXPECT_FALSE(sv->layer()->animation_for_key("dropAnimation"));
  EXPECT_EQ(pv->subviews().size(), 1u);  // the shadow
  ticks(30);
  EXPECT_FALSE(pv->layer()->animation_for_key("dropAnimation"));
  EXPECT_TRUE(pv->subviews().empty());
  // While selected with its bubble, a touch on the bubble is taken.
  pv->setCanShowCallout(true);
  map->selectAnnotation(dropped, false);
  EXPECT_TRUE(pv->point_inside({pv->bounds().mid_x(), -20}));
}

TEST_F(AnnotationViews, TheLiftWaitsForItsAnimation) {
  auto a = Add("lift");
  auto pin = std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(a.get()));
  ASSERT_TRUE(pin);
  const platform::ui::point c = pin->center();
  pin->setDragState(1, true);
  EXPECT_EQ(pin->center().y, c.y - 40);
  EXPECT_TRUE(host.states.empty());  // nothing before the pin has risen
  ASSERT_TRUE(pin->layer()->animation_for_key("liftAnimation"));
  ticks(15);
  EXPECT_EQ(host.states, (std::vector<std::string>{"0->1", "1->2"}));
  // Interrupted, the fall still completes the drag.
  pin->setDragState(3, true);
  pin->layer()->remove_animation("fallAnimation");
  ticks(1);
  EXPECT_EQ(host.states.back(), "3->0");
  EXPECT_EQ(pin->dragState(), 0);
}

TEST_F(AnnotationViews, ABubbleThatDoesNotFitMovesTheMapAndThenItself) {
  // A pin near the left edge: its bubble would stick out.
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate(map->convertPoint({20, 240}, map.get()));
  a->setTitle("Lands End Lookout");
  a->setSubtitle("Point Lobos Avenue");
  map->addAnnotation(a);
  auto v = map->viewForAnnotation(a.get());
  ASSERT_TRUE(v);
  v->setCanShowCallout(true);
  const double pinBefore = v->center().x;
  map->selectAnnotation(a, false);
  ASSERT_TRUE(v->tip());
  auto floorRect = [&] { return v->tip()->convert_rect_to(v->tip()->bounds(), map->annotationFloor().get()); };
  // Shown at the pin first, beyond the edge; the map starts to move.
  EXPECT_LT(floorRect().min_x(), 0);
  ticks(40);
  // The map moved the pin right by what the bubble lacked, and the bubble,
  // fitted again after its delay, lies inside the floor over its pin.
  const platform::ui::rect bubble = floorRect();
  EXPECT_GT(v->center().x, pinBefore + 20);
  EXPECT_GE(bubble.min_x(), 5);
  EXPECT_NEAR(bubble.mid_x(), v->center().x, 1.5);
  EXPECT_TRUE(v->isSelected());
}

// The default pins come in pictures for screens of scale 1, 2 and 3, and a
// pin takes the one of the screen's scale: always 32 x 40 points, as many
// pixels as the screen shows there.
TEST_F(AnnotationViews, PinsTakeThePictureOfTheScreensScale) {
  struct Case {
    double scale;
    int pixelsWide;
  } cases[] = {{1, 32}, {2, 64}, {3, 96}, {2.6, 64}};
  for (const Case& c : cases) {
    platform::ui::screen::main().set_scale(c.scale);
    for (int colour = 0; colour < 3; ++colour) {
      const auto picture = QVPinAnnotationView::imageForPinColor(colour);
      ASSERT_TRUE(picture) << c.scale;
      EXPECT_EQ(picture->pixels().width, c.pixelsWide) << c.scale;
      EXPECT_EQ(picture->pixels().height, c.pixelsWide * 40 / 32) << c.scale;
      EXPECT_DOUBLE_EQ(picture->width(), 32) << c.scale;
      EXPECT_DOUBLE_EQ(picture->height(), 40) << c.scale;
      const auto lifted = QVPinAnnotationView::liftImageForPinColor(colour);
      ASSERT_TRUE(lifted) << c.scale;
      EXPECT_EQ(lifted->pixels().width, c.pixelsWide) << c.scale;
    }
    auto a = std::make_shared<QVPointAnnotation>();
    a->setCoordinate(centre);
    auto pin = QVPinAnnotationView::initWithAnnotation(a, "scale");
    EXPECT_DOUBLE_EQ(pin->bounds().width(), 32) << c.scale;
    EXPECT_DOUBLE_EQ(pin->bounds().height(), 40) << c.scale;
  }
  platform::ui::screen::main().reset();
}

// The pin's picture, its centre offset and its touch area agree: the
// needle's tip is drawn on the annotation's coordinate, and all of the
// head (and the needle) takes touches, so a tap on the head's left side
// selects it.
TEST_F(AnnotationViews, APinsTipIsOnItsCoordinateAndItsWholeHeadTakesTaps) {
  auto a = Add("Civic Center", false);
  auto pin = std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(a.get()));
  ASSERT_TRUE(pin);
  ticks(2);
  for (QVPinAnnotationColor colour : {0, 1, 2}) {
    SCOPED_TRACE(colour);
    pin->setPinColor(colour);
    const platform::graphics::image& px = pin->image()->pixels();
    // What the picture covers, in points of the view's bounds, and its tip:
    // the middle of the lowest covered row's bottom edge.
    int x0 = px.width, x1 = -1, y0 = px.height, y1 = -1;
    double tipSum = 0;
    int tipCount = 0;
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x)
        if (px.rgba[(static_cast<size_t>(y) * px.width + x) * 4 + 3] > 128) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y);
          if (y > y1) tipSum = 0, tipCount = 0, y1 = y;
          if (y == y1) tipSum += x + 0.5, ++tipCount;
        }
    ASSERT_GT(tipCount, 0);
    const double s = px.scale;
    const platform::ui::point tip{tipSum / tipCount / s, (y1 + 1) / s};
    const platform::ui::point onScreen = pin->convert_point_to(tip, window.get());
    const platform::ui::point coordinate = map->convertCoordinate(a->coordinate(), window.get());
    EXPECT_NEAR(onScreen.x, coordinate.x, 0.5);
    EXPECT_NEAR(onScreen.y, coordinate.y, 0.5);
    // The corners of what is drawn, a point inside each, take touches.
    for (platform::ui::point p : {platform::ui::point{x0 / s + 1, (y0 + y1) / 2 / s}, {(x1 + 1) / s - 1, 10},
                                  {(x0 + x1) / 2 / s, y0 / s + 1}, {tip.x, tip.y - 0.5}})
      EXPECT_TRUE(pin->point_inside(p)) << p.x << ", " << p.y;
  }
  pin->setPinColor(0);
  // A tap on the left of the head, about a fifth of the way across it.
  const platform::ui::rect r = pin->convert_rect_to(pin->bounds(), window.get());
  platform::ui::touch_script(*window).tap({r.min_x() + 10, r.min_y() + 12}).wait(0.5);
  EXPECT_TRUE(pin->isSelected());
  EXPECT_EQ(host.selects, 1);
}

// A pin on a screen of scale 2: a round head without notches, its edges
// smooth, over the map's floor.
TEST_F(AnnotationViews, APinAtScaleTwoLooksAsDrawn) {
  ASSERT_DOUBLE_EQ(platform::ui::screen::main().scale(), 2);
  auto a = Add("Dolores Park");
  auto v = map->viewForAnnotation(a.get());
  ASSERT_TRUE(v);
  ticks(3);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*map->annotationFloor());
  // The pin and a margin around it.
  const platform::ui::rect r = v->convert_rect_to(v->bounds(), map->annotationFloor().get());
  const int x0 = static_cast<int>((r.min_x() - 8) * 2), y0 = static_cast<int>((r.min_y() - 8) * 2);
  const int w = static_cast<int>((r.width() + 16) * 2), h = static_cast<int>((r.height() + 16) * 2);
  ASSERT_GE(x0, 0);
  ASSERT_GE(y0, 0);
  ASSERT_LE(x0 + w, shot.width);
  ASSERT_LE(y0 + h, shot.height);
  test_support::rgba_image actual{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        actual.pixels.push_back(shot.rgba[(static_cast<size_t>(y0 + y) * shot.width + x0 + x) * 4 + k]);
  // Partly covered pixels along the head's edge: it is drawn smooth.
  int soft = 0;
  for (size_t i = 3; i < actual.pixels.size(); i += 4) soft += actual.pixels[i] > 20 && actual.pixels[i] < 235;
  EXPECT_GT(soft, 40);
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path("tests/mapkit/overlay/golden/pin_scale2.png"),
                                              actual, 24, 0.01),
            "");
}

TEST_F(AnnotationViews, ASelectedPinWithItsBubbleLooksAsDrawn) {
  auto a = Add("Ferry Building");
  a->setSubtitle("The Embarcadero");
  auto v = map->viewForAnnotation(a.get());
  v->setCanShowCallout(true);
  map->selectAnnotation(a, false);
  ticks(3);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*map->annotationFloor());
  test_support::rgba_image actual{shot.width, shot.height, shot.rgba};
  // The bubble is opaque: every pixel of its body (clear of its rounded
  // corners and its pointer) has alpha 255, which a golden's tolerance
  // would not tell from a nearly opaque one.
  ASSERT_TRUE(v->tip());
  const platform::ui::rect tip = v->tip()->convert_rect_to(v->tip()->bounds(), map->annotationFloor().get());
  const double s = shot.width / map->annotationFloor()->bounds().width();
  int body = 0, seeThrough = 0;
  for (int y = static_cast<int>((tip.min_y() + 8) * s); y < static_cast<int>((tip.max_y() - 20) * s); ++y)
    for (int x = static_cast<int>((tip.min_x() + 8) * s); x < static_cast<int>((tip.max_x() - 8) * s); ++x) {
      ++body;
      seeThrough += shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4 + 3] != 255;
    }
  EXPECT_GT(body, 1000);
  EXPECT_EQ(seeThrough, 0);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapkit/overlay/golden/annotation_callout.png"), actual, 24, 0.01),
            "");
}

}  // namespace
