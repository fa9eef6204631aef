#pragma once
// A map view test's world: the source tree's map bundle and a data folder of
// its own, a manual clock, a fresh application and main screen (375 x 667 pt
// at scale 2), the main run loop to tick, and no network (the engine's grid
// requests fail at once, so frames stay cheap).

#include <gtest/gtest.h>

#include <string>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace map_view_test {

// A map view delegate that answers every tile overlay (a heat map is one)
// with its view, and keeps the view.
class TileOverlayHost : public QVMapViewDelegate {
 public:
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    auto t = std::dynamic_pointer_cast<QVTileOverlay>(o);
    if (!t) return nullptr;
    view = QVTileOverlayView::initWithTileOverlay(t);
    return view;
  }
  std::shared_ptr<QVTileOverlayView> view;
};

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::application::shared().reset();
    platform::ui::notification_center::shared().remove_all();
    platform::ui::screen::main().reset();
    platform::net::set_reachability_flags(0);
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
  }
  void TearDown() override {
    platform::dispatch::main_queue::shared().drain();
    platform::ui::application::shared().reset();
    platform::ui::notification_center::shared().remove_all();
    QVResources::sharedResources().setBundlePath(saved);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
  }
  platform::ui::run_loop& loop() { return platform::ui::run_loop::main(); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) loop().tick();
  }
  // A map view of `frame` (with `delegate`, when given) in a key window of
  // the same size, ticked until its camera has reached the engine; a fatal
  // failure when it cannot be made or does not get there.
  void ShowMapView(const platform::ui::rect& frame, QVMapView::ptr& map, platform::ui::window::ptr& window,
                   QVMapViewDelegate* delegate = nullptr) {
    std::string error;
    map = QVMapView::create(frame, &error);
    ASSERT_TRUE(map) << error;
    if (delegate != nullptr) map->setDelegate(delegate);
    window = platform::ui::window::make(frame);
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) ticks(1);
    ASSERT_EQ(map->projectionState(), 2);
  }

  platform::dispatch::scoped_manual_clock clock;
  test_support::temp_dir root;
  std::filesystem::path saved;
};

}  // namespace map_view_test
