// The first example host of the car engine: it starts a sample route
// service on 127.0.0.1, creates the engine, asks for a route from A to B via
// one way point, lets the engine's request go over HTTP to the service, and
// prints the outcome and the route with each segment's turn icon, road name
// and length, and writes each segment's maneuver icon (the engine's BMP,
// converted with libpng) as a PNG into an output folder. Exit status 0 when
// a route was calculated and read.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/example_host.hpp"
#include "examples/example_text.hpp"
#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "navi/bridge/vexa_navi_bridge_support.hpp"
#include "platform/graphics/image.hpp"
#include "raz/core/facade/itbt.hpp"

namespace {

using vexa_example::IconName;
using vexa_example::Utf8;

// The segment's maneuver icon, 120 x 120 in the host's colours, as a PNG in
// `folder`; false when the segment has no icon.
bool WriteManeuverIcon(ITBT* engine, int segment, const std::filesystem::path& folder) {
  int size = 0;
  constexpr int kSide = 120;
  const unsigned char* bmp = engine->GetManeuverIcon(segment, 0, kSide, kSide, 0x203040, 0xC8C8C8, 0x2E9BFF, size);
  // The engine's icon is one 32-bit BMP of the asked size: read as the
  // bridge reads a drawn junction picture.
  if (bmp == nullptr || size < 54 + kSide * kSide * 4) return false;
  const std::optional<platform::graphics::image> picture = navi::JunctionPicture(2, bmp, nullptr, kSide, kSide);
  return picture && platform::graphics::save_png(folder / ("segment_" + std::to_string(segment + 1) + ".png"), *picture);
}

int PrintRoute(ITBT* engine, const std::filesystem::path& iconFolder) {
  int count = 0;
  int* ids = engine->GetAllRouteID(count);
  if (ids == nullptr || count < 1) {
    std::printf("no route in the engine\n");
    return 1;
  }
  const int id = engine->SelectRoute(ids[0]);
  const int length = engine->GetRouteLength(id);
  const int seconds = engine->GetRouteTime(id);
  const int segments = engine->GetSegNum(id);
  int icons = 0;
  std::printf("route %d: %.1f km, %d min %02d s, %d segments\n", id, length / 1000.0, seconds / 60, seconds % 60,
              segments);
  for (int s = 0; s < segments; ++s) {
    const int icon = engine->GetSegTurnIcon(s, id);
    int nameLength = 0;
    const char16_t* name = engine->GetLinkRoadName(s, 0, nameLength, id);
    const std::string road = name != nullptr ? Utf8(name, nameLength) : std::string("(unnamed)");
    std::printf("  %2d  icon %2d %-16s  %-12s  %5d m", s + 1, icon, IconName(icon), road.c_str(),
                engine->GetSegLength(s, id));
    int tollLength = 0;
    const char16_t* toll = engine->GetSegTollPathName(s, tollLength);
    if (toll != nullptr) std::printf("  toll %d, %s", engine->GetSegTollCost(s, id), Utf8(toll, tollLength).c_str());
    std::printf("\n");
    if (WriteManeuverIcon(engine, s, iconFolder)) ++icons;
  }
  std::printf("%d maneuver icons written to %s\n", icons, iconFolder.string().c_str());
  double lon = 0, lat = 0;
  if (engine->GetRouteEndPos(lon, lat) == 1) std::printf("destination %.6f, %.6f\n", lon, lat);
  return length > 0 && segments > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const vexa_example::CommandLine commandLine{
      "",
      "  Plans a car route with a sample route service on 127.0.0.1 and prints it; the maneuver\n"
      "  icons go to ~/.cache/vexa/examples/vexa_route_example/icons (under $XDG_CACHE_HOME when set).\n",
      {},
      0,
      0};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;
  const std::filesystem::path work = vexa_example::DefaultExampleFolder("vexa_route_example");
  if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], work)) return *end;
  vexa_example::SampleRouteService service(vexa_example::SampleRouteReply());
  if (!service.Running()) {
    std::printf("the sample route service could not bind a port on 127.0.0.1\n");
    return 1;
  }
  std::printf("sample route service at %s\n", service.Address().c_str());

  std::error_code ec;
  const std::filesystem::path iconFolder = work / "icons";
  std::filesystem::create_directories(iconFolder, ec);

  vexa_example::ExampleHost host;
  ITBT* engine = CTBTFactory::GetInstance();
  host.attachEngine(engine);
  int status = 1;
  if (engine->Init(host.frame(), work.string().c_str(), "example-user", "0", "example-device") != 1 ||
      engine->SetParam("rpAddress", service.PlanningURL().c_str()) != 1) {
    std::printf("the car engine did not start\n");
  } else {
    const vexa_example::SampleEnds ends = vexa_example::SampleRouteEnds();
    double start[2] = {ends.startLon, ends.startLat};
    double end[2] = {ends.endLon, ends.endLat};
    double via[2] = {ends.viaLon, ends.viaLat};
    std::printf("route request from %.6f,%.6f via %.6f,%.6f to %.6f,%.6f\n", start[0], start[1], via[0], via[1],
                end[0], end[1]);
    if (engine->RequestRouteWithStart(0, 0, 1, start, 1, end, 1, via) != 1) {
      std::printf("the route request was refused\n");
    } else {
      const int state = host.WaitRouteState(30);
      std::printf("route request state %d (%s)\n", state, state == 1 ? "success" : "failed");
      if (state == 1) status = PrintRoute(engine, iconFolder);
    }
  }
  host.teardown();
  engine->Destroy();
  CTBTFactory::Release();
  std::printf("service answered %d planning request(s)\n", service.Requests());
  return status;
}
