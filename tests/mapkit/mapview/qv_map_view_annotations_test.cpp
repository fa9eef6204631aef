#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
using Method = QVMapViewDelegateMethod;

std::shared_ptr<QVPointAnnotation> Pin(double lat, double lon, std::string title = {}) {
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate({lat, lon});
  a->setTitle(std::move(title));
  return a;
}

// An overlay view that counts its frames and reference changes.
class CountingView : public QVOverlayView {
 public:
  using QVOverlayView::QVOverlayView;
  void glRender() override { ++renders; }
  void referenceDidChange() override {
    QVOverlayView::referenceDidChange();
    ++references;
  }
  int renders = 0, references = 0;
};

class AnnotationHost : public QVMapViewDelegate {
 public:
  bool respondsTo(Method m) const override {
    if (m == Method::viewForOverlay) return answersOverlays;
    return true;
  }
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map,
                                                      const std::shared_ptr<QVAnnotation>& a) override {
    ++asked;
    if (onViewFor) onViewFor(map, a);
    if (handBack) return handBack;
    if (a->title() == "own") {
      if (auto v = map.dequeueReusableAnnotationViewWithIdentifier("own")) {
        ++reused;
        return v;
      }
      return QVAnnotationView::initWithAnnotation(a, "own");
    }
    return nullptr;
  }
  void didAddAnnotationViews(QVMapView& map, const std::vector<std::shared_ptr<QVAnnotationView>>& vs) override {
    added.push_back(vs.size());
    if (onAdded) onAdded(map);
  }
  void didSelectAnnotationView(QVMapView&, QVAnnotationView& v) override {
    log.push_back("select " + v.annotation()->title());
  }
  void didDeselectAnnotationView(QVMapView&, QVAnnotationView& v) override {
    log.push_back("deselect " + (v.annotation() ? v.annotation()->title() : std::string("?")));
  }
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    overlaysAsked.push_back(o.get());
    return std::make_shared<CountingView>(o);
  }
  void didAddOverlayViews(QVMapView&, const std::vector<std::shared_ptr<QVOverlayView>>& vs) override {
    overlayViewsAdded.push_back(vs.size());
  }
  bool answersOverlays = true;
  int asked = 0, reused = 0;
  std::shared_ptr<QVAnnotationView> handBack;
  std::function<void(QVMapView&, const std::shared_ptr<QVAnnotation>&)> onViewFor;
  std::function<void(QVMapView&)> onAdded;
  std::vector<std::size_t> added;
  std::vector<std::string> log;
  std::vector<const QVOverlay*> overlaysAsked;
  std::vector<std::size_t> overlayViewsAdded;
};

class MapAnnotations : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 320, 480}, map, window, &host);
    if (HasFatalFailure()) return;
    map->setCenterCoordinate(centre);
    map->setZoomLevel(15);
    ticks(2);
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  // The coordinate at a screen point of the current camera.
  CLLocationCoordinate2D At(double x, double y) { return QVCoordinateForMapPoint(map->mapPointForPoint({x, y})); }
  std::size_t Views() const { return map->annotationFloor()->subviews().size(); }
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(2);
  }

  const CLLocationCoordinate2D centre{37.7793, -122.4193};
  AnnotationHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(MapAnnotations, AnAnnotationIsHeldOnceWithOneViewOnItsCoordinate) {
  auto a = Pin(centre.latitude, centre.longitude, "a");
  map->addAnnotation(a);
  map->addAnnotation(a);
  map->addAnnotation(nullptr);
  EXPECT_EQ(map->annotations().size(), 1u);
  ASSERT_EQ(Views(), 1u);
  EXPECT_EQ(host.added, (std::vector<std::size_t>{1}));
  auto v = map->viewForAnnotation(a.get());
  ASSERT_TRUE(std::dynamic_pointer_cast<QVPinAnnotationView>(v));
  EXPECT_EQ(v->reuseIdentifier(), "TelvoranReuseIdentifier");
  EXPECT_EQ(v->mapView(), &QVMapViewAccess::annotationHost(*map));
  // The pin's tip (centre plus offset) on the coordinate's screen point.
  const platform::ui::point p = map->pointForMapPoint(QVMapPointForCoordinate(a->coordinate()));
  EXPECT_NEAR(v->center().x, p.x + v->centerOffset().x, 1e-6);
  EXPECT_NEAR(v->center().y, p.y + v->centerOffset().y, 1e-6);
  EXPECT_NEAR(p.x, 160, 1);
  EXPECT_NEAR(p.y, 240, 1);
  // The plural form reports once, also when no view was made.
  map->addAnnotations({a});
  EXPECT_EQ(host.added, (std::vector<std::size_t>{1, 0}));
  map->addAnnotations({});
  EXPECT_EQ(host.added.size(), 2u);
  EXPECT_EQ(map->annotationsInMapRect(map->visibleMapRect()).size(), 1u);
  map->removeAnnotation(a);
  EXPECT_TRUE(map->annotations().empty());
  EXPECT_EQ(Views(), 0u);
  EXPECT_EQ(map->reusePoolSize(), 0u);
}

TEST_F(MapAnnotations, FarAnnotationsGetViewsWhenTheCameraBringsThemNear) {
  // 700 points left of the view: outside the bounds grown by 640.
  auto far = Pin(0, 0, "far");
  far->setCoordinate(At(-700, 240));
  map->addAnnotation(far);
  EXPECT_EQ(Views(), 0u);
  EXPECT_TRUE(host.added.empty());
  EXPECT_FALSE(map->isVisibleForAnnotation(*far));
  // 100 points to the left: now 600 points out, inside the grown area; the
  // next region change makes its view without a report.
  map->setCenterCoordinate(At(60, 240));
  ticks(2);
  ASSERT_EQ(Views(), 1u);
  EXPECT_TRUE(host.added.empty());
  auto v = map->viewForAnnotation(far.get());
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->center().x - v->centerOffset().x, -600, 2);
}

TEST_F(MapAnnotations, TheSelectedAnnotationKeepsItsViewUntilDeselected) {
  auto a = Pin(centre.latitude, centre.longitude, "own");
  auto b = Pin(centre.latitude + 0.001, centre.longitude, "b");
  map->addAnnotations({a, b});
  ASSERT_EQ(Views(), 2u);
  map->setSelectedAnnotations({a, b});
  EXPECT_EQ(map->selectedAnnotations(), (std::vector<QVMapView::Annotation>{a}));
  EXPECT_EQ(host.log, (std::vector<std::string>{"select own"}));
  // Selecting it again changes nothing.
  map->selectAnnotation(a, true);
  EXPECT_EQ(host.log, (std::vector<std::string>{"select own"}));
  auto v = map->viewForAnnotation(a.get());
  EXPECT_TRUE(v->isSelected());
  EXPECT_EQ(map->annotationFloor()->selectedAnnotationView(), v);
  EXPECT_EQ(map->annotationFloor()->subviews().back(), v);
  // Far away: b's view goes to the recycler, a's stays.
  map->setCenterCoordinate({centre.latitude + 1, centre.longitude + 1});
  ticks(2);
  EXPECT_EQ(map->viewForAnnotation(a.get()), v);
  EXPECT_FALSE(map->viewForAnnotation(b.get()));
  EXPECT_EQ(map->reusePoolSize(), 1u);
  // Deselection lets the pool take it; the host's next view is that one.
  map->deselectAnnotation(a, false);
  EXPECT_EQ(host.log.back(), "deselect own");
  EXPECT_FALSE(v->isSelected());
  EXPECT_EQ(Views(), 0u);
  EXPECT_EQ(map->reusePoolSize(), 2u);
  EXPECT_FALSE(v->annotation());
  auto c = Pin(0, 0, "own");
  c->setCoordinate(At(160, 240));
  map->addAnnotation(c);
  EXPECT_EQ(host.reused, 1);
  EXPECT_EQ(map->viewForAnnotation(c.get()), v);
  EXPECT_EQ(v->annotation(), c);
  // Selecting one out of sight centres the map on it and makes its view.
  map->selectAnnotation(b, false);
  EXPECT_TRUE(map->viewForAnnotation(b.get()));
  EXPECT_EQ(map->selectedAnnotations(), (std::vector<QVMapView::Annotation>{b}));
  // Not among the annotations: nothing.
  map->selectAnnotation(Pin(0, 0, "x"), false);
  EXPECT_EQ(map->selectedAnnotations(), (std::vector<QVMapView::Annotation>{b}));
  // Removing the selected annotation deselects it first.
  host.log.clear();
  map->removeAnnotation(b);
  EXPECT_EQ(host.log, (std::vector<std::string>{"deselect b"}));
  EXPECT_TRUE(map->selectedAnnotations().empty());
  EXPECT_FALSE(map->annotationFloor()->selectedAnnotationView());
}

TEST_F(MapAnnotations, AViewInUseIsRefusedAndTheDefaultPinTakesItsPlace) {
  auto a = Pin(centre.latitude, centre.longitude, "a");
  auto b = Pin(centre.latitude, centre.longitude + 0.001, "b");
  auto shared = QVAnnotationView::initWithAnnotation(a, "shared");
  host.handBack = shared;
  std::vector<std::string> logged;
  QVSetLogSink([&logged](const char* t) { logged.push_back(t); });
  map->addAnnotation(a);
  map->addAnnotation(b);
  // A view of another map view is refused too.
  std::string error;
  auto other = QVMapView::create({0, 0, 100, 100}, &error);
  ASSERT_TRUE(other) << error;
  auto foreign = QVAnnotationView::initWithAnnotation(a, "foreign");
  other->annotationFloor()->add_subview(foreign);
  host.handBack = foreign;
  auto c = Pin(centre.latitude + 0.001, centre.longitude, "c");
  map->addAnnotation(c);
  QVSetLogSink(nullptr);
  EXPECT_EQ(map->viewForAnnotation(a.get()), shared);
  EXPECT_TRUE(std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(b.get())));
  EXPECT_TRUE(std::dynamic_pointer_cast<QVPinAnnotationView>(map->viewForAnnotation(c.get())));
  EXPECT_EQ(foreign->superview(), other->annotationFloor().get());
  EXPECT_EQ(logged.size(), 2u);
}

TEST_F(MapAnnotations, TheHostMayRemoveAnnotationsFromItsCallbacks) {
  auto a = Pin(centre.latitude, centre.longitude, "a");
  auto b = Pin(centre.latitude, centre.longitude, "b");
  // Asked for a's view, the host removes it.
  host.onViewFor = [&](QVMapView& m, const std::shared_ptr<QVAnnotation>& x) {
    if (x == a) m.removeAnnotation(a);
  };
  map->addAnnotations({a, b});
  EXPECT_EQ(map->annotations(), (std::vector<QVMapView::Annotation>{b}));
  EXPECT_EQ(Views(), 1u);
  // Told of the views, it removes everything.
  host.onViewFor = nullptr;
  host.onAdded = [](QVMapView& m) { m.removeAnnotations(m.annotations()); };
  map->addAnnotation(Pin(centre.latitude, centre.longitude, "c"));
  EXPECT_TRUE(map->annotations().empty());
  EXPECT_EQ(Views(), 0u);
}

TEST_F(MapAnnotations, TenThousandAnnotationsCostViewsOnlyNearTheScreen) {
  std::vector<QVMapView::Annotation> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back(Pin(centre.latitude + (i / 100 - 50) * 0.02, centre.longitude + (i % 100 - 50) * 0.02));
  // Bad coordinates are kept but never shown.
  many.push_back(Pin(std::nan(""), 0));
  many.push_back(Pin(95, 0));
  map->addAnnotations(many);
  EXPECT_EQ(map->annotations().size(), 10002u);
  const std::size_t near = Views();
  EXPECT_GT(near, 0u);
  EXPECT_LT(near, 100u);
  std::map<const platform::ui::view*, const QVAnnotation*> before;
  for (const auto& v : map->annotationFloor()->subviews())
    before[v.get()] = std::static_pointer_cast<QVAnnotationView>(v)->annotation().get();
  map->setCenterCoordinate({centre.latitude + 0.3, centre.longitude + 0.3}, true);
  Settle();
  EXPECT_GT(Views(), 0u);
  EXPECT_LT(Views(), 100u);
  // The views left behind were recycled: into the pool, or (default pins)
  // straight onto annotations the move brought near.
  std::size_t reused = 0;
  for (const auto& v : map->annotationFloor()->subviews()) {
    auto it = before.find(v.get());
    if (it != before.end() && it->second != std::static_pointer_cast<QVAnnotationView>(v)->annotation().get()) ++reused;
  }
  EXPECT_GT(map->reusePoolSize() + reused, 0u);
  map->removeAnnotations(map->annotations());
  EXPECT_EQ(Views(), 0u);
}

// 10,000 annotations 200 m apart and a host that answers no view: the
// default pins come out of the pool again, and the pool stays bounded
// however far and often the camera moves.
TEST_F(MapAnnotations, DefaultPinsAreTakenFromABoundedPool) {
  std::vector<QVMapView::Annotation> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back(Pin(centre.latitude + (i / 100 - 50) * 0.002, centre.longitude + (i % 100 - 50) * 0.002));
  map->addAnnotations(many);
  // Every view that was ever on the floor, kept so that none is mistaken
  // for another made later at its address.
  std::vector<std::shared_ptr<platform::ui::view>> seen;
  std::set<const platform::ui::view*> distinct;
  auto look = [&] {
    for (const auto& v : map->annotationFloor()->subviews()) {
      if (distinct.insert(v.get()).second) seen.push_back(v);
    }
  };
  auto move = [&](double dlat, double dlon) {
    map->setCenterCoordinate({centre.latitude + dlat, centre.longitude + dlon});
    ticks(2);
    look();
  };
  look();
  const std::size_t first = Views();
  ASSERT_GT(first, 600u) << "too few views for the test";
  // Small steps to and fro: each recycles fewer views than the pool holds,
  // so after the first two steps every default pin comes from the pool.
  move(0.004, 0.004);
  move(0, 0);
  const std::size_t made = distinct.size();
  for (int i = 0; i < 6; ++i) {
    move(i % 2 ? 0 : 0.004, i % 2 ? 0 : 0.004);
    EXPECT_LE(map->reusePoolSize(), QVMapView::kMaxPooledViews);
  }
  EXPECT_EQ(distinct.size(), made) << "default pins made anew although the pool held some";
  // Long jumps: every view is recycled each time, more than the pool keeps.
  for (int i = 0; i < 6; ++i) {
    move(i % 2 ? 0 : 0.05, i % 2 ? 0 : 0.05);
    EXPECT_LE(map->reusePoolSize(), QVMapView::kMaxPooledViews);
  }
  EXPECT_GT(Views(), 600u);
  RecordProperty("views", static_cast<int>(first));
  RecordProperty("made", static_cast<int>(distinct.size()));
}

// A host that makes its own views for the annotations it picks (under the
// identifier it picks) and never dequeues one; the others get default pins.
class OwnViewsHost : public QVMapViewDelegate {
 public:
  bool respondsTo(Method m) const override { return m == Method::viewForAnnotation; }
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView&, const std::shared_ptr<QVAnnotation>& a) override {
    if (a->title().empty()) return nullptr;
    auto v = QVAnnotationView::initWithAnnotation(a, identifier ? identifier(*a) : a->title());
    // Kept, so that no later view is mistaken for one at its address.
    made.push_back(v);
    mine.insert(v.get());
    return v;
  }
  std::function<std::string(const QVAnnotation&)> identifier;
  std::vector<std::shared_ptr<QVAnnotationView>> made;
  std::set<const QVAnnotationView*> mine;
};

// A grid of annotations 200 m apart, many more than the enlarged screen
// holds, and long camera jumps that recycle every view each time.
std::vector<QVMapView::Annotation> Grid(const CLLocationCoordinate2D& centre, const std::function<std::string(int)>& title) {
  std::vector<QVMapView::Annotation> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back(Pin(centre.latitude + (i / 100 - 50) * 0.002, centre.longitude + (i % 100 - 50) * 0.002, title(i)));
  return many;
}

// Every other annotation gets the host's own view, under the default pins'
// own identifier: such a view goes into the pool beside the default pins,
// and never comes back as one.
TEST_F(MapAnnotations, OnlyTheMapViewsOwnPinsComeBackAsDefaultPins) {
  OwnViewsHost own;
  own.identifier = [](const QVAnnotation&) { return std::string("TelvoranReuseIdentifier"); };
  map->setDelegate(&own);
  map->addAnnotations(Grid(centre, [](int i) { return i % 2 ? std::string("host") : std::string(); }));
  std::size_t defaults = 0, hosts = 0;
  auto check = [&](const std::string& where) {
    for (const auto& sub : map->annotationFloor()->subviews()) {
      auto v = std::static_pointer_cast<QVAnnotationView>(sub);
      ASSERT_TRUE(v->annotation()) << where;
      const bool hostsOwn = !v->annotation()->title().empty();
      if (hostsOwn) {
        ++hosts;
        EXPECT_TRUE(own.mine.count(v.get())) << where << ": a host's annotation shows a view the host did not make";
      } else {
        ++defaults;
        EXPECT_FALSE(own.mine.count(v.get())) << where << ": a host's view came back as a default pin";
        EXPECT_TRUE(std::dynamic_pointer_cast<QVPinAnnotationView>(v)) << where;
      }
    }
  };
  check("at the start");
  for (int i = 0; i < 8 && !HasFailure(); ++i) {
    map->setCenterCoordinate({centre.latitude + (i % 2 ? 0 : 0.05), centre.longitude + (i % 4 < 2 ? 0.05 : 0)});
    ticks(2);
    check("after move " + std::to_string(i + 1));
  }
  EXPECT_GT(defaults, 600u);
  EXPECT_GT(hosts, 600u);
  map->setDelegate(&host);
}

// Each annotation's view under an identifier of its own, none dequeued:
// the pool is bounded in all, not per identifier.
TEST_F(MapAnnotations, ThePoolIsBoundedInAllWhateverTheIdentifiers) {
  OwnViewsHost own;
  map->setDelegate(&own);
  map->addAnnotations(Grid(centre, [](int i) { return "own-" + std::to_string(i); }));
  ASSERT_GT(Views(), 600u) << "too few views for the test";
  for (int i = 0; i < 8; ++i) {
    map->setCenterCoordinate({centre.latitude + (i % 2 ? 0 : 0.05), centre.longitude + (i % 4 < 2 ? 0.05 : 0)});
    ticks(2);
    EXPECT_LE(map->reusePoolSize(), QVMapView::kMaxPooledViews) << "after move " << i + 1;
  }
  EXPECT_GT(Views(), 600u);
  map->setDelegate(&host);
}

// A host that keeps each annotation's view and hands it again when asked
// for that annotation, after trying the pool first, under a few
// identifiers: a view it hands again while the pool still holds it must not
// come out of the pool later while it is shown.
class KeepingHost : public QVMapViewDelegate {
 public:
  bool respondsTo(Method m) const override { return m == Method::viewForAnnotation; }
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) override {
    const std::string identifier = "kept-" + std::to_string(std::hash<std::string>()(a->title()) % 5);
    if (++asked % 3 == 0) {
      if (auto v = map.dequeueReusableAnnotationViewWithIdentifier(identifier)) {
        if (v->superview() != nullptr) ++dequeuedInUse;
        kept[a.get()] = v;
        return v;
      }
    }
    auto& v = kept[a.get()];
    if (!v || v->superview() != nullptr) v = QVAnnotationView::initWithAnnotation(a, identifier);
    return v;
  }
  int asked = 0;
  int dequeuedInUse = 0;
  std::map<const QVAnnotation*, std::shared_ptr<QVAnnotationView>> kept;
};

TEST_F(MapAnnotations, AViewTheHostHandsAgainLeavesThePool) {
  KeepingHost keeping;
  map->setDelegate(&keeping);
  map->addAnnotations(Grid(centre, [](int i) { return "k-" + std::to_string(i); }));
  ASSERT_GT(Views(), 600u) << "too few views for the test";
  for (int i = 0; i < 12; ++i) {
    // Back and forth: the annotations seen before come back with the views
    // the host kept for them.
    map->setCenterCoordinate({centre.latitude + (i % 2 ? 0 : 0.03), centre.longitude + (i % 4 < 2 ? 0.03 : 0)});
    ticks(2);
    EXPECT_LE(map->reusePoolSize(), QVMapView::kMaxPooledViews) << "after move " << i + 1;
  }
  EXPECT_EQ(keeping.dequeuedInUse, 0) << "the pool handed out views that were on screen";
  EXPECT_GT(Views(), 600u);
  map->setDelegate(&host);
}

TEST_F(MapAnnotations, ViewsStayOnTheirCoordinateWhileTheCameraMoves) {
  auto a = Pin(centre.latitude, centre.longitude, "a");
  map->addAnnotation(a);
  auto v = map->viewForAnnotation(a.get());
  map->setCenterCoordinate(At(100, 300), true);
  for (int frame = 0; frame < 6; ++frame) {
    ticks(1);
    const platform::ui::point p = map->pointForMapPoint(QVMapPointForCoordinate(a->coordinate()));
    EXPECT_NEAR(v->center().x, p.x + v->centerOffset().x, 1e-6);
    EXPECT_NEAR(v->center().y, p.y + v->centerOffset().y, 1e-6);
  }
  Settle();
  const platform::ui::point p = map->pointForMapPoint(QVMapPointForCoordinate(a->coordinate()));
  EXPECT_NEAR(p.x, 220, 2);
  EXPECT_NEAR(p.y, 180, 2);
  EXPECT_NEAR(v->center().x, p.x + v->centerOffset().x, 1e-6);
}

TEST_F(MapAnnotations, OverlaysReachTheContainerInTwoLevels) {
  auto near = QVCircle::circleWithCenterCoordinate(centre, 100);
  auto far = QVCircle::circleWithCenterCoordinate({centre.latitude + 2, centre.longitude}, 100);
  auto top = QVCircle::circleWithCenterCoordinate(centre, 10);
  map->addOverlays({near, far}, 0);
  map->addOverlay(near);    // present: ignored
  map->addOverlay(top, 2);  // no such level
  map->addOverlay(nullptr);
  EXPECT_EQ(host.overlayViewsAdded, (std::vector<std::size_t>{2}));
  map->addOverlay(top);  // not a ground overlay: level 1
  EXPECT_EQ(map->overlaysInLevel(1), (std::vector<QVMapView::Overlay>{top}));
  map->insertOverlay(QVCircle::circleWithCenterCoordinate(centre, 5), 0, 0);
  EXPECT_EQ(map->overlaysInLevel(0).size(), 3u);
  EXPECT_EQ(map->overlaysInLevel(0)[1], near);
  map->exchangeOverlay(near, far);
  EXPECT_EQ(map->overlaysInLevel(0)[1], far);
  EXPECT_EQ(map->overlays().size(), 4u);
  auto nearView = std::dynamic_pointer_cast<CountingView>(map->viewForOverlay(near.get()));
  auto farView = std::dynamic_pointer_cast<CountingView>(map->viewForOverlay(far.get()));
  ASSERT_TRUE(nearView && farView);
  EXPECT_EQ(nearView->mapView(), map.get());
  EXPECT_EQ(nearView->references, 1);  // its GL points from the insertion
  // Each frame draws level 0 at stage 3 and level 1 at stage 5, culled by
  // the visible rect grown by half its size.
  const int before = nearView->renders;
  ticks(3);
  EXPECT_GT(nearView->renders, before);
  EXPECT_EQ(farView->renders, 0);
  EXPECT_GT(std::dynamic_pointer_cast<CountingView>(map->viewForOverlay(top.get()))->renders, 0);
  map->removeOverlay(far);
  EXPECT_FALSE(map->viewForOverlay(far.get()));
  // A host without overlay views: the overlay is not added.
  host.answersOverlays = false;
  auto silent = QVCircle::circleWithCenterCoordinate(centre, 1);
  map->addOverlay(silent);
  EXPECT_FALSE(map->viewForOverlay(silent.get()));
  EXPECT_EQ(map->overlays().size(), 3u);
  host.answersOverlays = true;
  // The accuracy circle: the map view's own view, never the host's, never
  // reported, unless the host customises it (still not reported).
  host.overlaysAsked.clear();
  host.overlayViewsAdded.clear();
  map->addOverlay(map->userLocationAccuracyCircle());
  EXPECT_TRUE(host.overlaysAsked.empty());
  EXPECT_TRUE(host.overlayViewsAdded.empty());
  auto circleView = std::dynamic_pointer_cast<QVCircleView>(map->viewForOverlay(map->userLocationAccuracyCircle().get()));
  ASSERT_TRUE(circleView);
  EXPECT_EQ(circleView->lineWidth(), 0);
  EXPECT_NEAR(circleView->fillColor().a, 0.3, 1e-9);
  EXPECT_NEAR(circleView->fillColor().b, 227 / 255.0, 1e-9);
  map->removeOverlay(map->userLocationAccuracyCircle());
  map->setCustomizeUserLocationAccuracyCircleRepresentation(true);
  map->addOverlay(map->userLocationAccuracyCircle());
  EXPECT_EQ(host.overlaysAsked.size(), 1u);
  EXPECT_TRUE(host.overlayViewsAdded.empty());
  // A reference change makes every view compute its GL points again.
  const int changes = nearView->references;
  QVMapViewAccess::renderDelegate(*map).referenceDidChange();
  EXPECT_EQ(nearView->references, changes + 1);
}

}  // namespace

namespace {

class MapAnnotationsColdStart : public MapViewTest {
 protected:
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  AnnotationHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

// A host that sets its camera, adds a pin with a callout near its centre and
// selects it before the first frame sees its own centre, with the pin
// selected, once the camera is the engine's.
TEST_F(MapAnnotationsColdStart, SelectingBeforeTheFirstFrameKeepsTheHostsCentre) {
  std::string error;
  map = QVMapView::create({0, 0, 320, 480}, &error);
  ASSERT_TRUE(map) << error;
  map->setDelegate(&host);
  window = platform::ui::window::make({0, 0, 320, 480});
  window->add_subview(map);
  window->make_key_and_visible();
  const CLLocationCoordinate2D centre{37.7793, -122.4193};
  map->setCenterCoordinate(centre);
  map->setZoomLevel(15);
  auto pin = Pin(37.7797, -122.4189, "near");
  host.handBack = QVAnnotationView::initWithAnnotation(pin, "callout");
  host.handBack->setCanShowCallout(true);
  map->addAnnotation(pin);
  map->selectAnnotation(pin, false);
  for (int i = 0; i < 10 && map->projectionState() != 2; ++i) ticks(1);
  ASSERT_EQ(map->projectionState(), 2);
  ticks(3);
  const CLLocationCoordinate2D now = map->centerCoordinate();
  EXPECT_NEAR(now.latitude, centre.latitude, 0.002);
  EXPECT_NEAR(now.longitude, centre.longitude, 0.002);
  EXPECT_NEAR(map->zoomLevel(), 15, 1e-3);
  EXPECT_EQ(map->selectedAnnotation(), pin);
  ASSERT_TRUE(map->viewForAnnotation(pin.get()));
  EXPECT_TRUE(map->viewForAnnotation(pin.get())->isSelected());
}

}  // namespace
