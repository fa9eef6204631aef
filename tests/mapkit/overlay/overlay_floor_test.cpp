// The overlay floor on a real map view: its overlay subviews drawn by kind
// and culled by twice the map's visible rect, each told of reference
// changes; the map view's own frames never draw it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/qv_overlay_floor.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;

// Overlay views that say what they were asked to do, in one shared log.
struct FloorLog {
  std::vector<std::string> draws;
  int references = 0;
};

template <class Base, class Model>
class Told : public Base {
 public:
  Told(std::shared_ptr<Model> o, std::string name, FloorLog& log) : Base(std::move(o)), m_name(std::move(name)), m_log(log) {}
  void glRender() override { m_log.draws.push_back(m_name); }
  void referenceDidChange() override {
    ++m_log.references;
    ++references;
  }
  int references = 0;

 private:
  std::string m_name;
  FloorLog& m_log;
};
using ToldLine = Told<QVOverlayView, QVOverlay>;
using ToldGround = Told<QVGroundOverlayView, QVGroundOverlay>;

std::shared_ptr<QVPolyline> FloorLine(double x, double y, double w = 10) {
  const QVMapPoint pts[] = {{x, y}, {x + w, y + w}};
  return QVPolyline::polylineWithPoints(pts, 2);
}

class OverlayFloor : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 200, 200}, map, window);
  }
  void TearDown() override {
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(OverlayFloor, DrawsItsOverlaySubviewsByKindWithinTwiceTheVisibleRect) {
  auto floor = std::make_shared<QVOverlayFloor>(map->bounds());
  // Not on a map view: no map view, no rect, nothing drawn.
  EXPECT_EQ(floor->mapView(), nullptr);
  EXPECT_EQ(floor->visibleMapRect().size.width, 0);
  floor->drawOverlaysWithIsGroundOverlayFlag(false);
  map->add_subview(floor);
  ASSERT_EQ(floor->mapView(), map.get());
  const QVMapRect v = map->visibleMapRect();
  const QVMapRect culling = floor->visibleMapRect();
  EXPECT_DOUBLE_EQ(culling.size.width, 2 * v.size.width);
  EXPECT_DOUBLE_EQ(culling.size.height, 2 * v.size.height);
  EXPECT_DOUBLE_EQ(culling.origin.x, v.origin.x - v.size.width / 2);
  EXPECT_DOUBLE_EQ(culling.origin.y, v.origin.y - v.size.height / 2);

  FloorLog log;
  const double right = v.origin.x + v.size.width, top = v.origin.y + 10;
  auto inside = std::make_shared<ToldLine>(FloorLine(v.origin.x + 10, top), "inside", log);
  auto ground = std::make_shared<ToldGround>(
      QVGroundOverlay::groundOverlayWithCoordinate(map->centerCoordinate(), 17, nullptr), "ground", log);
  auto quarter = std::make_shared<ToldLine>(FloorLine(right + v.size.width / 4, top), "quarter past", log);
  auto beyond = std::make_shared<ToldLine>(FloorLine(right + v.size.width, top), "a width past", log);
  auto plain = std::make_shared<platform::ui::view>(platform::ui::rect(0, 0, 10, 10));
  for (const platform::ui::view::ptr& sub : std::vector<platform::ui::view::ptr>{inside, ground, quarter, beyond, plain})
    floor->add_subview(sub);
  // Each overlay view computed its points as it came.
  EXPECT_EQ(log.references, 4);
  EXPECT_EQ(inside->references, 1);
  EXPECT_EQ(ground->references, 1);

  floor->drawOverlaysWithIsGroundOverlayFlag(false);
  EXPECT_EQ(log.draws, (std::vector<std::string>{"inside", "quarter past"}));
  log.draws.clear();
  floor->drawOverlaysWithIsGroundOverlayFlag(true);
  EXPECT_EQ(log.draws, (std::vector<std::string>{"ground"}));
  log.draws.clear();
  // Later subviews draw over earlier ones.
  inside->remove_from_superview();
  floor->add_subview(inside);
  floor->drawOverlaysWithIsGroundOverlayFlag(false);
  EXPECT_EQ(log.draws, (std::vector<std::string>{"quarter past", "inside"}));
  log.draws.clear();

  floor->referenceDidChange();
  EXPECT_EQ(inside->references, 3);
  EXPECT_EQ(ground->references, 2);
  EXPECT_EQ(beyond->references, 2);
  // The map view's frames go through its container only.
  ticks(3);
  EXPECT_TRUE(log.draws.empty());
  floor->remove_from_superview();
  EXPECT_EQ(floor->mapView(), nullptr);
  floor->drawOverlaysWithIsGroundOverlayFlag(false);
  EXPECT_TRUE(log.draws.empty());
}

}  // namespace
