// A host program that uses an installed Vexa: it asks the navigation manager
// for a drive route from a route service and prints the route, then draws one
// map frame from a tile service with the renderer host and writes it as a
// PNG file.
//
//   vexa_package_consumer KEY=VALUE...
//     rpAddress=URL          the route planning service
//     startLon= startLat= endLon= endLat=  the route's ends (degrees)
//     tileServer=URL         the map data service
//     tileCenterX= tileCenterY=  the map's centre (level-20 pixels)
//     out=FILE               the PNG file of the map frame
//
// tools/package_test.sh hands it what vexa_sample_server prints.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"

namespace {

class RouteDelegate final : public VexaNaviManagerDelegate {
 public:
  void onCalculateRouteSuccess(VexaNaviManager&) override { ++succeeded; }
  void onCalculateRouteFailure(VexaNaviManager&, const navi::Error& e) override {
    ++failed;
    std::printf("route request failed: %s\n", e.description.c_str());
  }
  int succeeded = 0;
  int failed = 0;
};

double Number(const std::map<std::string, std::string>& args, const std::string& key) {
  const auto it = args.find(key);
  return it == args.end() ? 0.0 : std::strtod(it->second.c_str(), nullptr);
}

bool AskForRoute(const std::map<std::string, std::string>& args, const std::filesystem::path& work) {
  VexaNaviManagerSettings settings;
  settings.car.workPath = work;
  settings.car.userPassword = "consumer-password";
  settings.carEngineParameters = {{"rpAddress", args.at("rpAddress")}};
  std::shared_ptr<VexaNaviManager> manager = VexaNaviManager::create(settings);
  auto delegate = std::make_shared<RouteDelegate>();
  manager->setDelegate(delegate);
  const bool asked = manager->calculateDriveRouteWithStartPoints(
      {VexaNaviPoint(Number(args, "startLat"), Number(args, "startLon"))},
      {VexaNaviPoint(Number(args, "endLat"), Number(args, "endLon"))}, {}, 0);
  // The answer comes to the delegate on the main queue, which this thread runs.
  platform::dispatch::main_queue& queue = platform::dispatch::main_queue::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (asked && delegate->succeeded + delegate->failed == 0 && std::chrono::steady_clock::now() < deadline)
    queue.run_for(std::chrono::milliseconds(5));
  const std::shared_ptr<VexaNaviRoute> route = delegate->succeeded > 0 ? manager->naviRoute() : nullptr;
  if (route) {
    std::printf("route: %d m, %d s, %d segments\n", route->routeLength(), route->routeTime(),
                route->routeSegmentCount());
  } else {
    std::printf("no route (%s)\n", asked ? "the request failed" : "the request was refused");
  }
  manager.reset();
  queue.drain();
  return route != nullptr;
}

bool DrawMapFrame(const std::map<std::string, std::string>& args, const std::filesystem::path& work) {
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(args.at("tileServer"));
  QVResources::sharedResources().setCoreBasePath((work / "map").string());
  std::string error;
  std::unique_ptr<QVES1Render> host = QVES1Render::create(400, 300, &error);
  if (!host) {
    std::printf("no renderer host: %s\n", error.c_str());
    return false;
  }
  vx_projection* camera = host->projection();
  vx_projection_set_geocenter(camera, static_cast<int>(Number(args, "tileCenterX")),
                              static_cast<int>(Number(args, "tileCenterY")));
  vx_projection_set_mapzoomer(camera, 15.6f);
  int frames = 0;
  while (frames < 600 && !host->allDrawn()) {
    host->render();
    ++frames;
  }
  const std::filesystem::path out = args.at("out");
  const bool written = platform::graphics::save_png(out, host->readFrame());
  std::printf("map frame %d x %d after %d frames (%s) -> %s\n", host->backingWidth(), host->backingHeight(), frames,
              host->allDrawn() ? "all drawn" : "not all drawn yet", written ? out.c_str() : "(not written)");
  host.reset();
  platform::net::set_reachability_flags(std::nullopt);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) args[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  for (const char* key : {"rpAddress", "tileServer", "out"}) {
    if (!args.count(key)) {
      std::fprintf(stderr, "usage: %s rpAddress=URL tileServer=URL out=FILE [startLon= ...]: %s is missing\n", argv[0],
                   key);
      return 2;
    }
  }
  std::error_code ec;
  const std::filesystem::path work = std::filesystem::temp_directory_path(ec) / "vexa_package_consumer";
  std::filesystem::create_directories(work, ec);
  const bool routed = AskForRoute(args, work);
  const bool drawn = DrawMapFrame(args, work);
  return routed && drawn ? 0 : 1;
}
