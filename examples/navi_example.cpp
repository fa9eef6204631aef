// The navigation example: a host program that goes through the navigation
// manager as an application does. A sample service on 127.0.0.1 answers the
// car engine's route planning, traffic and junction requests and the walking
// engine's route request. The host creates the manager, asks it for a drive
// route (start, way point, destination) and prints the route summary, lets
// the manager guide an emulated drive, then replays a GPS track along the
// route through the device's location services, then asks for a walking
// route and lets the manager guide an emulated walk and a replayed walk
// with a detour, for which the manager asks for a new route itself. Between
// the GPS drive and the walk the host presents the navigation screen and the
// head-up display through the manager along a drive through San Francisco
// over the real-world tiles (OUT_DIR/screen and OUT_DIR/hud; the sample route
// over an empty map without the tiles). Everything printed during guidance
// comes from the manager's delegate on the main queue. Last the same drive
// is played into the navigation view, as OUT_DIR/navi-view/NN-<moment>.png
// (when the tiles were fetched and the examples were built with the tile
// service).
//
//   vexa_navi_example [OUT_DIR]
//     OUT_DIR: a new or empty folder, or one this example made before;
//              ~/.cache/vexa/examples/vexa_navi_example by default (under
//              $XDG_CACHE_HOME when set), which is also its work folder
//
// The car engine runs on an example clock: in the emulated drive every timed
// wait of the engine is over at once (the ten-minute drive takes a fraction
// of a second); in the GPS drive the clock moves with the track's seconds.
// Exit status 0 when the drive, the GPS drive and the walk arrived.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "examples/example_command_line.hpp"
#include "examples/example_clock.hpp"
#include "examples/example_text.hpp"
#include "examples/navi_screen.hpp"
#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "examples/sample_walk_route.hpp"
#include "navi/bridge/vexa_navi.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "raz/baselib/clock.hpp"
#include "raz/core/datum/off_set.hpp"
#include "tools/city_table/city_table.hpp"
#include "tools/track/track.hpp"

#ifdef VEXA_NAVI_VIEW_DRIVE
#include "examples/navi_view_drive.hpp"
#include "examples/san_francisco_drive.hpp"
#include "tools/tile_service/city_view.hpp"
#endif

namespace {

using namespace std::chrono_literals;

using vexa_example::ExampleClock;

// The time stamp of the last fix handed to the device's location services.
std::chrono::system_clock::time_point g_lastFixTime;

std::string Distance(std::int64_t metres) {
  char text[32];
  if (metres >= 1000) {
    std::snprintf(text, sizeof text, "%.1f km", double(metres) / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%lld m", static_cast<long long>(metres));
  }
  return text;
}

// The host's delegate: prints the transcript of each guidance from the
// manager's events. Main queue only (but the play-state question, which it
// answers "not speaking": its speech is instant).
class TranscriptDelegate final : public VexaNaviManagerDelegate {
 public:
  // Starts the transcript of another guidance; `prefix` begins every line,
  // `wayPointSegments` are the segments that end at a way point.
  void NewGuidance(std::string prefix, std::vector<std::int64_t> wayPointSegments = {}) {
    m_prefix = std::move(prefix);
    m_waySegments = std::move(wayPointSegments);
    m_segment = -1;
    m_lastRemain = 1 << 30;
    m_steps = 0;
    m_done = false;
    m_locations = 0;
    m_matched = 0;
    m_screen = {m_screen.presented, m_screen.dismissed};
  }
  bool Done() const { return m_done; }
  int Routes() const { return m_routes; }
  int Failures() const { return m_failures; }
  int Locations() const { return m_locations; }
  int Matched() const { return m_matched; }
  const VexaNaviLocation* LastLocation() const { return m_location; }
  vexa_example::ScreenEvents& Screen() { return m_screen; }

  void error(VexaNaviManager&, const navi::Error& e) override {
    std::printf("error %ld: %s\n", e.code, e.description.c_str());
  }
  void onCalculateRouteSuccess(VexaNaviManager& m) override {
    ++m_routes;
    std::printf("%sroute request succeeded (%s)\n", m_prefix.c_str(), m.naviType() == VexaNaviTypeWalk ? "walk" : "drive");
  }
  void onCalculateRouteFailure(VexaNaviManager&, const navi::Error& e) override {
    ++m_failures;
    std::printf("%sroute request failed: %s\n", m_prefix.c_str(), e.description.c_str());
  }
  void didStartNavi(VexaNaviManager&, int mode) override {
    std::printf("%sguidance started (%s)\n", m_prefix.c_str(), mode == 2 ? "simulated" : "on GPS positions");
  }
  void needRecalculateRouteForYaw(VexaNaviManager&) override {
    std::printf("%s%s  off the route: the manager asks for a new route\n", m_prefix.c_str(), Clock().c_str());
  }
  void playNaviSoundString(VexaNaviManager&, const std::string& text, std::int32_t type) override {
    if (type != 1) {
      std::printf("%s        traffic radio says: %s\n", m_prefix.c_str(), text.c_str());
    } else if (m_steps == 0) {
      std::printf("%s        before the start  says: %s\n", m_prefix.c_str(), text.c_str());
    } else {
      std::printf("%s%s  at %4lld m  says: %s\n", m_prefix.c_str(), Clock(m_steps - 1).c_str(),
                  static_cast<long long>(m_lastRemain), text.c_str());
    }
  }
  void didPresentNaviViewController(VexaNaviManager&, const std::shared_ptr<platform::ui::view_controller>&) override {
    ++m_screen.presented;
    std::printf("%s        the manager presented the controller in its window\n", m_prefix.c_str());
  }
  void didDismissNaviViewController(VexaNaviManager&, const std::shared_ptr<platform::ui::view_controller>&) override {
    ++m_screen.dismissed;
    std::printf("%s        the manager dismissed the controller\n", m_prefix.c_str());
  }
  void didUpdateNaviInfo(VexaNaviManager&, VexaNaviInfo info) override {
    ++m_screen.infos;
    if (m_done) return;
    const int seconds = m_steps++;
    const bool newSegment = info.currentSegmentIndex() != m_segment;
    bool mark = false;
    for (int m : {1000, 500, 200, 50}) {
      if (info.segmentRemainDistance() <= m && m_lastRemain > m) mark = true;
    }
    if (newSegment) {
      for (std::size_t i = 0; i < m_waySegments.size(); ++i) {
        if (m_segment >= 0 && m_waySegments[i] >= m_segment && m_waySegments[i] < info.currentSegmentIndex()) {
          std::printf("%s%s  passed way point %zu\n", m_prefix.c_str(), Clock(seconds).c_str(), i + 1);
        }
      }
    }
    m_segment = info.currentSegmentIndex();
    m_lastRemain = info.segmentRemainDistance();
    m_screen.segmentRemain = info.segmentRemainDistance();
    m_routeRemain = info.routeRemainDistance();
    if (!newSegment && !mark) return;
    std::printf("%s%s  seg %lld  in %4lld m  icon %2lld %-16s  %s -> %s  remaining %s, %lld min\n", m_prefix.c_str(),
                Clock(seconds).c_str(), static_cast<long long>(info.currentSegmentIndex() + 1),
                static_cast<long long>(info.segmentRemainDistance()), static_cast<long long>(info.iconType()),
                vexa_example::IconName(int(info.iconType())), info.currentRoadName().value_or("").c_str(),
                info.nextRoadName().value_or("").c_str(), Distance(info.routeRemainDistance()).c_str(),
                static_cast<long long>((info.routeRemainTime() + 59) / 60));
  }
  void didUpdateNaviLocation(VexaNaviManager&, const VexaNaviLocation& location) override {
    m_location = &location;
    ++m_locations;
    if (location.isMatchNaviPath()) ++m_matched;
  }
  void didUpdateTrafficStatuses(VexaNaviManager& m) override {
    ++m_screen.trafficUpdates;
    if (m_done) return;
    const auto route = m.naviRoute();
    const auto statuses = m.getTrafficStatusesWithStartPosition(0, route ? route->routeLength() : 0);
    static const char* const kStatus[] = {"no data", "smooth", "slow", "jammed", "heavy jam"};
    std::string bar;
    for (std::size_t i = 0; statuses && i < statuses->size(); ++i) {
      const VexaNaviTrafficStatus& s = (*statuses)[i];
      bar += (i > 0 ? " | " : "") + std::string(kStatus[s.status() >= 0 && s.status() < 5 ? s.status() : 0]) + " " +
             std::to_string(s.length()) + " m";
    }
    std::printf("%s%s  traffic update: %s\n", m_prefix.c_str(), Clock().c_str(), bar.c_str());
  }
  std::optional<bool> getSoundPlayState(VexaNaviManager&) override { return false; }
  void onArrivedWayPoint(VexaNaviManager&, std::int32_t index) override {
    std::printf("%s%s  arrived at way point %d\n", m_prefix.c_str(), Clock().c_str(), index);
  }
  void onArrivedDestination(VexaNaviManager&) override { Arrive(); }
  void didEndEmulatorNavi(VexaNaviManager&) override { Arrive(); }

 private:
  void Arrive() {
    m_screen.arrived = true;
    if (m_done) return;
    m_done = true;
    std::printf("%s%s  arrived at the destination (%lld m left)\n", m_prefix.c_str(), Clock().c_str(),
                static_cast<long long>(m_routeRemain));
  }
  std::string Clock() const { return Clock(m_steps); }
  static std::string Clock(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d:%02d", seconds / 60, seconds % 60);
    return text;
  }

  std::string m_prefix;
  std::vector<std::int64_t> m_waySegments;
  std::int64_t m_segment = -1;
  std::int64_t m_lastRemain = 1 << 30;
  std::int64_t m_routeRemain = 0;
  int m_steps = 0;
  bool m_done = false;
  int m_routes = 0;
  int m_failures = 0;
  int m_locations = 0;
  int m_matched = 0;
  const VexaNaviLocation* m_location = nullptr;
  vexa_example::ScreenEvents m_screen;
};

// Runs the main queue, as the host's main thread does, until `done` holds or
// `bound` passes.
template <class Done>
bool RunMainQueueUntil(Done done, std::chrono::milliseconds bound) {
  platform::dispatch::main_queue& queue = platform::dispatch::main_queue::shared();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    queue.run_for(2ms);
  }
  return true;
}

// The sample route lies in the offset datum of the map data; a GPS receiver
// reports WGS-84, which the car engine shifts itself. The track is made on
// the route line, so each of its points goes back to WGS-84 first (the shift
// inverted by a few fixed-point steps; it moves a point by a few hundred
// metres and changes slowly).
void WGS84FromOffset(double lon, double lat, double& outLon, double& outLat) {
  static raz::COffSet shift;
  outLon = lon;
  outLat = lat;
  for (int i = 0; i < 4; ++i) {
    double shiftedLon = outLon, shiftedLat = outLat;
    if (shift.WG2China(outLon, outLat, &shiftedLon, &shiftedLat) != 1) return;
    outLon += lon - shiftedLon;
    outLat += lat - shiftedLat;
  }
}

void PrintSummary(const char* what, const VexaNaviRoute& route) {
  std::printf("%s: %s, %d min %02d s, %d segments, %d traffic light(s), toll %d, way points at segments",
              what, Distance(route.routeLength()).c_str(), route.routeTime() / 60, route.routeTime() % 60,
              route.routeSegmentCount(), route.routeTrafficLightCount(), route.routeTollCost());
  for (std::int64_t s : route.wayPointsIndexes().value_or(std::vector<std::int64_t>())) std::printf(" %lld", static_cast<long long>(s + 1));
  if (route.wayPointsIndexes().value_or(std::vector<std::int64_t>()).empty()) std::printf(" (none)");
  std::printf("\n");
}

// The GPS drive: a track along the route line at 36 km/h with 2 m of seeded
// noise and a 5-second drop-out, handed to the device's location services
// one fix a second of track time; each fix waits (briefly, in real time) for
// the manager to report the matched position.
bool ReplayTrack(VexaNaviManager& manager, TranscriptDelegate& host, ExampleClock& clock) {
  std::vector<vexa_track::TrackFix> track = vexa_track::TrackMaker(raz_test::route_shape(vexa_example::SampleCityRoute()))
                                                .speed(36)
                                                .seed(7)
                                                .noise(2)
                                                .drop_out(1500, 5)
                                                .start_time(std::time(nullptr) + 1)
                                                .make();
  for (int i = 0; i < 5 && !track.empty(); ++i) {  // standing at the destination
    vexa_track::TrackFix still = track.back();
    still.time += 1;
    still.speed_kmh = 0;
    track.push_back(still);
  }
  std::printf("GPS drive: %zu fixes along the route at 36 km/h, 2 m noise, 5 s without a fix after 1.5 km\n",
              track.size());
  host.NewGuidance("", manager.naviRoute() ? manager.naviRoute()->wayPointsIndexes().value_or(std::vector<std::int64_t>())
                                           : std::vector<std::int64_t>());
  if (!manager.startGPSNavi()) return false;
  platform::location::location_source& device = platform::location::location_source::shared();
  clock.SetPaced(true);
  std::int64_t previous = track.empty() ? 0 : track.front().time;
  for (const vexa_track::TrackFix& f : track) {
    clock.Advance(std::chrono::seconds(f.time - previous));
    previous = f.time;
    platform::location::fix fix;
    WGS84FromOffset(f.lon, f.lat, fix.position.longitude, fix.position.latitude);
    fix.speed = f.speed_kmh < 0 ? -1 : f.speed_kmh / 3.6;
    fix.course = f.course;
    fix.horizontal_accuracy = f.accuracy_m;
    fix.timestamp = g_lastFixTime = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(f.time));
    const int before = host.Locations();
    device.deliver(fix);
    RunMainQueueUntil([&] { return host.Locations() > before || host.Done(); }, 200ms);
    if (host.Done()) break;
  }
  clock.SetPaced(false);
  RunMainQueueUntil([&] { return host.Done(); }, 5s);
  std::printf("GPS drive: %d matched positions reported, %d on the route\n", host.Locations(), host.Matched());
  if (const VexaNaviLocation* last = host.LastLocation()) std::printf("GPS drive: last position %s\n", last->description().c_str());
  if (manager.drivingNavi()) {
    if (const auto s = manager.drivingNavi()->getNaviStaticInfo()) {
      std::printf("drive statistics: %.1f km in %lld min %02lld s, average %lld km/h, top %lld km/h, %lld reroute(s)\n",
                  double(s->drivenDisance()) / 1000.0, static_cast<long long>(s->drivenTime() / 60),
                  static_cast<long long>(s->drivenTime() % 60), static_cast<long long>(s->averageSpeed()),
                  static_cast<long long>(s->highestSpeed()), static_cast<long long>(s->rerouteCount()));
    }
  }
  manager.stopNavi();
  return host.Done();
}

// The replayed walk: along the first street, a detour 150 m away from the
// route and back, then on to the end, one fix a second handed to the
// device's location services. Off the route the manager asks for a new
// route by itself. Each fix waits (briefly, in real time) for the walking
// engine's matched position.
bool ReplayWalk(VexaNaviManager& manager, TranscriptDelegate& host) {
  host.NewGuidance("[walk replay] ");
  if (!manager.startGPSNavi()) return false;
  const std::vector<std::pair<double, double>> track = vexa_example::DetourWalkTrack();  // reply units
  platform::location::location_source& device = platform::location::location_source::shared();
  // The device's fixes only move forward in time: the walk begins after the
  // last fix of the GPS drive, whose track ran ahead of the wall clock.
  const auto start = std::max(std::chrono::system_clock::now(), g_lastFixTime) + 1s;
  int second = 0;
  double lastX = vexa_example::kStart.x, lastY = vexa_example::kStart.y;
  for (const auto& [px, py] : track) {
    platform::location::fix fix;
    WGS84FromOffset(px / 230400.0, py / 230400.0, fix.position.longitude, fix.position.latitude);
    fix.course = py > lastY ? 0 : py < lastY ? 180 : px >= lastX ? 90 : 270;
    lastX = px;
    lastY = py;
    fix.speed = 5 / 3.6;
    fix.horizontal_accuracy = 5;
    fix.timestamp = g_lastFixTime = start + std::chrono::seconds(second++);
    const int before = host.Locations();
    device.deliver(fix);
    RunMainQueueUntil([&] { return host.Locations() > before || host.Done(); }, 2s);
    if (host.Done()) break;
  }
  RunMainQueueUntil([&] { return host.Done(); }, 5s);
  std::printf("[walk replay] %d fixes handed in, %d matched positions reported\n", second, host.Locations());
  manager.stopNavi();
  return host.Done();
}

// The car engine's guide list and cameras of the manager's route, with
// their coordinates as the manager hands them on.
void PrintGuides(VexaNaviManager& manager) {
  for (const VexaNaviGuide& g : manager.getNaviGuideList().value_or(std::vector<VexaNaviGuide>())) {
    const VexaNaviPoint at = g.coordinate().value_or(VexaNaviPoint());
    std::printf("[screen]   icon %2lld  %-16s %4lld m  to %.5f, %.5f\n", static_cast<long long>(g.iconType()),
                g.name().value_or("").c_str(), static_cast<long long>(g.length()), at.latitude(), at.longitude());
  }
  for (int i = 0; manager.drivingNavi(); ++i) {
    const std::optional<VexaNaviCameraInfo> c = manager.drivingNavi()->getCameraAtIndex(i);
    if (!c) break;
    const VexaNaviPoint at = c->coordinate().value_or(VexaNaviPoint());
    std::printf("[screen]   camera %d: type %lld, limit %lld km/h at %.5f, %.5f\n", i + 1,
                static_cast<long long>(c->cameraType()), static_cast<long long>(c->cameraSpeed()), at.latitude(),
                at.longitude());
  }
}

// The navigation screen and the head-up display through the manager: the
// drive through San Francisco over the real-world tiles (served as the map's
// data while the screen is on; the sample service answers the manager's
// route request with the drive's route and the sample route again after
// it), or, without the tiles, the sample route over an empty map. False
// when the San Francisco drive could not be set up.
bool ShowScreens(VexaNaviManager& manager, TranscriptDelegate& host, vexa_example::SampleRouteService& service,
                 ExampleClock& clock, const std::filesystem::path& out) {
  // From here the engine's clock moves only with the host's steps (a free
  // clock would let the engine's traffic timer run on meanwhile).
  clock.SetPaced(true);
  // The screen runs on the UI's run loop, one refresh per tick of a manual
  // clock.
  platform::dispatch::scoped_manual_clock uiClock;
  std::function<void(QVMapView&)> drawMap;
#ifdef VEXA_NAVI_VIEW_DRIVE
  std::string error;
  const std::unique_ptr<vexa_example::SanFranciscoCity> city =
      vexa_example::SanFranciscoCity::Open(out / "screen-data", error);
  if (!city && !error.empty()) {
    std::printf("[screen] failed: %s\n", error.c_str());
    return false;
  }
  if (city) {
    const vexa_example::SanFranciscoRoute& route = city->route();
    service.SetReply(vexa_example::SanFranciscoRouteReply(route));
    // Its links are about 250 m: a traffic update gives them 25 s each (36 km/h,
    // the route reply's own speed) and 100 s jammed, so the remaining time shown
    // and spoken stays that of a city drive.
    service.SetTrafficLinkSeconds(25, 100);
    host.NewGuidance("[screen] ");
    const int routes = host.Routes();
    const bool asked = manager.calculateDriveRouteWithStartPoints(
        {route.points.front()}, {route.points.back()}, {route.segments[0].points.back()}, 0);
    const bool answered =
        asked && RunMainQueueUntil([&] { return host.Routes() > routes || host.Failures() > 0; }, 30s);
    // The request goes out on the bridge's networking thread: the service
    // answers the sample route again only once the answer is in.
    service.SetReply(vexa_example::SampleRouteReply());
    if (!answered || host.Routes() == routes) {
      std::printf("[screen] failed: no route through San Francisco\n");
      return false;
    }
    const auto planned = manager.naviRoute();
    const auto start = planned ? planned->routeStartPoint() : std::nullopt;
    if (!start || std::fabs(start->longitude() - route.points.front().longitude()) > 1e-3 ||
        std::fabs(start->latitude() - route.points.front().latitude()) > 1e-3) {
      std::printf("[screen] failed: the route does not start at Haight St and Stanyan St\n");
      return false;
    }
    PrintSummary("[screen] drive route through San Francisco", *planned);
    PrintGuides(manager);
    drawMap = [](QVMapView& map) { vexa_tiles::draw_view_until_done(map, {0, 7, 8}, 900); };
  }
#else
  (void)service;
#endif
  host.NewGuidance("[screen] ", manager.naviRoute() ? manager.naviRoute()->wayPointsIndexes().value_or(
                                                           std::vector<std::int64_t>())
                                                     : std::vector<std::int64_t>());
  const int shots = vexa_example::ShowNavigationScreen(manager, host.Screen(), clock, out, drawMap);
  std::printf("[screen] %d navigation screen pictures written to %s\n", shots, (out / "screen").string().c_str());
  host.NewGuidance("[hud] ");
  const int pictures = vexa_example::ShowHeadUpDisplay(manager, host.Screen(), clock, out);
  std::printf("[hud] %d head-up display pictures written to %s\n", pictures, (out / "hud").string().c_str());
  clock.SetPaced(false);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // As the map example does, before any thread runs: glibc gives each thread
  // that allocates an arena of its own, up to eight a core, each reserving
  // its address space, so the engines' and the renderer's threads reserved
  // about 5.5 GB for some 225 MB resident, and the program aborted under a
  // 4 GB `ulimit -v`. Two arenas hold it well inside that. A value the
  // host's environment gives (MALLOC_ARENA_MAX) stands.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 2);
#endif
  const vexa_example::CommandLine commandLine{
      "[OUT_DIR]",
      "  OUT_DIR  where the pictures go: a new or empty folder, or one this example made before\n"
      "           (default ~/.cache/vexa/examples/vexa_navi_example, under $XDG_CACHE_HOME when set)\n",
      {},
      0,
      1};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;
  const std::filesystem::path work = vexa_example::DefaultExampleFolder("vexa_navi_example");
  // The pictures of the navigation screen.
  const std::filesystem::path out = args.empty() ? work : std::filesystem::path(args[0]);
  if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], work)) return *end;
  if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], out)) return *end;

  vexa_example::SampleRouteService service(vexa_example::SampleRouteReply(),
                                           vexa_example::WalkingReply(vexa_example::SampleWalkLegs()));
  if (!service.Running()) {
    std::printf("the sample service could not bind a port on 127.0.0.1\n");
    return 1;
  }
  std::printf("sample service at %s\n", service.Address().c_str());

  ExampleClock clock;
  RAZ_BaseLib::SetClock(&clock);
  vexa_city_table::Write((work / "cityinfo.dat").string(), vexa_city_table::SampleCities());

  const VexaNaviManagerSettings settings = vexa_example::SampleManagerSettings(service, work);

  int status = 1;
  {
    std::shared_ptr<VexaNaviManager> manager = VexaNaviManager::create(settings);
    auto host = std::make_shared<TranscriptDelegate>();
    manager->setDelegate(host);

    // The drive: start, way point and destination of the sample route.
    const vexa_example::SampleEnds ends = vexa_example::SampleRouteEnds();
    const bool asked = manager->calculateDriveRouteWithStartPoints(
        {VexaNaviPoint(ends.startLat, ends.startLon)}, {VexaNaviPoint(ends.endLat, ends.endLon)},
        {VexaNaviPoint(ends.viaLat, ends.viaLon)}, 0);
    bool drove = false, gpsDrove = false, walked = false, walkReplayed = false, screens = false;
    if (asked && RunMainQueueUntil([&] { return host->Routes() + host->Failures() > 0; }, 30s) && host->Routes() > 0) {
      const auto route = manager->naviRoute();
      if (route) PrintSummary("drive route", *route);
      host->NewGuidance("", route ? route->wayPointsIndexes().value_or(std::vector<std::int64_t>())
                                  : std::vector<std::int64_t>());
      manager->setEmulatorNaviSpeed(60);
      const auto began = std::chrono::steady_clock::now();
      if (manager->startEmulatorNavi()) drove = RunMainQueueUntil([&] { return host->Done(); }, 60s);
      std::printf("emulated drive %s in %.2f s of real time; %d traffic update(s) answered\n",
                  drove ? "arrived" : "did not arrive",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                  service.TrafficRequests());
      manager->stopNavi();
      if (drove) gpsDrove = ReplayTrack(*manager, *host, clock);
      screens = ShowScreens(*manager, *host, service, clock, out);
    } else {
      std::printf("no drive route\n");
    }

    // The walk: from the walking route's start to its end.
    host->NewGuidance("[walk] ");
    const double startLon = vexa_example::kStart.x / 230400.0, startLat = vexa_example::kStart.y / 230400.0;
    const int routesBefore = host->Routes();
    if (manager->calculateWalkRouteWithStartPoints(
            {VexaNaviPoint(startLat, startLon)},
            {VexaNaviPoint(startLat + 21 * 15 / 230400.0, startLon + 27 * 32 / 230400.0)}) &&
        RunMainQueueUntil([&] { return host->Routes() > routesBefore || host->Failures() > 0; }, 30s) &&
        host->Routes() > routesBefore) {
      if (const auto route = manager->naviRoute()) PrintSummary("[walk] walking route", *route);
      if (const auto guides = manager->getNaviGuideList()) {
        for (const VexaNaviGuide& g : *guides) {
          std::printf("[walk]   icon %2lld  %-12s %4lld m\n", static_cast<long long>(g.iconType()),
                      g.name().value_or("").c_str(), static_cast<long long>(g.length()));
        }
      }
      manager->setEmulatorNaviSpeed(120);
      if (manager->startEmulatorNavi()) walked = RunMainQueueUntil([&] { return host->Done(); }, 90s);
      manager->stopNavi();
      if (walked) walkReplayed = ReplayWalk(*manager, *host);
    } else {
      std::printf("[walk] no walking route\n");
    }
    std::printf("[done] emulated drive %s; GPS drive %s; emulated walk %s; replayed walk %s\n",
                drove ? "arrived" : "did not arrive", gpsDrove ? "arrived" : "did not arrive",
                walked ? "arrived" : "did not arrive", walkReplayed ? "arrived" : "did not arrive");
    status = drove && gpsDrove && walked && walkReplayed && screens ? 0 : 1;
    manager.reset();  // before the clock goes
  }
  platform::dispatch::main_queue::shared().drain();
#ifdef VEXA_NAVI_VIEW_DRIVE
  // The navigation view over San Francisco, after the manager has gone.
  if (!vexa_example::ShowNaviViewDrive(out)) status = 1;
#else
  (void)out;
#endif
  RAZ_BaseLib::SetClock(nullptr);
  return status;
}
