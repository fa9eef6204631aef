// A map view in a window: San Francisco from a map data service, saved as a picture.
//   map_view_host SERVICE_URL OUT.png
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

// The delegate's failure event carries why the map data service failed.
struct Host : QVMapViewDelegate {
  std::string failure;
  void mapViewDidFailLoadingMap(QVMapView&, const mapkit::Error& e) override { failure = e.description; }
};

int main(int argc, char** argv) {
  const bool help = argc > 1 && std::string(argv[1]) == "--help";
  if (help || argc != 3 || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr, "usage: %s SERVICE_URL OUT.png\n", argv[0]);
    return help ? 0 : 2;
  }
  platform::net::set_reachability_flags(platform::net::kReachReachable);  // the service is on this machine
  if (!QVMapServices::sharedServices().setInternalServerAddress(argv[1])) return 2;  // the log says why
  QVResources::sharedResources().setCoreBasePath(vx_user_cache_folder("map_view_host"));  // the map's caches
  auto window = platform::ui::window::make(platform::ui::screen::main().bounds());
  std::string error;
  QVMapView::ptr map = QVMapView::create(window->bounds(), &error);
  if (!map) return std::fprintf(stderr, "no map view: %s\n", error.c_str()), 1;
  auto host = std::make_shared<Host>();  // held weakly by the map view
  map->setDelegate(host);
  window->add_subview(map);
  window->make_key_and_visible();
  map->setCenterCoordinate({37.76637, -122.44812});
  map->setZoomLevel(15.6);
  for (int i = 0; i < 3600 && !map->render()->allDrawn(); ++i) {  // one refresh a tick, a minute at most
    platform::ui::run_loop::main().tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  const bool saved = platform::graphics::save_png(argv[2], platform::ui::compositor::snapshot(*window));
  std::printf("map view %s -> %s\n", map->render()->allDrawn() ? "all drawn" : "NOT all drawn", argv[2]);
  if (!map->render()->allDrawn() && !host->failure.empty()) std::printf("map data failed: %s\n", host->failure.c_str());
  return saved && map->render()->allDrawn() ? 0 : 1;
}
