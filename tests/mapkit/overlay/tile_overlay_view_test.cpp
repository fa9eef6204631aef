// Tile overlays: the URL template and tile names, the screen-tile buffer,
// and on a real map view the frame loop of a URL overlay loading PNG tiles
// from a server on 127.0.0.1 (failed and non-image tiles blank until
// reloadData; the zoom range; eviction deleting textures) and a heat map
// drawn against a golden picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/overlay/qv_heat_map.hpp"
#include "mapkit/overlay/qv_image_downloader.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "platform/ui/compositor.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/mapkit/overlay/recording_gl.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace {

using map_view_test::MapViewTest;

TEST(QVTileOverlayNames, TemplatesKeysAndTileNames) {
  struct Case {
    const char* tmpl;
    const char* url;  // "" for none
  } cases[] = {
      {"http://h/{z}/{x}/{y}@{scale}.png", "http://h/4/3/5@2.000000.png"},
      {"http://h/{x}-{x}/{y}", "http://h/3-3/5"},
      {"http://h/{X}/{y}", "http://h/{X}/5"},
      {"http://h/tile.png", "http://h/tile.png"},
      {"{z}/{x}", ""},
      {"ftp://h/{z}", ""},
  };
  for (const Case& c : cases) {
    QVTileOverlay o(std::string(c.tmpl));
    const auto url = o.URLForTilePath({3, 5, 4, 2});
    EXPECT_EQ(url.value_or(""), c.url) << c.tmpl;
  }
  QVTileOverlay none;
  EXPECT_FALSE(none.URLForTilePath({1, 1, 1, 1}));
  mapkit::Error got;
  int calls = 0;
  none.loadTileAtPath({1, 1, 1, 1}, [&](std::shared_ptr<std::string> d, const mapkit::Error* e) {
    ++calls;
    EXPECT_FALSE(d);
    if (e) got = *e;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got.domain, "NSURLDomain");
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.description, "url is nil!");
  EXPECT_EQ(none.boundingMapRect().size.width, 4294967295.0);
  EXPECT_EQ(none.minimumZ(), 0);
  EXPECT_EQ(none.maximumZ(), 20);

  EXPECT_EQ(QVTileOverlayView::tileKey(3, 5, 4, 2), "KeyAtTilePath3,5,4,2.000000");
  struct Name {
    const char* name;
    bool valid;
    QVTileIndex tile;
  } names[] = {{"0123", true, {5, 3, 4}}, {"01a", false, {}}, {"", true, {0, 0, 0}}, {"3", true, {1, 1, 1}},
               {"9", true, {1, 1, 1}},    {"-1", false, {}}};
  for (const Name& n : names) {
    const auto t = QVTileOverlayView::parseTile(n.name);
    ASSERT_EQ(t.has_value(), n.valid) << n.name;
    if (t) EXPECT_EQ(*t, n.tile) << n.name;
  }
  EXPECT_FALSE(QVTileOverlayView::parseTile(std::string(63, '1')));

  // Count, then length, name and one more byte each; an entry that does not
  // fit ends the list.
  const std::uint8_t buf[] = {3, 2, '0', '1', 7, 1, '3', 0, 5, '1', '2'};
  EXPECT_EQ(QVTileOverlayView::parseScreenTiles(buf, sizeof buf), (std::vector<std::string>{"01", "3"}));
  EXPECT_TRUE(QVTileOverlayView::parseScreenTiles(buf, 0).empty());

  QVMapPoint c[4];
  QVTileOverlayView::mapCornersForTile(2, 3, 16, c);  // level 16: 4096 map points a tile
  EXPECT_EQ(c[0], (QVMapPoint{8192, 16384}));
  EXPECT_EQ(c[2], (QVMapPoint{12288, 12288}));
}

class TileViews : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 300, 300}, map, window, &host);
    if (HasFatalFailure()) return;
    map->setCenterCoordinate(centre);
    map->setZoomLevel(16);
    ticks(2);
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    host.view.reset();
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  // Ticks until `pred` holds, for at most 30 s of real time: the tiles
  // come from loader and network threads, which a busy machine can hold
  // back for far more frames than a quiet one needs.
  template <class Pred>
  bool TickUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      ticks(1);
      std::this_thread::yield();
    }
    return pred();
  }
  const CLLocationCoordinate2D centre{37.7793, -122.4193};
  map_view_test::TileOverlayHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(TileViews, AViewWithoutAMapDrawsNothingAndStartsNoThread) {
  auto view = QVTileOverlayView::initWithTileOverlay(QVTileOverlay::initWithURLTemplate("http://127.0.0.1:1/{z}"));
  view->glRender();
  EXPECT_FALSE(view->hasLoader());
  EXPECT_EQ(view->cacheLimit(), 200u);  // not a phone
}

TEST_F(TileViews, URLTilesLoadOverLoopbackAndFailedOnesStayBlank) {
  const std::string png = test_support::encode_png(256, 256, 4, test_support::tile_pixels(4, 90));
  std::atomic<int> hits{0}, broken{0};
  std::atomic<bool> healed{false};
  test_support::loopback_server server([&](httplib::Server& s, test_support::loopback_server&) {
    s.Get(R"(/t/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      // Odd columns fail once (404 or a body that is no image) until healed.
      if (!healed && std::stoi(req.matches[2]) % 2 == 1) {
        ++broken;
        if (std::stoi(req.matches[3]) % 2) {
          res.status = 404;
        } else {
          res.set_content("not an image", "image/png");
        }
        return;
      }
      res.set_content(png, "image/png");
    });
  });
  auto overlay = QVTileOverlay::initWithURLTemplate(server.url("/t/{z}/{x}/{y}.png"));
  map->addOverlay(overlay);
  ASSERT_TRUE(host.view);
  auto& view = *host.view;
  ASSERT_TRUE(TickUntil([&] { return view.hasLoader() && view.cachedTiles() > 0 && view.queuedTiles() == 0; }));
  const std::size_t tiles = view.cachedTiles();
  ASSERT_TRUE(TickUntil([&] { return hits.load() >= static_cast<int>(tiles) && view.tilesDrawnLastFrame() > 0; }));
  ASSERT_TRUE(TickUntil([&] { return view.tilesDrawnLastFrame() + broken.load() == static_cast<int>(tiles); }))
      << view.tilesDrawnLastFrame() << " drawn, " << broken.load() << " broken of " << tiles;
  // Failed tiles are not asked again while cached.
  const int before = hits.load();
  ticks(30);
  EXPECT_EQ(hits.load(), before);
  ASSERT_GT(broken.load(), 0);
  {
    healed = true;
    // Emptying the cache deletes every texture, through the kit.
    GLESUtility* kit = map->render()->glesUtility();
    kit->setGLCalls(&overlay_test::recordingGLESCalls());
    overlay_test::record() = overlay_test::GLRecord{};
    const int textured = static_cast<int>(tiles) - broken.load();
    view.reloadData();
    kit->setGLCalls(nullptr);
    EXPECT_EQ(std::count(overlay_test::record().calls.begin(), overlay_test::record().calls.end(), "DeleteTextures"),
              textured);
    EXPECT_EQ(view.cachedTiles(), 0u);
    ASSERT_TRUE(TickUntil([&] { return view.tilesDrawnLastFrame() == static_cast<int>(tiles); }));
  }
  map->removeOverlay(overlay);
  // The overlay's downloader goes before the server, closing its kept-alive
  // connections (else the server waits for them to time out).
  host.view.reset();
  overlay.reset();
}

TEST_F(TileViews, OutsideTheZoomRangeNothingIsQueuedOrDrawn) {
  std::atomic<int> hits{0};
  test_support::loopback_server server([&](httplib::Server& s, test_support::loopback_server&) {
    s.Get(R"(/t/.*)", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = 404;
    });
  });
  auto overlay = QVTileOverlay::initWithURLTemplate(server.url("/t/{z}/{x}/{y}"));
  overlay->setMinimumZ(5);
  overlay->setMaximumZ(10);
  map->addOverlay(overlay);
  ticks(20);
  ASSERT_TRUE(host.view);
  EXPECT_EQ(host.view->cachedTiles(), 0u);
  EXPECT_EQ(host.view->tilesDrawnLastFrame(), 0);
  EXPECT_EQ(hits.load(), 0);
}

// The sample service's template tiles with its faults: a 500, a stall past
// the time-out, half a PNG and a body that is no picture each leave one tile
// blank; the others are drawn.
TEST_F(TileViews, SampleServiceTilesWithFaultsStayBlank) {
  std::vector<mvt_convert::SourceTile> sources;
  for (int v = 0; v < 4; ++v) {
    mvt_convert::SourceTile t;
    t.z = 15;
    t.x = 5238 + v % 2;
    t.y = 12666 + v / 2;
    ASSERT_TRUE(mvt::decode(mvt_test::CityTile(v), t.tile));
    sources.push_back(std::move(t));
  }
  vexa_tiles::SampleTileService service(mvt_convert::make_grid_set(std::move(sources), 15, 17));
  ASSERT_TRUE(service.Running());
  QVImageDownloader::setRequestTimeout(std::chrono::milliseconds(400));
  using F = vexa_tiles::OverlayFault;
  // Four faults in a row, one per request (each setting is used once).
  struct Faulty : QVTileOverlay {
    Faulty(std::string t, vexa_tiles::SampleTileService& s) : QVTileOverlay(std::move(t)), service(s) {}
    void loadTileAtPath(const QVTileOverlayPath& p, ResultBlock r) override {
      static const F order[] = {F::error_status, F::stall, F::truncated, F::not_image};
      if (next < 4) service.SetOverlayFault(order[next], 1);
      ++next;
      // One at a time, so each fault meets its own request.
      std::promise<void> done;
      QVTileOverlay::loadTileAtPath(p, [&, r](std::shared_ptr<std::string> d, const mapkit::Error* e) {
        r(std::move(d), e);
        done.set_value();
      });
      done.get_future().wait_for(std::chrono::seconds(5));
    }
    vexa_tiles::SampleTileService& service;
    int next = 0;
  };
  auto overlay = std::make_shared<Faulty>(service.OverlayTemplate(), service);
  map->addOverlay(overlay);
  ASSERT_TRUE(host.view);
  auto& view = *host.view;
  ASSERT_TRUE(TickUntil([&] { return view.hasLoader() && view.cachedTiles() > 0 && view.queuedTiles() == 0; }))
      << view.hasLoader() << " " << view.cachedTiles() << " " << view.queuedTiles() << " " << overlay->next;
  const int tiles = static_cast<int>(view.cachedTiles());
  ASSERT_GT(tiles, 4);
  ASSERT_TRUE(TickUntil([&] { return view.tilesDrawnLastFrame() == tiles - 4; }))
      << view.tilesDrawnLastFrame() << " of " << tiles;
  service.ReleaseStalled();
  QVImageDownloader::setRequestTimeout(std::chrono::seconds(15));
  map->removeOverlay(overlay);
  host.view.reset();
  overlay.reset();
}

std::shared_ptr<QVHeatMapTileOverlay::Data> Ring(CLLocationCoordinate2D c) {
  auto d = std::make_shared<QVHeatMapTileOverlay::Data>();
  for (int i = 0; i < 400; ++i) {
    const double a = i * 0.157, r = 0.0004 + 0.0025 * (i % 20) / 20.0;
    d->push_back(std::make_shared<QVHeatMapNode>(CLLocationCoordinate2D{c.latitude + r * std::sin(a), c.longitude + r * std::cos(a)},
                                                 1.0f + static_cast<float>(i % 7)));
  }
  return d;
}

TEST_F(TileViews, AHeatMapLooksAsDrawn) {
  auto heat = std::make_shared<QVHeatMapTileOverlay>();
  heat->setData(Ring(centre));
  map->addOverlay(heat);
  ASSERT_TRUE(host.view);
  auto& view = *host.view;
  ASSERT_TRUE(TickUntil([&] { return view.cachedTiles() > 0 && view.queuedTiles() == 0; }));
  const std::size_t tiles = view.cachedTiles();
  ASSERT_TRUE(TickUntil([&] { return view.tilesDrawnLastFrame() > 0; }));
  ticks(5);
  EXPECT_LE(static_cast<std::size_t>(view.tilesDrawnLastFrame()), tiles);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
  test_support::rgba_image actual{shot.width, shot.height, shot.rgba};
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path("tests/mapkit/overlay/golden/heat_map.png"),
                                              actual, 24, 0.01),
            "");
  map->removeOverlay(heat);
}

}  // namespace
