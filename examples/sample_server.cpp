// The sample services as a program of their own, for hosts built outside the
// tree (the installed-package test, a program being written against the
// SDK): the route service (drive and walking routes, traffic, junction
// pictures, traffic radio) and, when the MVT converter is built, the tile
// service with the San Francisco tiles when they were fetched (else empty
// grids, which draw as the map's background). It prints the addresses a
// host hands the SDK, one "key=value" line each, then "ready", and serves
// until its standard input ends.
//
//   vexa_sample_server
//     rpAddress=http://127.0.0.1:<port>/RouteStatusService/forward/CloudRouteCalc.do
//     tmcAddress=...  vecMagMapAdsress=...  trafficRadarAddress=...
//     routeStatusAddress=http://127.0.0.1:<port>
//     walkingServiceHost=http://127.0.0.1:<port>
//     tileServer=http://127.0.0.1:<port>/
//     startLon=... startLat=... endLon=... endLat=...  (the sample route's ends)
//     ready
//
// The route service answers every route request with its one sample route
// in Beijing, whatever the ends asked for. Without the fetched tiles it
// warns on the standard error and says how to fetch them.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "examples/sample_walk_route.hpp"
#ifdef VEXA_SAMPLE_TILES
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"
#endif

int main(int argc, char** argv) {
  const vexa_example::CommandLine commandLine{
      "",
      "  Serves the sample services on 127.0.0.1 until its standard input ends (Ctrl-D): prints the\n"
      "  addresses a host hands the SDK, one key=value line each (tileServer= is the map data\n"
      "  service with the fetched San Francisco tiles), then \"ready\". The route service answers\n"
      "  every route request with its one sample route in Beijing, whatever the ends.\n",
      {},
      0,
      0};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;
  vexa_example::SampleRouteService routes(vexa_example::SampleRouteReply(),
                                          vexa_example::WalkingReply(vexa_example::SampleWalkLegs()));
  if (!routes.Running()) {
    std::fprintf(stderr, "the sample route service could not bind a port on 127.0.0.1\n");
    return 1;
  }
  std::printf("rpAddress=%s\n", routes.PlanningURL().c_str());
  std::printf("tmcAddress=%s\n", routes.TrafficURL().c_str());
  std::printf("vecMagMapAdsress=%s\n", routes.VectorCrossURL().c_str());
  std::printf("trafficRadarAddress=%s\n", routes.TrafficRadioURL().c_str());
  std::printf("routeStatusAddress=%s\n", routes.Address().c_str());
  std::printf("walkingServiceHost=%s\n", routes.Address().c_str());
  const vexa_example::SampleEnds ends = vexa_example::SampleRouteEnds();
  std::printf("startLon=%.6f\nstartLat=%.6f\nendLon=%.6f\nendLat=%.6f\n", ends.startLon, ends.startLat, ends.endLon,
              ends.endLat);
#ifdef VEXA_SAMPLE_TILES
  std::vector<mvt_convert::SourceTile> sources;
  if (const auto fixtures = vexa_tiles::find_fixtures()) {
    std::size_t bytes = 0;
    std::string error;
    if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*fixtures), sources, &bytes, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      sources.clear();
    }
  }
  std::printf("tileData=%s\n", sources.empty() ? "empty" : "san-francisco");
  if (sources.empty()) {
    std::fprintf(stderr,
                 "vexa_sample_server: warning: the San Francisco tiles were not found, so the tile service serves\n"
                 "  empty grids and a map view draws only its background. Fetch them once with\n"
                 "  tools/fetch_mvt_fixtures.sh (from the source tree; they go to ~/.cache/vexa), or point\n"
                 "  VEXA_MVT_FIXTURES at the folder that holds them.\n");
  }
  vexa_tiles::SampleTileService tiles(mvt_convert::make_grid_set(std::move(sources), 15, 17));
  if (!tiles.Running()) {
    std::fprintf(stderr, "the sample tile service could not bind a port on 127.0.0.1\n");
    return 1;
  }
  std::printf("tileServer=%s\n", tiles.BaseAddress().c_str());
  std::printf("tileCenterX=%d\ntileCenterY=%d\n", vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY);
#endif
  std::printf("ready\n");
  std::fflush(stdout);
  // Serves until the standard input ends (the caller closes it).
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::printf("served %d route, %d traffic requests\n", routes.Requests(), routes.TrafficRequests());
  return 0;
}
