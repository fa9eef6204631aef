#pragma once
// The San Francisco drive of the navigation example, shared by its
// navigation screen (through the manager and the car engine) and its
// navigation view part (played into the view): the real-world tiles served
// on 127.0.0.1 as the map's data, and a drive of about 3 km along named
// streets of the tiles' road lines: Haight St from Stanyan St with a way
// point at Masonic Ave, left into Divisadero St, left into Golden Gate Ave
// and west to Masonic Ave (the corners are where the tiles' street lines
// cross), with a jam on Divisadero St, a speed camera there and a red-light
// camera on Golden Gate Ave, lanes before both left turns and a junction
// picture before the first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "platform/graphics/image.hpp"

namespace vexa_tiles {
class SampleTileService;
}

namespace vexa_example {

struct SanFranciscoSegment {
  std::string road, nextRoad;
  std::int64_t icon = 0;  // at its end: 2 left, 10 way point, 15 destination
  std::vector<VexaNaviPoint> points;
  bool lanesBefore = false;  // lanes shown before its end
};

struct SanFranciscoRoute {
  std::vector<SanFranciscoSegment> segments;
  std::vector<VexaNaviPoint> points;     // the whole route
  std::vector<double> along;             // metres at each point of `points`
  std::vector<std::size_t> segmentEnds;  // index in `points` of each segment's last point
  std::vector<VexaNaviCameraInfo> cameras;
  std::vector<double> cameraAt;  // metres along the route
  double metres = 0;
};

// The tiles served as the map services' data while the object lives (what
// the host had set comes back in the destructor), and the drive's route.
class SanFranciscoCity {
 public:
  // Nothing when the tiles are not there (tools/fetch_mvt_fixtures.sh
  // fetches them; `error` stays empty) or cannot be served (`error` says
  // why). The map keeps its cache in `dataDir`, emptied first.
  static std::unique_ptr<SanFranciscoCity> Open(const std::filesystem::path& dataDir, std::string& error);
  ~SanFranciscoCity();
  SanFranciscoCity(const SanFranciscoCity&) = delete;
  SanFranciscoCity& operator=(const SanFranciscoCity&) = delete;

  const SanFranciscoRoute& route() const { return m_route; }

 private:
  SanFranciscoCity() = default;
  SanFranciscoRoute m_route;
  std::unique_ptr<vexa_tiles::SampleTileService> m_tiles;
  std::string m_server, m_base;  // what the host had set
  bool m_restore = false;
};

// The traffic along the route: free flow, then slow traffic and a jam on
// Divisadero St, free flow again after it; the lengths add up to the
// route's.
std::vector<VexaNaviTrafficStatus> SanFranciscoTraffic(const SanFranciscoRoute& route);

// A junction picture of a left turn, heading up, in 200 x 200 points.
platform::graphics::image LeftTurnJunctionPicture();

// The route service's reply that carries the route to the car engine: its
// four segments cut into links of about 250 m along the same points, the
// way point, the two left turns with their lanes, the two cameras.
std::vector<std::uint8_t> SanFranciscoRouteReply(const SanFranciscoRoute& route);

}  // namespace vexa_example
