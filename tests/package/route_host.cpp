// A drive route through the navigation manager: the answer arrives on the main queue the host runs.
//   route_host PLANNING_URL
#include <chrono>
#include <cstdio>
#include <string>

#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/dispatch/main_queue.hpp"

struct Host : VexaNaviManagerDelegate {
  bool done = false;
  void onCalculateRouteSuccess(VexaNaviManager&) override { done = true; }
  void onCalculateRouteFailure(VexaNaviManager&, const navi::Error& e) override {
    std::printf("route request failed: %s\n", e.description.c_str());
    done = true;
  }
};

int main(int argc, char** argv) {
  const bool help = argc > 1 && std::string(argv[1]) == "--help";
  if (help || argc != 2 || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr, "usage: %s PLANNING_URL\n", argv[0]);
    return help ? 0 : 2;
  }
  VexaNaviManagerSettings settings;
  settings.car.workPath = navi::DefaultWorkPath() / "route_host";  // the user's cache folder
  settings.car.userPassword = "host-password";  // from the host's own configuration
  settings.carEngineParameters = {{"rpAddress", argv[1]}};
  auto manager = VexaNaviManager::create(settings);
  auto host = std::make_shared<Host>();  // held weakly by the manager
  manager->setDelegate(host);
  manager->calculateDriveRouteWithStartPoints({VexaNaviPoint(39.9, 116.3)}, {VexaNaviPoint(39.899, 116.386)}, {}, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!host->done && std::chrono::steady_clock::now() < deadline)
    platform::dispatch::main_queue::shared().run_for(std::chrono::milliseconds(5));
  auto route = manager->naviRoute();
  if (route) std::printf("route: %d m, %d s, %d segments\n", route->routeLength(), route->routeTime(), route->routeSegmentCount());
  return route ? 0 : 1;
}
