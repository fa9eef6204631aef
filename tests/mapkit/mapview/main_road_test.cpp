#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/mapkit/mapview/served_city_test.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace {

using vexa_tiles::Fault;

// Four z15 tiles of a synthetic city around the corner they share.
mvt_convert::GridSet CityGrids() {
  std::vector<mvt_convert::SourceTile> sources;
  for (int v = 0; v < 4; ++v) {
    mvt_convert::SourceTile s;
    s.z = 15;
    s.x = 5238 + v % 2;
    s.y = 12666 + v / 2;
    EXPECT_TRUE(mvt::decode(mvt_test::CityTile(v), s.tile));
    sources.push_back(std::move(s));
  }
  return mvt_convert::make_grid_set(std::move(sources), 15, 17);
}

// The whole road: tiles converted from vector tiles, served over loopback
// HTTP, asked for by the engine, fetched by the provider, handed in on the
// data queue, decoded, built and drawn.
class MapMainRoadThreads : public map_view_test::ServedCityTest {
 protected:
  MapMainRoadThreads() : ServedCityTest(CityGrids()) {}

  // A cold start (data root `root`) drawn until every grid is drawn.
  std::unique_ptr<QVES1Render> DrawnHost(const test_support::temp_dir& root, vexa_tiles::DrawResult* result) {
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    std::unique_ptr<QVES1Render> host = QVES1Render::create(256, 192);
    EXPECT_TRUE(host);
    if (!host) return host;
    vx_parameter_struct on{};
    on.value1 = 1;
    vx_mapengine_setparameter(host->mapEngine(), 1021, &on);
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, 5239 * 8192, 12667 * 8192);
    vx_projection_set_mapzoomer(p, 18.0f);
    vx_projection_set_cameraHeaderAngle(p, 30.0f);
    *result = vexa_tiles::draw_until_done(*host, {0, 1, 7}, 4000);
    return host;
  }
  test_support::rgba_image Draw(vexa_tiles::DrawResult* result) {
    test_support::temp_dir root;
    std::unique_ptr<QVES1Render> host = DrawnHost(root, result);
    if (!host) return {};
    platform::graphics::image frame = host->readFrame();
    return test_support::rgba_image{frame.width, frame.height, frame.rgba};
  }

};

const char* kGolden = "tests/mapkit/mapview/golden/main_road_city.png";

TEST_F(MapMainRoadThreads, CityFetchedOverHttpIsDrawnAndNoGridAskedTwiceAtOnce) {
  vexa_tiles::DrawResult d;
  const test_support::rgba_image frame = Draw(&d);
  ASSERT_TRUE(d.all_drawn) << d.frames << " frames";
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path(kGolden), frame, 8, 0.01), "");
  // The engine may ask again for a grid whose reply it has not taken in yet,
  // but never while a request for it is still under way.
  ASSERT_FALSE(service.Asked().empty());
  EXPECT_EQ(service.Overlaps(), 0);
}

TEST_F(MapMainRoadThreads, AnUnchangedViewKeepsItsPictureUntilSomethingChanges) {
  test_support::temp_dir root;
  vexa_tiles::DrawResult d;
  std::unique_ptr<QVES1Render> host = DrawnHost(root, &d);
  ASSERT_TRUE(host);
  ASSERT_TRUE(d.all_drawn);
  // Labels fading in (and data the provider still hands in) draw; then
  // frames keep the picture.
  auto settles = [&host] {
    for (int frame = 0; frame < 100; ++frame)
      if (!host->renderIfChanged()) return true;
    return false;
  };
  ASSERT_TRUE(settles());
  const std::vector<std::uint8_t> drawn = host->readFrame().rgba;
  // A forced frame draws the same picture again.
  host->render();
  EXPECT_EQ(host->readFrame().rgba, drawn);
  EXPECT_TRUE(settles());
  // A setting and a camera move each make the next frame draw.
  vx_parameter_struct off{};
  vx_mapengine_setparameter(host->mapEngine(), 1024, &off);
  EXPECT_TRUE(host->renderIfChanged());
  vx_projection_set_geocenter(host->projection(), 5239 * 8192 + 64, 12667 * 8192);
  EXPECT_TRUE(host->renderIfChanged());
}

TEST_F(MapMainRoadThreads, FailedRepliesAreAskedAgainUntilTheMapIsWhole) {
  // Error statuses, replies cut inside a record, records of grids nobody
  // asked for: the map keeps what it has, asks again and ends up whole.
  for (Fault fault : {Fault::error_status, Fault::truncated_reply, Fault::foreign_grids}) {
    service.SetFault(fault, 3);
    vexa_tiles::DrawResult d;
    const test_support::rgba_image frame = Draw(&d);
    ASSERT_TRUE(d.all_drawn) << static_cast<int>(fault);
    EXPECT_EQ(test_support::compare_with_golden(test_support::source_path(kGolden), frame, 8, 0.01), "")
        << static_cast<int>(fault);
  }
}

TEST_F(MapMainRoadThreads, CorruptTilesAreDrawnAsEmptyGridsWithoutHarm) {
  service.SetFault(Fault::corrupt_tile, -1);
  vexa_tiles::DrawResult d;
  Draw(&d);
  EXPECT_TRUE(d.all_drawn);
}

class ReloadHeard : public QVMapViewDelegate {
 public:
  void offlineDataWillReload(QVMapView&) override { ++will; }
  void offlineDataDidReload(QVMapView&) override { ++did; }
  int will = 0, did = 0;
};

// A map view reloaded while the provider's requests are still out: the old
// engine goes while replies for it are on their way, the new one asks again
// and the map ends up whole.
class MapViewReloadThreads : public map_view_test::MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  }
  void TearDown() override {
    service.ReleaseStalled();
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    MapViewTest::TearDown();
  }
  // Ticks until `done` holds, at most `limit` ticks.
  template <class Done>
  bool TickUntil(Done done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      ticks(1);
    }
    return done();
  }
  // Every grid of the kinds in view and every label drawn on eight frames in
  // a row.
  bool DrawnWhole(int limit) {
    int settled = 0;
    long seen = map->render()->framesPresented();
    return TickUntil(
        [&] {
          const long now = map->render()->framesPresented();
          if (now == seen) return false;
          seen = now;
          int listed = 0;
          GLMapper* engine = map->render()->mapEngine();
          const bool all = engine != nullptr && vexa_tiles::kinds_drawn(engine, {0, 1, 7}, &listed) &&
                           vexa_tiles::labels_drawn(engine);
          settled = all && listed > 0 ? settled + 1 : 0;
          return settled >= 8;
        },
        limit);
  }

  vexa_tiles::SampleTileService service{CityGrids()};
  QVMapView::ptr map;
  platform::ui::window::ptr window;
  ReloadHeard heard;
};

TEST_F(MapViewReloadThreads, AReloadWhileRequestsAreOutEndsWithTheWholeMap) {
  // The first requests are held by the service until released.
  service.SetFault(Fault::stall, 3);
  ShowMapView({0, 0, 320, 240}, map, window, &heard);
  if (HasFatalFailure()) return;
  map->setCenterCoordinate(CLLocationCoordinate2DMake(37.7707, -122.4431));
  map->setZoomLevel(17);
  ASSERT_TRUE(TickUntil([&] { return service.Requests() > 0; }, 2000)) << "no grid was asked for";
  ASSERT_EQ(service.RecordsServed(), 0);
  ASSERT_TRUE(map->reloadMap());
  EXPECT_EQ(heard.will, 1);
  EXPECT_EQ(heard.did, 1);
  EXPECT_NE(map->render()->mapEngine(), nullptr);
  // The replies to the old engine's requests arrive after it has gone.
  service.ReleaseStalled();
  EXPECT_TRUE(DrawnWhole(20000)) << service.Requests() << " requests";
  EXPECT_NEAR(map->zoomLevel(), 17, 1e-3);
  // A second reload while the map is whole changes nothing the host sees.
  ASSERT_TRUE(map->reloadMap());
  EXPECT_EQ(heard.did, 2);
  EXPECT_TRUE(DrawnWhole(20000));
}

}  // namespace
