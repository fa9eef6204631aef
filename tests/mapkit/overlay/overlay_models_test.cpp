// The overlay and annotation models, and the overlay container's two levels
// with a recording delegate.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/overlay/qv_overlay_container_view.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "mapkit/overlay/qv_user_location.hpp"

namespace {

TEST(OverlayModels, MultiPointShapesKeepTheirPointsAndBoundingRect) {
  const QVMapPoint pts[] = {{10, 10}, {30, 5}, {20, 40}};
  auto line = QVPolyline::polylineWithPoints(pts, 3);
  EXPECT_EQ(line->pointCount(), 3u);
  const QVMapRect r = line->boundingMapRect();
  EXPECT_EQ(r.origin.x, 10);
  EXPECT_EQ(r.origin.y, 5);
  EXPECT_EQ(r.size.width, 20);
  EXPECT_EQ(r.size.height, 35);
  // The coordinate is the centre of the bounding rect, not the mean of the points: (10 + 20 / 2, 5
  // + 35 / 2) is (20, 22.5), while the mean y would be about 18.3.
  const CLLocationCoordinate2D mid = QVCoordinateForMapPoint({20, 22.5});
  EXPECT_DOUBLE_EQ(line->coordinate().latitude, mid.latitude);
  EXPECT_DOUBLE_EQ(line->coordinate().longitude, mid.longitude);
  // No points, or a count of 0: empty.
  for (auto empty : {QVPolygon::polygonWithPoints(pts, 0), QVPolygon::polygonWithPoints(nullptr, 3)}) {
    EXPECT_EQ(empty->pointCount(), 0u);
    // An empty shape has no point array at all, so a caller must look at the count before reading
    // through points().
    EXPECT_EQ(empty->points(), nullptr);
    EXPECT_EQ(empty->boundingMapRect().size.width, 0);
    EXPECT_EQ(empty->boundingMapRect().origin.x, 0);
  }
  // From coordinates, and back by ranges; ranges past the end (also ones
  // whose end wraps) write nothing.
  const CLLocationCoordinate2D cs[] = {{37.78, -122.42}, {37.79, -122.41}};
  auto polygon = QVPolygon::polygonWithCoordinates(cs, 2);
  CLLocationCoordinate2D out[2] = {{1, 1}, {1, 1}};
  // The range is a start and a length, and the output is filled from its own beginning: point 1
  // lands in out[0], and out[1] keeps its old value.
  polygon->getCoordinates(out, {1, 1});
  EXPECT_NEAR(out[0].latitude, 37.79, 1e-9);
  EXPECT_EQ(out[1].latitude, 1);
  // The shape has two points. {1, 2} would end at 3; 1 + UINT64_MAX wraps to 0 and UINT64_MAX + 2
  // wraps to 1, so a plain check that the end is at most 2 would let both through.
  for (QVRange bad : {QVRange{1, 2}, QVRange{0, 0}, QVRange{1, UINT64_MAX}, QVRange{UINT64_MAX, 2}}) {
    CLLocationCoordinate2D keep{5, 5};
    polygon->getCoordinates(&keep, bad);
    EXPECT_EQ(keep.latitude, 5);
  }
  polygon->getCoordinates(nullptr, {0, 1});
}

TEST(OverlayModels, TitlesAndCoordinatesAreAnnouncedToObservers) {
  // Declared before the models, so it is destroyed after them; the circle, the ground overlay and
  // the user location still have it as an observer when the test ends.
  struct Watcher : QVAnnotationObserver {
    void annotationDidChangeValueForKey(QVAnnotation&, const char* key) override { keys.push_back(key); }
    std::vector<std::string> keys;
  } watcher;
  QVPointAnnotation a;
  EXPECT_TRUE(a.respondsToSetCoordinate());
  a.addObserver(&watcher);
  // The second registration of the same observer must not count: each change below is recorded
  // once, and a single removal is enough to stop the reports.
  a.addObserver(&watcher);
  a.setTitle("Ferry");
  a.setSubtitle("Building");
  a.setCoordinate({37.79, -122.39});
  a.removeObserver(&watcher);
  a.setTitle("gone");
  EXPECT_EQ(watcher.keys, (std::vector<std::string>{"title", "subtitle", "coordinate"}));
  EXPECT_EQ(a.title(), "gone");
  EXPECT_FALSE(QVPolyline().respondsToSetCoordinate());
  // The other models announce every setter too.
  watcher.keys.clear();
  QVCircle circle;
  circle.addObserver(&watcher);
  circle.setRadius(10);
  QVGroundOverlay ground;
  ground.addObserver(&watcher);
  ground.setAlpha(0.5);
  ground.setBoundingMapRect({{1, 2}, {3, 4}});
  QVUserLocation me;
  me.addObserver(&watcher);
  me.setUpdating(true);
  // Setting an empty location or heading is announced like a real one, so observers also hear of a
  // value being cleared.
  me.setLocation(std::nullopt);
  me.setHeading(std::nullopt);
  EXPECT_EQ(watcher.keys,
            (std::vector<std::string>{"radius", "alpha", "boundingMapRect", "updating", "location", "heading"}));
}

TEST(OverlayModels, CircleOutlineAndBounds) {
  const CLLocationCoordinate2D c{37.78, -122.42};
  auto circle = QVCircle::circleWithCenterCoordinate(c, 300);
  const QVMapPoint m = QVMapPointForCoordinate(c);
  // The radius is in metres while the bounds are in map points, so it is scaled by the factor for
  // the centre's latitude.
  const double r = 300 * QVMapPointsPerMeterAtLatitude(c.latitude);
  EXPECT_NEAR(circle->boundingMapRect().origin.x, m.x - r, 1e-6);
  EXPECT_NEAR(circle->boundingMapRect().size.height, 2 * r, 1e-6);
  ASSERT_EQ(circle->pointsCount(), 360u);
  const QVMapPoint* o = circle->mapPoints();
  EXPECT_DOUBLE_EQ(o[0].x, m.x);  // south
  // Map y grows towards the south. The outline has one point per degree and runs from south
  // through east and north to west, so the index is the angle from south.
  EXPECT_GT(o[0].y, m.y);
  EXPECT_NEAR(o[90].x, m.x + r, 1e-6);  // east
  EXPECT_NEAR(o[180].y, m.y - r, 1e-6);  // north
  EXPECT_NEAR(o[270].x, m.x - r, 1e-6);  // west
  // Radius 0: a point; 360 equal points.
  circle->setRadius(0);
  EXPECT_EQ(circle->boundingMapRect().size.width, 0);
  EXPECT_EQ(circle->pointsCount(), 360u);
  EXPECT_EQ(circle->mapPoints()[0].y, circle->mapPoints()[200].y);
  // Bad radii and centres: empty, no outline.
  for (double bad : {-1.0, double(INFINITY), double(NAN)}) {
    // The outline must follow the setter: the 360 points held for radius 0 have to go once the
    // radius is invalid. Zero itself is valid, a negative radius is not.
    circle->setRadius(bad);
    EXPECT_EQ(circle->pointsCount(), 0u) << bad;
    EXPECT_EQ(circle->boundingMapRect().size.width, 0) << bad;
  }
  // A good radius comes first, so that the latitude of 120, beyond the pole, is the sole reason
  // for the empty outline.
  circle->setRadius(10);
  circle->setCoordinate({120, 0});
  EXPECT_EQ(circle->pointsCount(), 0u);
  // A plain circle is valid and empty.
  EXPECT_EQ(QVCircle().pointsCount(), 0u);
  // From a map rect twice as high as wide: about half its height.
  const QVMapRect tall{{m.x, m.y}, {1000, 2000}};
  // The longer side decides the radius; the shorter one would give about a quarter of the height
  // instead of half. The height is measured in metres, as the radius is.
  const double height = QVMetersBetweenMapPoints(m, {m.x, m.y + 2000});
  EXPECT_NEAR(QVCircle::circleWithMapRect(tall)->radius(), height / 2, height * 1e-6);
}

TEST(OverlayModels, GroundOverlayByPositionAndByBounds) {
  auto image = std::make_shared<platform::graphics::image>();
  image->width = 100;
  image->height = 50;
  image->rgba.assign(100 * 50 * 4, 255);
  const CLLocationCoordinate2D c{37.78, -122.42};
  auto g = QVGroundOverlay::groundOverlayWithCoordinate(c, 20, image);
  EXPECT_EQ(g->alpha(), 1);
  // At zoom 20 one image pixel covers one map point, so the 100 by 50 picture gives a rect of the
  // same size, and its corners lie 50 and 25 from the centre.
  EXPECT_NEAR(g->boundingMapRect().size.width, 100, 1e-9);
  EXPECT_NEAR(g->boundingMapRect().size.height, 50, 1e-9);
  ASSERT_EQ(g->pointsCount(), 4u);
  const QVMapPoint m = g->centerMapPoint();
  const QVMapPoint* k = g->mapPoints();
  // South-west, south-east, north-east, north-west.
  EXPECT_NEAR(k[0].x, m.x - 50, 1e-9);
  EXPECT_NEAR(k[0].y, m.y + 25, 1e-9);
  EXPECT_NEAR(k[1].x, m.x + 50, 1e-9);
  EXPECT_NEAR(k[2].y, m.y - 25, 1e-9);
  EXPECT_NEAR(k[3].x, m.x - 50, 1e-9);
  // By its own bounds at zoom 17: the zoom comes back.
  auto same = QVGroundOverlay::groundOverlayWithBounds(QVGroundOverlay::groundOverlayWithCoordinate(c, 17, image)->bounds(),
                                                       image);
  EXPECT_NEAR(same->zoomLevel(), 17, 1e-6);
  EXPECT_NEAR(same->coordinate().latitude, c.latitude, 1e-6);
  // No image: an empty size, never drawn; a bad zoom: empty.
  EXPECT_EQ(QVGroundOverlay::groundOverlayWithCoordinate(c, 17, nullptr)->boundingMapRect().size.width, 0);
  EXPECT_EQ(QVGroundOverlay::groundOverlayWithCoordinate(c, NAN, image)->pointsCount(), 0u);
}

TEST(OverlayModels, GeodesicPolylines) {
  // The middle of each line is compared with the middle of the straight chord between its ends. A
  // point index of 101 / 2 = 50 is the middle sample; the meridian case has two points and no
  // bulge to check.
  struct Case {
    CLLocationCoordinate2D a, b;
    std::size_t points;
    int bulge;  // -1 north (smaller y), +1 south, 0 straight
  };
  const Case cases[] = {
      {{10, 20}, {50, 20}, 2, 0},     // one meridian
      {{30, 0}, {30, 90}, 101, -1},   // north of the equator
      {{-30, 0}, {-30, 90}, 101, 1},  // south of it
  };
  for (const Case& c : cases) {
    const CLLocationCoordinate2D cs[] = {c.a, c.b};
    auto line = QVGeodesicPolyline::polylineWithCoordinates(cs, 2);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->pointCount(), c.points);
    const QVMapPoint* p = line->points();
    const double chordMid = (p[0].y + p[c.points - 1].y) / 2;
    const double mid = p[c.points / 2].y;
    if (c.bulge < 0) EXPECT_LT(mid, chordMid - 1000);
    if (c.bulge > 0) EXPECT_GT(mid, chordMid + 1000);
  }
  // Mean latitude exactly 0: south.
  const CLLocationCoordinate2D equatorial[] = {{0, 0}, {0, 90}};
  auto equator = QVGeodesicPolyline::polylineWithCoordinates(equatorial, 2);
  ASSERT_EQ(equator->pointCount(), 101u);
  EXPECT_GT(equator->points()[50].y, equator->points()[0].y + 1000);
  const CLLocationCoordinate2D three[] = {{30, 0}, {30, 60}, {30, 120}};
  // Each pair of neighbours gives its own curve of 101 points, so three coordinates give 2 * 101 =
  // 202, with the shared middle coordinate present in both curves.
  EXPECT_EQ(QVGeodesicPolyline::polylineWithCoordinates(three, 3)->pointCount(), 202u);
  // Too few coordinates or a null array give a null pointer here, unlike the polygon factories
  // above, which return an empty shape.
  EXPECT_FALSE(QVGeodesicPolyline::polylineWithCoordinates(three, 1));
  EXPECT_FALSE(QVGeodesicPolyline::polylineWithPoints(nullptr, 4));
  // The span is an absolute angle in radians: from 10 to -80 degrees is 90 degrees, or pi / 2.
  EXPECT_NEAR(QVGeodesicPolyline::longitudeSpan({0, 10}, {0, -80}), M_PI / 2, 1e-12);
  // The Bezier helper: 101 samples from the first control to the last.
  std::vector<QVMapPoint> out;
  QVGeodesicPolyline::bezierCurve({{0, 0}, {50, 100}, {100, 0}}, out);
  ASSERT_EQ(out.size(), 101u);
  EXPECT_EQ(out[0].x, 0);
  // Sample 50 is t = 0.5, where the middle control weighs 2 * 0.5 * 0.5 = 0.5: 0.5 * 100 gives y =
  // 50.
  EXPECT_NEAR(out[50].y, 50, 1e-3);
}

// ---- the container ----

class RecordingDelegate : public QVOverlayContainerViewDelegate {
 public:
  QVMapRect visibleMapRect() override { return visible; }
  // Answers in a fixed order: the shared view if one is set, then null if answers is off, else a
  // new counting view. The request is counted before that, so refused overlays show in asked too.
  std::shared_ptr<QVOverlayView> createDrawableForOverlay(const std::shared_ptr<QVOverlay>& o) override {
    ++asked;
    if (shared) return shared;
    if (!answers) return nullptr;
    return std::make_shared<Counting>(o);
  }
  void overlayContainerAddedDrawables(const std::vector<std::shared_ptr<QVOverlayView>>& vs) override {
    added.push_back(vs.size());
  }
  // Compared by address, so a test marks its accuracy circle by storing the pointer of the very
  // object it adds.
  bool isUserLocationCircle(const QVOverlay* o) override { return o == accuracy; }
  bool customizeUserLocationAccuracyCircleRepresentation() override { return customise; }
  std::shared_ptr<QVOverlayView> userLocationCircleViewWithCircle(const std::shared_ptr<QVCircle>& c) override {
    ++ownCircleViews;
    return QVCircleView::initWithCircle(c);
  }
  class Counting : public QVOverlayView {
   public:
    using QVOverlayView::QVOverlayView;
    void glRender() override { ++renders; }
    int renders = 0;
  };

  QVMapRect visible{{1000, 1000}, {400, 300}};
  bool answers = true, customise = false;
  std::shared_ptr<QVOverlayView> shared;
  const QVOverlay* accuracy = nullptr;
  int asked = 0, ownCircleViews = 0;
  std::vector<std::size_t> added;
};

std::shared_ptr<QVPolyline> Line(double x, double y, double w = 10) {
  const QVMapPoint pts[] = {{x, y}, {x + w, y + w}};
  return QVPolyline::polylineWithPoints(pts, 2);
}

std::shared_ptr<QVGroundOverlay> Ground() {
  return QVGroundOverlay::groundOverlayWithCoordinate({37.78, -122.42}, 17, nullptr);
}

class OverlayContainer : public ::testing::Test {
 protected:
  void SetUp() override { container.setDelegate(&d); }
  using O = QVOverlayContainerView::Overlay;
  // The delegate is declared before the container and so outlives it, since members are destroyed
  // in reverse order.
  RecordingDelegate d;
  QVOverlayContainerView container;
};

TEST_F(OverlayContainer, LevelsByKindAndByName) {
  auto g1 = Ground(), g2 = Ground();
  auto a = Line(0, 0), b = Line(1, 1), c = Line(2, 2);
  // Without a level, ground overlays go to level 0 and the rest to level 1. The delegate hears
  // once per level, the lower first: two views, then three.
  container.addOverlays({a, g1, b, g2, c});
  EXPECT_EQ(container.overlaysInLevel(0), (std::vector<O>{g1, g2}));
  EXPECT_EQ(container.overlaysInLevel(1), (std::vector<O>{a, b, c}));
  EXPECT_EQ(d.added, (std::vector<std::size_t>{2, 3}));
  // Levels out of range are clamped here, 5 to 1 and -1 to 0. overlayForIndex below does not
  // clamp: level 2 gives null.
  EXPECT_EQ(container.overlaysInLevel(5), container.overlaysInLevel(1));
  EXPECT_EQ(container.overlaysInLevel(-1), container.overlaysInLevel(0));
  EXPECT_EQ(container.overlays(), (std::vector<O>{g1, g2, a, b, c}));
  // Twice, in either level: kept once, asked once.
  const int asked = d.asked;
  container.addOverlay(a, 0);
  container.addOverlay(a);
  EXPECT_EQ(d.asked, asked);
  // Far past the end appends; above a sibling lands after it.
  auto e = Line(3, 3), f = Line(4, 4);
  container.insertOverlay(e, 1000, 0);
  EXPECT_EQ(container.overlayForIndex(2, 0), e);
  // The new overlay joins its sibling's level, here 0, although a line would go to level 1 by
  // default.
  container.insertOverlayAbove(f, e);
  EXPECT_EQ(container.overlayForIndex(3, 0), f);
  container.insertOverlayAbove(Line(5, 5), Line(6, 6));  // sibling absent
  EXPECT_EQ(container.overlays().size(), 7u);
  int level = 9;
  std::size_t index = 9;
  // Overlays are found by identity: this new line has the same points as a but is another object.
  // A failed search still overwrites both outputs, which is why they start at 9.
  EXPECT_FALSE(container.checkLevel(level, index, Line(0, 0).get()));
  EXPECT_EQ(level, 0);
  EXPECT_EQ(index, QVOverlayContainerView::kNotFound);
  EXPECT_FALSE(container.overlayForIndex(0, 2));
  EXPECT_FALSE(container.drawableForOverlay(nullptr));
}

TEST_F(OverlayContainer, ViewsThatDoNotComeOrAreSharedAddNothing) {
  d.answers = false;
  auto a = Line(0, 0);
  // An overlay whose view does not come is not kept, so the same overlay can be added again later,
  // as happens below.
  container.addOverlay(a);
  EXPECT_FALSE(container.existsOverlay(a.get()));
  EXPECT_TRUE(d.added.empty());
  container.addOverlays({a}, 1);  // the batch form still reports, with none
  EXPECT_EQ(d.added, (std::vector<std::size_t>{0}));
  // One view for two overlays: the second is refused.
  d.answers = true;
  // The first overlay to get the shared view keeps it. A view belongs to one overlay, so b is
  // turned away although the delegate did answer.
  d.shared = std::make_shared<RecordingDelegate::Counting>(a);
  auto b = Line(1, 1);
  container.addOverlay(a);
  container.addOverlay(b);
  EXPECT_TRUE(container.existsOverlay(a.get()));
  EXPECT_FALSE(container.existsOverlay(b.get()));
  EXPECT_EQ(container.overlays().size(), 1u);
}

TEST_F(OverlayContainer, ExchangesWithinAndAcrossLevels) {
  auto g = Ground();
  auto a = Line(0, 0), b = Line(1, 1);
  container.addOverlays({a, b});
  container.addOverlay(g);
  container.exchangeOverlayAtIndex(0, 1);  // level 1
  EXPECT_EQ(container.overlaysInLevel(1), (std::vector<O>{b, a}));
  container.exchangeOverlayAtIndex(0, 2);  // index = count: nothing
  // Level 0 holds one overlay, so index 1 is out of range there and nothing moves.
  container.exchangeOverlayAtIndex(0, 1, 0);
  EXPECT_EQ(container.overlaysInLevel(1), (std::vector<O>{b, a}));
  // Holding the old view keeps it alive, so the new view cannot reuse its address and the
  // comparison below means something. Crossing levels makes a fresh view for the moved overlay.
  auto oldView = container.drawableForOverlay(a.get());
  container.exchangeOverlay(a, g);
  EXPECT_EQ(container.overlaysInLevel(0), (std::vector<O>{a}));
  EXPECT_EQ(container.overlaysInLevel(1), (std::vector<O>{b, g}));
  EXPECT_NE(container.drawableForOverlay(a.get()), oldView);
  container.removeOverlays(container.overlays());
  EXPECT_TRUE(container.overlays().empty());
}

TEST_F(OverlayContainer, DrawingCullsByTwiceTheVisibleRect) {
  const QVMapRect v = d.visible;
  // The visible rect runs from x = 1000 to 1400, and twice its size about the same centre gives
  // 800 to 1600. The lines start at 1010, 1500 and 1800, so the last one is culled.
  const double right = v.origin.x + v.size.width;
  auto inside = Line(v.origin.x + 10, v.origin.y + 10);
  auto quarter = Line(right + v.size.width / 4, v.origin.y + 10);
  auto whole = Line(right + v.size.width, v.origin.y + 10);
  container.addOverlays({inside, quarter, whole}, 1);
  container.drawOverlaysInLevel(1);
  container.drawOverlaysInLevel(0);
  // Level 7 is not clamped to level 1 when drawing, or the counts below would be 2.
  container.drawOverlaysInLevel(7);
  auto renders = [&](const O& o) {
    return std::dynamic_pointer_cast<RecordingDelegate::Counting>(container.drawableForOverlay(o.get()))->renders;
  };
  EXPECT_EQ(renders(inside), 1);
  EXPECT_EQ(renders(quarter), 1);
  EXPECT_EQ(renders(whole), 0);
  // Lines straight along a parallel or a meridian have boxes of no height
  // or no width: drawn all the same, inside the rect and on its edge.
  const QVMapPoint along[] = {{v.origin.x + 20, v.origin.y + 30}, {v.origin.x + 90, v.origin.y + 30}};
  const QVMapPoint down[] = {{v.origin.x + 40, v.origin.y + 5}, {v.origin.x + 40, v.origin.y + 80}};
  // This line lies at x = 1400 + 200 = 1600, exactly on the right edge of the culling rect;
  // touching the edge is enough to be drawn.
  const QVMapPoint edge[] = {{right + v.size.width / 2, v.origin.y}, {right + v.size.width / 2, v.origin.y + 50}};
  const QVMapPoint beyond[] = {{right + v.size.width, v.origin.y + 30}, {right + 2 * v.size.width, v.origin.y + 30}};
  const std::vector<O> straight = {QVPolyline::polylineWithPoints(along, 2), QVPolyline::polylineWithPoints(down, 2),
                                   QVPolyline::polylineWithPoints(edge, 2), QVPolyline::polylineWithPoints(beyond, 2)};
  container.addOverlays(straight, 1);
  container.drawOverlaysInLevel(1);
  EXPECT_EQ(renders(straight[0]), 1);
  EXPECT_EQ(renders(straight[1]), 1);
  EXPECT_EQ(renders(straight[2]), 1);
  EXPECT_EQ(renders(straight[3]), 0);
  // Without a delegate drawing is a caller's fault.
  container.setDelegate(nullptr);
  // Drawing throws without a delegate, while asking for the visible rect just gives an empty one.
  EXPECT_THROW(container.drawOverlaysInLevel(1), std::logic_error);
  EXPECT_EQ(container.visibleMapRect().size.width, 0);
}

TEST_F(OverlayContainer, ChangesWhileDrawingWaitForTheNextDraw) {
  auto a = Line(1100, 1100);
  auto late = Line(1120, 1120);
  // Changes the container from inside its own draw loop: it removes the overlay being drawn and
  // adds another. The test's own pointer to this view keeps it alive after the removal, so renders
  // can still be read.
  struct Adder : QVOverlayView {
    Adder(std::shared_ptr<QVOverlay> o, QVOverlayContainerView& c, O add) : QVOverlayView(std::move(o)), c(c), add(add) {}
    void glRender() override {
      ++renders;
      c.removeOverlay(overlay());
      c.addOverlay(add);
    }
    QVOverlayContainerView& c;
    O add;
    int renders = 0;
  };
  auto adder = std::make_shared<Adder>(a, container, late);
  d.shared = adder;
  container.addOverlay(a);
  // Cleared before drawing, so that the overlay added during the draw gets a view of its own; the
  // shared one would be refused, being in use already. The first line starts at (1100, 1100),
  // inside the culling rect, or glRender would not run.
  d.shared = nullptr;
  container.drawOverlaysInLevel(1);
  EXPECT_EQ(adder->renders, 1);
  EXPECT_EQ(container.overlays(), (std::vector<O>{late}));
}

TEST_F(OverlayContainer, TheAccuracyCircleGetsTheMapsOwnViewUnannounced) {
  auto circle = QVCircle::circleWithCenterCoordinate({37.78, -122.42}, 50);
  d.accuracy = circle.get();
  container.addOverlay(circle);
  EXPECT_EQ(d.ownCircleViews, 1);
  EXPECT_EQ(d.asked, 0);
  EXPECT_TRUE(d.added.empty());
  EXPECT_TRUE(std::dynamic_pointer_cast<QVCircleView>(container.drawableForOverlay(circle.get())));
  container.removeOverlay(circle);
  // With customising on, the view comes from createDrawableForOverlay, yet the circle is still not
  // announced as added.
  d.customise = true;
  container.addOverlay(circle);
  EXPECT_EQ(d.asked, 1);
  EXPECT_TRUE(d.added.empty());
}

}  // namespace
