// The drive example of the car engine: it asks for the sample route over
// HTTP from a sample route service on 127.0.0.1, as the route example does,
// then drives it with the engine's emulator and prints a guidance
// transcript: at each new segment and as the next turn comes near, the
// distance to the turn, its icon, the current and next road, the remaining
// distance and time; every voice prompt with the distance to its maneuver
// when it is spoken; the way points passed and the arrival. The sample
// service also answers the engine's traffic updates (about every two
// minutes of engine time), and a jam appears ahead of the car from the
// second one on: each update prints the route's traffic bar.
//
//   vexa_drive_example [--wav FILE] [--panels DIR]
//
// With --wav the prompts of the drive are also spoken by espeak-ng
// (Mandarin voice) into one WAV file, when that program is installed.
//
// With --panels the navigation screen's panels are drawn for every change of
// the emulated drive (a new segment or the next turn coming near, lanes, a
// junction picture, a traffic update, a camera ahead) into
// DIR/NN-<panel>[-landscape].png: the top panel, the bottom bar, the lanes,
// the junction picture, the traffic bar, the speed or camera badge and the
// head-up display mirrored and upright (and DIR/00-map-buttons.png).
//
// The second drive replays a GPS track made along the same route (seeded
// position noise and a short drop-out) through the engine's GPS input, one
// fix per second of the track: vehicle position matches each fix to the
// route and guidance guides the matched drive, with the same transcript.
//
// The third drive passes the way point without coming near it: the track has
// no fix within 100 m of it (under a bridge), so the first matched fix after
// it lies 100 m past it. Guidance gives the way point up as skipped, the
// engine tells the host it is off the route (OffRoute 1), the host asks for
// a new route, and a second sample service answers with one that turns back
// to the way point; the car follows it to the way point and the destination.
//
// The emulator moves the car once per second of the engine clock. The
// example installs a clock on which every timed wait of the engine is over
// at once, so the whole drive takes well under a second of real time while
// the engine sees one second per tick. Exit status 0 when the drive arrived.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/drive_panels.hpp"
#include "examples/example_clock.hpp"
#include "examples/example_host.hpp"
#include "examples/example_text.hpp"
#include "examples/prompt_wav.hpp"
#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "navi/bridge/vexa_navi.hpp"
#include "navi/bridge/vexa_navi_bridge_support.hpp"
#include "platform/graphics/image.hpp"
#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/itbt.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/guidance/camera_info.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/guidance/service_facility_info.hpp"
#include "tools/city_table/city_table.hpp"
#include "tools/raz_replies/route_reply_encoder.hpp"
#include "tools/track/track.hpp"

namespace {

using vexa_example::ExampleClock;
using vexa_example::IconName;
using vexa_example::Utf8;

// The host of the drive: prints the transcript from the navigation
// information of every guidance step.
class DriveHost final : public vexa_example::ExampleHost {
 public:
  void SetWayPointSegments(std::vector<int> segments) { m_waySegments = std::move(segments); }
  void SetPictureFolder(std::filesystem::path folder) { m_pictureFolder = std::move(folder); }
  int Pictures() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_pictures;
  }

  void SetDriveEngine(ITBT* engine) { m_engine = engine; }
  // Moments of the drive for the panel pictures (none: not collected).
  void SetPanels(vexa_example::PanelRecorder* panels) { m_panels = panels; }

  void FrameForRAZ_ShowLaneInfoWithLaneBackInfo(const unsigned char* back, const unsigned char* select) override {
    if (m_panels != nullptr && back != nullptr && select != nullptr) {
      m_panels->Lanes(navi::LaneTexts(back), navi::LaneTexts(select));
    }
  }
  void FrameForRAZ_HideLaneInfo() override {
    if (m_panels != nullptr) m_panels->HideLanes();
  }
  void FrameForRAZ_HideCross() override {
    if (m_panels != nullptr) m_panels->HideJunction();
  }

  // Traffic along the route was updated: the bar from the start to the end,
  // each stretch as its status and length.
  void FrameForRAZ_TMCUpdateWithHour(int, int, int) override {
    int count = 0;
    const TMCBarItem* items = m_engine != nullptr ? m_engine->CreateTMCBar(0, -1, count) : nullptr;
    static const char* const kStatus[] = {"no data", "smooth", "slow", "jammed", "heavy jam"};
    std::string bar;
    std::vector<VexaNaviTrafficStatus> statuses;
    for (int i = 0; items != nullptr && i < count; ++i) {
      VexaNaviTrafficStatus status;
      status.setStatus(items[i].status);
      status.setLength(items[i].length);
      statuses.push_back(status);
      char item[48];
      std::snprintf(item, sizeof item, "%s%s %u m", i > 0 ? " | " : "", kStatus[items[i].status < 5 ? items[i].status : 0],
                    items[i].length);
      bar += item;
    }
    if (m_panels != nullptr) m_panels->Traffic(std::move(statuses));
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_arrived) return;
    // Updates that come while the radio is heard, before the drive starts,
    // are marked as such rather than stamped 0:00.
    if (m_steps == 0) {
      std::printf("        before the start  traffic update: %s\n", bar.c_str());
    } else {
      std::printf("%3d:%02d  traffic update: %s\n", m_steps / 60, m_steps % 60, bar.c_str());
    }
  }

  // Junction pictures: a raster pair (two PNGs) or a drawn vector junction
  // (a BMP), each written as PNG files beside the transcript.
  void FrameForRAZ_ShowCrossWithPicFormat(int format, const unsigned char* first, const unsigned char* second,
                                          int size1, int size2) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    const std::string name = "junction_" + std::to_string(m_pictures + 1);
    if (m_panels != nullptr) {
      if (auto picture = navi::JunctionPicture(format, first, second, size1, size2)) m_panels->Junction(*picture, format);
    }
    bool written = false;
    if (format == 1 && first != nullptr && second != nullptr && size1 > 0 && size2 > 0) {
      written = WriteBytes(m_pictureFolder / (name + "_back.png"), first, size1) &&
                WriteBytes(m_pictureFolder / (name + "_arrow.png"), second, size2);
    } else if (format == 2 && first != nullptr && size1 > 0 && size2 > 0) {
      const std::optional<platform::graphics::image> image = navi::JunctionPicture(2, first, nullptr, size1, size2);
      written = image && platform::graphics::save_png(m_pictureFolder / (name + ".png"), *image);
    }
    if (!written) return;
    ++m_pictures;
    std::printf("%3d:%02d  junction picture %s written (%s)\n", m_steps / 60, m_steps % 60, name.c_str(),
                format == 1 ? "raster pair" : "vector junction");
  }

  void FrameForRAZ_UpdateNaviInfo(tag_DGNaviInfo* data) override {
    if (data == nullptr) return;
    const tag_DGNaviInfo& info = *data;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_arrived) return;
    const int seconds = m_steps++;
    const bool newSegment = info.currentSegmentIndex != m_segment;
    bool mark = false;
    for (int m : {1000, 500, 200, 50}) {
      if (info.segmentRemainDistance <= m && m_lastRemain > m) mark = true;
    }
    if (newSegment) {
      for (size_t i = 0; i < m_waySegments.size(); ++i) {
        if (m_segment >= 0 && m_waySegments[i] >= m_segment && m_waySegments[i] < info.currentSegmentIndex) {
          std::printf("%3d:%02d  passed way point %zu\n", seconds / 60, seconds % 60, i + 1);
        }
      }
    }
    m_segment = info.currentSegmentIndex;
    m_lastRemain = info.segmentRemainDistance;
    m_lastInfo = info;
    if (m_panels != nullptr) m_panels->Info(navi::NaviInfoFrom(info), newSegment || mark);
    if (!newSegment && !mark) return;
    const std::string road = info.currentRoadName != nullptr ? Utf8(info.currentRoadName, info.currentRoadNameLength) : "";
    const std::string next = info.nextRoadName != nullptr ? Utf8(info.nextRoadName, info.nextRoadNameLength) : "";
    char left[32];
    if (info.routeRemainDistance >= 1000) {
      std::snprintf(left, sizeof left, "%.1f km", info.routeRemainDistance / 1000.0);
    } else {
      std::snprintf(left, sizeof left, "%d m", info.routeRemainDistance);
    }
    std::printf("%3d:%02d  seg %d  in %4d m  icon %2d %-16s  %s -> %s  remaining %s, %d min\n", seconds / 60,
                seconds % 60, info.currentSegmentIndex + 1, info.segmentRemainDistance, info.iconType,
                IconName(info.iconType), road.c_str(), next.c_str(), left, (info.routeRemainTime + 59) / 60);
  }
  // The cameras ahead as the host is shown them: printed when the list
  // changes.
  void FrameForRAZ_UpdateCameraInfoWithCameraNumber(int count, const tag_RouteCameraInfo* cameras) override {
    static const char* const kType[] = {"speed camera", "surveillance camera", "red-light camera", "violation camera",
                                        "bus-lane camera"};
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_arrived) return;
    std::string key, line;
    for (int i = 0; cameras != nullptr && i < count; ++i) {
      const tag_RouteCameraInfo& c = cameras[i];
      key += std::to_string(c.index) + ",";
      char item[96];
      std::snprintf(item, sizeof item, "%s%s", i > 0 ? ", " : "",
                    c.type >= 0 && c.type < 5 ? kType[c.type] : "camera");
      line += item;
      if (c.speedLimit > 0) line += " " + std::to_string(c.speedLimit) + " km/h";
      line += " in " + std::to_string(c.distance) + " m";
    }
    if (key == m_cameraKey) return;
    m_cameraKey = key;
    const int seconds = m_steps > 0 ? m_steps - 1 : 0;
    std::printf("%3d:%02d  cameras ahead: %s\n", seconds / 60, seconds % 60, line.empty() ? "none" : line.c_str());
  }
  // The facility list of motorways: printed when its entries change.
  void FrameForRAZ_UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_arrived) return;
    std::string key, line;
    for (int i = 0; list != nullptr && i < count; ++i) {
      const std::string name = list[i].name != nullptr ? Utf8(list[i].name, list[i].nameLength) : "";
      key += name + ";";
      line += (i > 0 ? ", " : "") + name + (list[i].type == 1 ? " (toll gate)" : " (service area)") + " in " +
              std::to_string(list[i].distance) + " m";
    }
    if (key == m_facilityKey) return;
    m_facilityKey = key;
    const int seconds = m_steps > 0 ? m_steps - 1 : 0;
    std::printf("%3d:%02d  facilities ahead: %s\n", seconds / 60, seconds % 60, line.empty() ? "none" : line.c_str());
  }
  void FrameForRAZ_ArriveWayID(int wayId) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (wayId != 0) {
      std::printf("        arrived at way point %d\n", wayId);
      return;
    }
    // GPS guidance arrives through way 0; the emulator ends instead.
    if (m_arrived) return;
    m_arrived = true;
    const int seconds = m_steps;
    std::printf("%3d:%02d  arrived at the destination (%d m left)\n", seconds / 60, seconds % 60,
                m_lastRemainRoute());
    m_cond.notify_all();
  }
  void FrameForRAZ_CarLocationChange(tag_CarLocation location) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_locations;
    if (location.matchStatus != 0) ++m_matched;
    m_cond.notify_all();
  }
  // Waits (real time, bounded) until vehicle position has handed out more
  // than `count` locations; returns the number handed out.
  int WaitLocations(int count, int milliseconds) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cond.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return m_locations > count || m_arrived; });
    return m_locations;
  }
  int Matched() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_matched;
  }
  // Starts the transcript of another drive.
  void NewDrive() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_segment = -1;
    m_lastRemain = 1 << 30;
    m_steps = 0;
    m_arrived = false;
    m_locations = 0;
    m_matched = 0;
    m_cameraKey.clear();
    m_facilityKey.clear();
    m_offRoute = 0;
    m_offRoutes = 0;
  }
  // Each prompt with the distance to the next maneuver at which it is
  // spoken (the navigation information of the same step comes first).
  void FrameForRAZ_PlayNaviSoundWithSoundType(int soundType, const char16_t* text, int length, int) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (text == nullptr || length <= 0) return;
    const std::string words = Utf8(text, length);
    // Guidance speaks with sound type 1; the traffic radio with the others.
    if (soundType != 1) {
      ++m_trafficSpoken;
      std::printf("        traffic radio says: %s\n", words.c_str());
      return;
    }
    if (m_steps == 0) {
      std::printf("        before the start  says: %s\n", words.c_str());
    } else {
      std::printf("%3d:%02d  at %4d m  says: %s\n", (m_steps - 1) / 60, (m_steps - 1) % 60,
                  m_lastInfo.segmentRemainDistance, words.c_str());
    }
    m_prompts.push_back(words);
  }
  void FrameForRAZ_NotifyMessageWithType(int type, int, int what, const char16_t*) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    // A pass: of the turning point (1) or of a speed camera (2).
    if (type == 8) {
      std::printf("%3d:%02d  at %4d m  passes the %s\n", (m_steps - 1) / 60, (m_steps - 1) % 60,
                  m_lastInfo.segmentRemainDistance, what == 2 ? "speed camera" : "turning point");
    }
    if (type == kNotifyReadyToShowEndInfo) std::printf("        drive statistics ready\n");
  }
  // The engine finds the car off its route: a way point given up as
  // skipped (status 1) or a wrong road. The host asks for a new route from
  // its own thread (TakeOffRoute).
  void FrameForRAZ_OffRouteWithStatus(int status) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    const int seconds = m_steps > 0 ? m_steps - 1 : 0;
    std::printf("%3d:%02d  off the route (OffRoute %d): the host asks for a new route\n", seconds / 60, seconds % 60,
                status);
    m_offRoute = status;
    ++m_offRoutes;
    m_cond.notify_all();
  }
  // The status of an off-route notice not yet taken, else 0.
  int TakeOffRoute() {
    std::lock_guard<std::mutex> hold(m_mutex);
    const int status = m_offRoute;
    m_offRoute = 0;
    return status;
  }
  int OffRoutes() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_offRoutes;
  }
  std::vector<std::string> Prompts() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_prompts;
  }
  int TrafficSpoken() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_trafficSpoken;
  }
  void FrameForRAZ_EndEmulatorNavi() override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_arrived) return;
    m_arrived = true;
    const int seconds = m_steps;
    std::printf("%3d:%02d  arrived at the destination (%d m left)\n", seconds / 60, seconds % 60,
                m_lastRemainRoute());
    m_cond.notify_all();
  }
  bool WaitArrival(int seconds) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_cond.wait_for(hold, std::chrono::seconds(seconds), [&] { return m_arrived; });
  }
  int Arrivals() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_arrived ? 1 : 0;
  }

 private:
  int m_lastRemainRoute() const { return m_lastInfo.routeRemainDistance; }
  static bool WriteBytes(const std::filesystem::path& p, const unsigned char* data, int size) {
    std::FILE* file = std::fopen(p.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, static_cast<size_t>(size), 1, file) == 1;
    return std::fclose(file) == 0 && ok;
  }
  std::filesystem::path m_pictureFolder;
  int m_pictures = 0;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<int> m_waySegments;
  std::string m_cameraKey, m_facilityKey;
  ITBT* m_engine = nullptr;
  vexa_example::PanelRecorder* m_panels = nullptr;
  std::vector<std::string> m_prompts;
  tag_DGNaviInfo m_lastInfo;
  int m_segment = -1;
  int m_lastRemain = 1 << 30;
  int m_steps = 0;
  bool m_arrived = false;
  int m_locations = 0;
  int m_matched = 0;
  int m_trafficSpoken = 0;
  int m_offRoute = 0;
  int m_offRoutes = 0;
};

// Drives the first stretch of the route with GPS fixes (40 km/h, one a
// second) until the traffic radio has spoken: the fixes become probe
// packages, and each package is a front-traffic query to the service.
void ListenToTrafficRadio(ITBT* engine, DriveHost& host, const vexa_example::SampleEnds& ends) {
  const double dLon = ends.viaLon - ends.startLon, dLat = ends.viaLat - ends.startLat;
  const double length = std::sqrt(dLon * dLon + dLat * dLat);
  if (length <= 0) return;
  const double step = 0.0001 / length;  // about 11 m a second
  const double course = std::fmod(std::atan2(dLon, dLat) * 180.0 / 3.14159265358979 + 360.0, 360.0);
  for (int i = 0; i < 150 && host.TrafficSpoken() == 0; ++i) {
    const int t = 10 * 3600 + i;
    engine->SetGPSInfo(0, ends.startLon + dLon * step * i, ends.startLat + dLat * step * i, 40, course, 2026, 12, 17,
                       t / 3600, t / 60 % 60, t % 60, 0, 5, 1);
    // Lets the fix, and any query it causes, reach the service and come back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (host.TrafficSpoken() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
}

void PrintDriveStatistics(ITBT* engine);

// The example's clock paced by the replay (it moves only when the replay
// advances it) while this lives.
class PacedClock {
 public:
  explicit PacedClock(ExampleClock& clock) : m_clock(clock) { m_clock.SetPaced(true); }
  ~PacedClock() { m_clock.SetPaced(false); }
  PacedClock(const PacedClock&) = delete;
  PacedClock& operator=(const PacedClock&) = delete;

 private:
  ExampleClock& m_clock;
};

// Asks for the sample route (start, way point, destination) and waits for the
// outcome; false (with the reason printed) unless it succeeded.
bool RequestSampleRoute(ITBT* engine, DriveHost& host, const vexa_example::SampleEnds& ends) {
  double start[2] = {ends.startLon, ends.startLat};
  double end[2] = {ends.endLon, ends.endLat};
  double via[2] = {ends.viaLon, ends.viaLat};
  if (engine->RequestRouteWithStart(0, 0, 1, start, 1, end, 1, via) != 1) {
    std::printf("the route request was refused\n");
    return false;
  }
  if (const int state = host.WaitRouteState(30); state != 1) {
    std::printf("route request state %d (failed)\n", state);
    return false;
  }
  return true;
}

// The time of the second drive's first fix (seconds since the epoch).
constexpr int64_t kDriveStart = 1700000000;

// Feeds `track` through the engine's GPS input on the example's clock, paced
// by the caller (from the time `previous`, or the first fix's), each fix
// waiting briefly in real
// time for vehicle position to hand out its location; ends at the arrival
// or, with `untilOffRoute`, at an off-route notice. Returns the fixes fed.
size_t FeedFixes(ITBT* engine, DriveHost& host, ExampleClock& clock, const std::vector<vexa_track::TrackFix>& track,
                 int64_t previous, int& handed, bool untilOffRoute) {
  size_t fed = 0;
  if (previous == 0 && !track.empty()) previous = track.front().time;
  for (const vexa_track::TrackFix& f : track) {
    clock.Advance(std::chrono::seconds(f.time - previous));
    previous = f.time;
    const raz::tag_NmeaData d = vexa_track::to_nmea_data(f);
    engine->SetGPSInfo(0, d.longitude, d.latitude, d.speed, d.course, d.year, d.month, d.day, d.hour, d.minute,
                       d.second, 0, d.accuracy, 1);
    ++fed;
    handed = host.WaitLocations(handed, 200);
    if (host.Arrivals() != 0) break;
    if (untilOffRoute && host.OffRoutes() != 0) break;
  }
  return fed;
}

// The second drive: a GPS track along the route line at 36 km/h with 2 m of
// seeded noise and a 5-second drop-out, fed through the engine's GPS input.
// Each fix waits (briefly, in real time) for vehicle position to hand out
// its location, so the replay goes as fast as the engine takes it.
bool ReplayTrack(ITBT* engine, DriveHost& host, ExampleClock& clock) {
  std::vector<vexa_track::TrackFix> track = vexa_track::TrackMaker(raz_test::route_shape(vexa_example::SampleCityRoute()))
                                                       .start_time(kDriveStart)
                                                       .speed(36)
                                                       .seed(7)
                                                       .noise(2)
                                                       .drop_out(1500, 5)
                                                       .make();
  // The car stands at the destination for a few seconds after the track.
  for (int i = 0; i < 5 && !track.empty(); ++i) {
    vexa_track::TrackFix still = track.back();
    still.time += 1;
    still.speed_kmh = 0;
    track.push_back(still);
  }
  std::printf("GPS drive: %zu fixes along the route at 36 km/h, 2 m noise, 5 s without a fix after 1.5 km\n",
              track.size());
  host.NewDrive();
  if (engine->StartGPSNavi() != 1) {
    std::printf("GPS navigation did not start\n");
    return false;
  }
  int handed = 0;
  {
    const PacedClock paced(clock);
    FeedFixes(engine, host, clock, track, 0, handed, false);
  }
  if (host.Arrivals() == 0) host.WaitArrival(5);
  std::printf("GPS drive: %d locations handed out, %d matched on the route\n", handed, host.Matched());
  if (host.Arrivals() == 0) return false;
  PrintDriveStatistics(engine);
  return true;
}

// The third drive, past the way point (see the top of the file).
bool ReplayPastTheWayPoint(ITBT* engine, DriveHost& host, ExampleClock& clock, const std::string& planningURL) {
  const raz_test::RouteDecl sample = vexa_example::SampleCityRoute();
  const std::vector<std::vector<tag_GeoPoint>> shapes = raz_test::segment_shapes(sample);
  const std::vector<tag_GeoPoint> shape = raz_test::route_shape(sample);
  // The way point ends the fourth segment; the fifth leaves it eastwards.
  const tag_GeoPoint via = shapes[3].back();
  double wayAt = 0;
  for (size_t i = 1; i < shape.size() && !(shape[i - 1].x == via.x && shape[i - 1].y == via.y); ++i) {
    wayAt += RAZ_BaseLib::ToolKit::GetMapDistance(shape[i - 1], shape[i]);
  }
  std::vector<vexa_track::TrackFix> track =
      vexa_track::TrackMaker(shape)
          .speed(36)
          .seed(11)
          .noise(2)
          .tunnel(wayAt - 100, wayAt + 100)
          .start_time(kDriveStart + 3600)  // an hour after the second drive
          .make();
  std::printf("GPS drive past the way point: %zu fixes at 36 km/h, 2 m noise, no fix within 100 m of way point 1 "
              "(%.1f km along the route)\n",
              track.size(), wayAt / 1000.0);
  host.NewDrive();
  if (engine->StartGPSNavi() != 1) {
    std::printf("GPS navigation did not start\n");
    return false;
  }
  // The engine's clock moves with the fixes only, also while the host waits
  // for the new route.
  const PacedClock paced(clock);
  int handed = 0;
  const size_t fed = FeedFixes(engine, host, clock, track, 0, handed, true);
  const int status = host.TakeOffRoute();
  if (status == 0 || fed == 0) {
    std::printf("the car was not found off the route after the way point\n");
    return false;
  }
  std::printf("        way point 1 passed without arriving: guidance skips it (OffRoute %d) and the engine plans "
              "again for it\n",
              status);
  // The new route from where the car is (100 m past the way point, driving
  // east): turn, back to the way point on the other carriageway, then left
  // onto the motorway's auxiliary road 200 m to the south, east along it and
  // north to the last two roads of the sample route. A second sample service
  // answers the reroute with it.
  using raz_test::LinkDecl;
  using raz_test::SegmentDecl;
  const tag_GeoPoint next = shapes[4][1];
  const double toNext = RAZ_BaseLib::ToolKit::GetMapDistance(via, next);
  const double f = toNext > 0 ? 100 / toNext : 0;
  raz_test::RouteDecl back;
  back.start = tag_GeoPoint{static_cast<uint32_t>(via.x + (static_cast<double>(next.x) - via.x) * f),
                            static_cast<uint32_t>(via.y + (static_cast<double>(next.y) - via.y) * f)};
  back.id("sample-route-back");
  back.segment(SegmentDecl{}
                   .action(raz::MainAction_UTurn)
                   .link(LinkDecl{}.east(50).north(15).name(u"京通快速路").road_class(0).city(110105)));
  back.segment(SegmentDecl{}.via().link(LinkDecl{}.west(150).name(u"京通快速路").road_class(0).city(110105)));
  back.segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .link(LinkDecl{}.west(20).name(u"京通快速路").road_class(0).city(110105)));
  back.segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .link(LinkDecl{}.south(215).name(u"京通快速路辅路").road_class(4).city(110105)));
  back.segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .link(LinkDecl{}.east(3020).name(u"京通快速路辅路").road_class(4).city(110105)));
  SegmentDecl north = sample.segments[5];
  north.links.insert(north.links.begin(), LinkDecl{}.north(200).name(u"朝阳北路").road_class(4).city(131082));
  back.segment(north);
  back.segment(sample.segments[6]);
  raz_test::ReplyDecl reply;
  reply.route(back);
  reply.compressed = true;
  vexa_example::SampleRouteService replanner(raz_test::encode_reply(reply));
  if (!replanner.Running()) {
    std::printf("the second sample route service could not bind a port on 127.0.0.1\n");
    return false;
  }
  engine->SetParam("rpAddress", replanner.PlanningURL().c_str());
  const int rerouted = engine->Reroute(-1, 0);
  const int state = rerouted == 1 ? host.WaitRouteState(30) : -1;
  engine->SetParam("rpAddress", planningURL.c_str());
  if (state != 1) {
    std::printf("the new route was not planned (state %d)\n", state);
    return false;
  }
  int count = 0;
  int* ids = engine->GetAllRouteID(count);
  const int id = count > 0 ? ids[0] : -1;
  const int segments = engine->GetSegNum(id);
  std::vector<int> waySegments;
  for (int s = 0; s < segments; ++s) {
    if (engine->GetSegTurnIcon(s, id) == 10) waySegments.push_back(s);
  }
  std::string wayText;
  for (int s : waySegments) wayText += (wayText.empty() ? "" : ", ") + std::to_string(s + 1);
  std::printf("re-planned route %d: %.1f km, %d segments, back to way point 1 (segment %s), then on to the "
              "destination\n",
              id, engine->GetRouteLength(id) / 1000.0, segments, wayText.empty() ? "none" : wayText.c_str());
  host.SetWayPointSegments(waySegments);
  // The car follows the new route.
  std::vector<vexa_track::TrackFix> rest = vexa_track::TrackMaker(raz_test::route_shape(back))
                                               .speed(36)
                                               .seed(12)
                                               .noise(2)
                                               .start_time(track[fed - 1].time + 1)
                                               .make();
  for (int i = 0; i < 5 && !rest.empty(); ++i) {
    vexa_track::TrackFix still = rest.back();
    still.time += 1;
    still.speed_kmh = 0;
    rest.push_back(still);
  }
  FeedFixes(engine, host, clock, rest, track[fed - 1].time, handed, false);
  if (host.Arrivals() == 0) host.WaitArrival(5);
  std::printf("GPS drive past the way point: %d locations handed out, %d off-route notice(s)\n", handed,
              host.OffRoutes());
  if (host.Arrivals() == 0) return false;
  PrintDriveStatistics(engine);
  return true;
}

void PrintDriveStatistics(ITBT* engine) {
  if (const tag_NaviStaticInfo* s = engine->GetNaviStaticInfo()) {
    std::printf("drive statistics: %.1f km in %d min %02d s, average %d km/h, top %d km/h, %d reroute(s), "
                "%d sudden braking(s), %d s slow\n",
                s->drivenDistance / 1000.0, s->drivenTime / 60, s->drivenTime % 60, s->averageSpeed, s->highestSpeed,
                s->rerouteCount, s->brakeCount, s->slowTime);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string wavPath;
  std::string panelsPath;
  const vexa_example::CommandLine commandLine{
      "[--wav FILE] [--panels DIR]",
      "  --wav FILE    speaks the drive's voice prompts into FILE, a new file (needs espeak-ng)\n"
      "  --panels DIR  draws the navigation panels and the head-up display at each change of the drive\n"
      "                into DIR: a new or empty folder, or one this example made before\n"
      "  Works in ~/.cache/vexa/examples/vexa_drive_example (under $XDG_CACHE_HOME when set).\n",
      {{"wav", &wavPath}, {"panels", &panelsPath}},
      0,
      0};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;
  const std::filesystem::path work = vexa_example::DefaultExampleFolder("vexa_drive_example");
  if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], work)) return *end;
  if (!panelsPath.empty()) {
    if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], panelsPath)) return *end;
  }
  if (!wavPath.empty()) {
    // The prompts go into a new file only: anything at that path (a file of
    // the user's, a folder, a link) is left as it is.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(wavPath, ec))) {
      std::fprintf(stderr, "%s: %s already exists; name a new file for --wav (nothing was changed)\n", argv[0],
                   wavPath.c_str());
      return 2;
    }
  }
  vexa_example::SampleRouteService service(vexa_example::SampleRouteReply());
  if (!service.Running()) {
    std::printf("the sample route service could not bind a port on 127.0.0.1\n");
    return 1;
  }
  std::printf("sample route service at %s\n", service.Address().c_str());

  ExampleClock clock;
  RAZ_BaseLib::SetClock(&clock);

  std::error_code ec;
  // The city table of the work folder names the districts the route passes,
  // so guidance can say which city the car enters.
  if (!vexa_city_table::Write((work / "cityinfo.dat").string(), vexa_city_table::SampleCities())) {
    std::printf("the city table could not be written to %s\n", work.string().c_str());
  }

  DriveHost host;
  const std::filesystem::path pictureFolder = work / "junctions";
  std::filesystem::remove_all(pictureFolder, ec);
  std::filesystem::create_directories(pictureFolder, ec);
  host.SetPictureFolder(pictureFolder);
  ITBT* engine = CTBTFactory::GetInstance();
  host.attachEngine(engine);
  host.SetDriveEngine(engine);
  vexa_example::PanelRecorder panels;
  if (!panelsPath.empty()) host.SetPanels(&panels);
  int status = 1;
  if (engine->Init(host.frame(), work.string().c_str(), "example-user", "0", "example-device") != 1 ||
      engine->SetParam("rpAddress", service.PlanningURL().c_str()) != 1 ||
      engine->SetParam("vecMagMapAdsress", service.VectorCrossURL().c_str()) != 1 ||
      engine->SetParam("tmcAddress", service.TrafficURL().c_str()) != 1 ||
      engine->SetParam("routeStatusAddress", service.Address().c_str()) != 1 ||
      engine->SetParam("trafficRadarAddress", service.TrafficRadioURL().c_str()) != 1) {
    std::printf("the car engine did not start\n");
  } else {
    const vexa_example::SampleEnds ends = vexa_example::SampleRouteEnds();
    if (RequestSampleRoute(engine, host, ends)) {
      int count = 0;
      int* ids = engine->GetAllRouteID(count);
      const int id = count > 0 ? engine->SelectRoute(ids[0]) : -1;
      const int segments = engine->GetSegNum(id);
      std::vector<int> waySegments;
      for (int s = 0; s < segments; ++s) {
        if (engine->GetSegTurnIcon(s, id) == 10) waySegments.push_back(s);
      }
      host.SetWayPointSegments(waySegments);
      panels.SetRouteLength(engine->GetRouteLength(id));
      std::printf("route %d: %.1f km, %d segments, %zu way point(s); emulated drive at 60 km/h\n", id,
                  engine->GetRouteLength(id) / 1000.0, segments, waySegments.size());
      int cameras = 0;
      if (const tag_CameraInfo* all = engine->GetAllCamera(cameras, id)) {
        std::printf("cameras on the route:");
        for (int i = 0; i < cameras; ++i) {
          std::printf(" type %d%s", all[i].cameraType,
                      all[i].cameraSpeed > 0 ? (" " + std::to_string(all[i].cameraSpeed) + " km/h").c_str() : "");
          if (i + 1 < cameras) std::printf(",");
        }
        std::printf("\n");
      }
      ListenToTrafficRadio(engine, host, ends);
      std::printf("traffic radio: %d broadcast(s) spoken, %d front-traffic queries answered\n", host.TrafficSpoken(),
                  service.TrafficQueries());
      const auto began = std::chrono::steady_clock::now();
      if (engine->StartEmulatorNavi() != 1) {
        std::printf("the emulator did not start\n");
      } else if (!host.WaitArrival(60)) {
        std::printf("the drive did not arrive\n");
      } else {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("drive done in %.2f s of real time; %d traffic update(s) answered\n", wall,
                    service.TrafficRequests());
        std::printf("%d junction pictures written to %s (%d vector junction requests answered)\n", host.Pictures(),
                    pictureFolder.string().c_str(), service.VectorRequests());
        if (!wavPath.empty()) {
          const std::string failed = vexa_example::WritePromptsWav(host.Prompts(), wavPath);
          if (failed.empty()) {
            std::printf("%zu prompts spoken into %s\n", host.Prompts().size(), wavPath.c_str());
          } else {
            std::printf("no WAV written: %s\n", failed.c_str());
          }
        }
        engine->StopNavi();
        panels.Stop();
        host.SetPanels(nullptr);
        if (!panelsPath.empty()) {
          const std::vector<vexa_example::PanelMoment> moments = panels.Moments();
          const int pictures = vexa_example::WritePanels(panelsPath, moments);
          if (pictures < 0) {
            std::printf("no panel pictures written\n");
          } else {
            std::printf("%d panel pictures of %zu changes of the drive written to %s\n", pictures, moments.size(),
                        panelsPath.c_str());
          }
        }
        status = ReplayTrack(engine, host, clock) ? 0 : 1;
        if (status != 0) std::printf("the GPS drive did not arrive\n");
        engine->StopNavi();
        // A new drive asks for its route afresh, which also starts new drive
        // statistics.
        if (status == 0 && (!RequestSampleRoute(engine, host, ends) ||
                            !ReplayPastTheWayPoint(engine, host, clock, service.PlanningURL()))) {
          std::printf("the GPS drive past the way point did not arrive\n");
          status = 1;
        }
      }
    }
  }
  host.teardown();
  engine->Destroy();
  CTBTFactory::Release();
  RAZ_BaseLib::SetClock(nullptr);
  return status;
}
