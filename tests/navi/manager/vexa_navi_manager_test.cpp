#include "navi/manager/vexa_navi_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navi/bridge/vexa_navi.hpp"
#include "navi/bridge/vexa_navi_walk.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/ui/vexa_navi_hud_view.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/net/reachability.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "raz/baselib/clock.hpp"
#include "raz/core/route/geo_types.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/navi/fast_clock.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"
#include "tests/support/vudo/walk_reply_encoder.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kManagerPlanningPath = "/route";
constexpr const char* kManagerWalkPath = "/ws/transfer/navigation/foot/";

TEST(VexaNaviManagerRoute, BoundsAndCentreOfThePoints) {
  const auto bounds = VexaNaviManager::calculatePointBoundsFromCoordiantes(
      std::vector<VexaNaviPoint>{{30, 120}, {31, 119}, {29, 121}});
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->northEast()->latitude(), 31);
  EXPECT_EQ(bounds->northEast()->longitude(), 121);
  EXPECT_EQ(bounds->southWest()->latitude(), 29);
  EXPECT_EQ(bounds->southWest()->longitude(), 119);
  const auto centre = VexaNaviManager::calculateRouteCenterPointFromRouteBounds(bounds);
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->latitude(), 30);
  EXPECT_EQ(centre->longitude(), 120);
  EXPECT_FALSE(VexaNaviManager::calculatePointBoundsFromCoordiantes(std::vector<VexaNaviPoint>{}));
  EXPECT_FALSE(VexaNaviManager::calculatePointBoundsFromCoordiantes(std::nullopt));
  EXPECT_FALSE(VexaNaviManager::calculateRouteCenterPointFromRouteBounds(std::nullopt));
}

// A drive of two segments: east on 长安街 (one traffic light), then north.
raz_test::RouteDecl TwoSegmentRoute() {
  return raz_test::RouteDecl{}
      .from(116.3, 39.9)
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(1200).name(u"长安街").road_class(2).light()))
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.north(800).name(u"西单北大街").road_class(2)));
}

using navi_test::FastClock;

// Records every host event with the thread it came on.
struct HostDelegate final : VexaNaviManagerDelegate {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::vector<navi::Error> errors;
  std::vector<VexaNaviInfo> infos;
  std::vector<const VexaNaviLocation*> locations;
  std::vector<VexaNaviPoint> positions;
  std::atomic<bool> playing{false};

  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  int count(const std::string& e) {
    const auto all = seen();
    return int(std::count(all.begin(), all.end(), e));
  }
  bool has(const std::string& e) { return count(e) > 0; }

  void error(VexaNaviManager&, const navi::Error& e) override {
    { std::lock_guard<std::mutex> lock(mutex); errors.push_back(e); }
    add("error " + std::to_string(e.code));
  }
  void onCalculateRouteSuccess(VexaNaviManager& m) override { add("success " + std::to_string(m.naviType())); }
  void onCalculateRouteFailure(VexaNaviManager&, const navi::Error& e) override {
    { std::lock_guard<std::mutex> lock(mutex); errors.push_back(e); }
    add("failure");
  }
  void didStartNavi(VexaNaviManager&, int mode) override { add("start " + std::to_string(mode)); }
  void needRecalculateRouteForYaw(VexaNaviManager&) override { add("yaw"); }
  void playNaviSoundString(VexaNaviManager&, const std::string& text, std::int32_t type) override {
    add("sound " + std::to_string(type) + " " + text);
  }
  void didUpdateNaviInfo(VexaNaviManager&, VexaNaviInfo info) override {
    { std::lock_guard<std::mutex> lock(mutex); infos.push_back(info); }
    add("info");
  }
  void didUpdateNaviLocation(VexaNaviManager&, const VexaNaviLocation& location) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      locations.push_back(&location);
      if (location.coordinate()) positions.push_back(*location.coordinate());
    }
    add("location");
  }
  std::optional<bool> getSoundPlayState(VexaNaviManager&) override {
    add("playState");
    return playing.load();
  }
  void onArrivedWayPoint(VexaNaviManager&, std::int32_t index) override { add("wayPoint " + std::to_string(index)); }
  void onArrivedDestination(VexaNaviManager&) override { add("arrived"); }
  void didEndEmulatorNavi(VexaNaviManager&) override { add("endEmulator"); }
};


// Records what the manager asks of the navigation view and the head-up view
// (a navigation view of its own, whose update methods only record).
struct RecordingView final : VexaNaviView, VexaNaviHUDViewUpdates {
  using VexaNaviView::VexaNaviView;
  std::vector<std::string> calls;
  std::vector<std::string> lanes;
  std::optional<VexaNaviInfo> top;
  double percent = -1;
  void add(std::string c) { calls.push_back(std::move(c)); }
  int count(const std::string& c) const { return int(std::count(calls.begin(), calls.end(), c)); }

  void setNaviMode(std::int64_t mode) override { add("mode " + std::to_string(mode)); }
  void setNaviType(std::int64_t type) override { add("type " + std::to_string(type)); }
  bool showTrafficLayer() const override { return true; }
  void VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(const std::optional<VexaNaviPoint>& p) override {
    add(p ? "follow" : "follow none");
  }
  void VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>&) override { add("route"); }
  void VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>&,
                                                const std::optional<std::vector<VexaNaviTrafficStatus>>&) override {
    add("traffic route");
  }
  void VexaNaviViewShowRouteStartPoint(const std::optional<VexaNaviPoint>&, const std::optional<VexaNaviPoint>&,
                                       const std::optional<Points>&) override {
    add("ends");
  }
  void VexaNaviViewHideAllRoutePolylines() override { add("hide routes"); }
  void VexaNaviViewHideAllRoutePointAnnotations() override { add("hide ends"); }
  void VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(const std::optional<Points>&,
                                                             const std::optional<Points>&) override {
    add("arrow");
  }
  void VexaNaviViewHideTurnArrowPolyline() override { add("hide arrow"); }
  void VexaNaviViewShowCameraWithCameraArray(const std::optional<std::vector<VexaNaviCameraInfo>>&) override {
    add("cameras");
  }
  void VexaNaviViewHideCamera() override { add("hide cameras"); }
  void VexaNaviViewUpdateUIWithNaviInfo(const VexaNaviInfo&) override { add("info"); }
  void VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info) override {
    top = info;
    add("top");
  }
  void VexaNaviViewUpdateUIWithCarLocation(const VexaNaviCarLocation&) override { add("car"); }
  void VexaNaviViewShowLaneInfoViewWithBackInfo(const std::vector<std::string>& back,
                                                const std::vector<std::string>&) override {
    lanes = back;
    add("lanes");
  }
  void VexaNaviViewHideLaneInfoView() override { add("hide lanes"); }
  void VexaNaviViewShowCrossImageViewWithCrossImage(const platform::graphics::image&) override { add("cross"); }
  void VexaNaviViewShowCrossImageViewWithCrossImageOfType(const platform::graphics::image&, std::int64_t) override {
    add("cross");
  }
  void VexaNaviViewHideCrossImageView() override { add("hide cross"); }
  void VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(
      const std::optional<std::vector<VexaNaviTrafficStatus>>&) override {
    add("bar");
  }
  void VexaNaviViewUpdateTrafficBarViewWithPositionPercent(double p) override {
    percent = p;
    add("bar position");
  }
  void updateHUDViewWithNaviInfo(const VexaNaviInfo&) override { add("hud info"); }
  void updateHUDWithRoadName(const std::string& name) override { add("hud road " + name); }
  void updateHUDViewWithIconType(std::int32_t, std::int32_t) override { add("hud icon"); }
  void updateHUDViewWithRemainDistance(std::int32_t, std::int32_t) override { add("hud remaining"); }
};

struct VexaNaviManagerThreads : ::testing::Test {
  std::string carReply, walkReply;
  std::atomic<bool> holdCar{false};
  std::atomic<int> carStatus{200};
  std::atomic<int> walkHits{0};
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server& self) {
    s.Post(kManagerPlanningPath, [this, &self](const httplib::Request&, httplib::Response& res) {
      if (holdCar) self.hold(20s);
      res.status = carStatus;
      if (carStatus == 200) res.set_content(carReply, "application/octet-stream");
    });
    s.Post(kManagerWalkPath, [this](const httplib::Request&, httplib::Response& res) {
      ++walkHits;
      res.set_content(walkReply, "application/octet-stream");
    });
  }};
  test_support::temp_dir work;
  platform::dispatch::main_queue mainQueue;
  platform::location::location_source location;
  VexaNaviApplication application;
  std::shared_ptr<HostDelegate> delegate = std::make_shared<HostDelegate>();
  std::shared_ptr<VexaNaviManager> manager;
  std::unique_ptr<FastClock> clock;

  VexaNaviManagerSettings Settings() {
    VexaNaviManagerSettings settings;
    settings.car.workPath = work.path();
    settings.car.userPassword = "testpwd";
    settings.carEngineParameters = {{"rpAddress", server.url(kManagerPlanningPath)}};
    settings.walk.workPath = work.path();
    settings.walk.userPassword = "testpwd";
    settings.walk.walkingServiceHost = server.url("");
    settings.mainQueue = &mainQueue;
    settings.locationSource = &location;
    settings.application = &application;
    return settings;
  }
  void SetUp() override {
    raz_test::ReplyDecl decl;
    decl.route(TwoSegmentRoute());
    decl.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
    carReply.assign(bytes.begin(), bytes.end());
    const auto walk = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(3, 2, 2));
    walkReply.assign(walk.begin(), walk.end());
  }
  // A manager whose log lines go to `lines`, with location services off:
  // each request then fails at once with error -2.
  void CreateLogging(std::vector<std::string>& lines) {
    location.set_services_enabled(false);
    VexaNaviManagerSettings settings = Settings();
    settings.log = [&lines](const std::string& line) { lines.push_back(line); };
    manager = VexaNaviManager::create(settings);
  }
  // The engines' emulators run on the fast clock.
  void Create(bool fastClock = false) {
    if (fastClock) {
      clock = std::make_unique<FastClock>();
      RAZ_BaseLib::SetClock(clock.get());
    }
    manager = VexaNaviManager::create(Settings());
    ASSERT_TRUE(manager);
    manager->setDelegate(delegate);
  }
  void TearDown() override {
    server.release();
    manager.reset();
    mainQueue.drain();
    if (clock) RAZ_BaseLib::SetClock(nullptr);
  }
  template <class Pred>
  bool DrainUntil(Pred pred, std::chrono::milliseconds bound = 20s) {
    return test_support::wait_until([&] {
      mainQueue.drain();
      return pred();
    }, bound);
  }
  static std::vector<VexaNaviPoint> DriveEnd(bool start) {
    const auto route = raz_test::build_route(TwoSegmentRoute());
    const raz::CRouteSegment* seg = route->GetSegment(start ? 0 : 1);
    const tag_GeoPoint p = start ? seg->shapePoints[0] : seg->shapePoints[seg->pointCount - 1];
    return {VexaNaviPoint::locationWithLatitude(raz::ToDegrees(p.y), raz::ToDegrees(p.x))};
  }
  // A fix of a car going east at 10 m/s, 5 m accurate, at `latitude`, `longitude`.
  void DeliverFix(double latitude, double longitude, std::chrono::system_clock::time_point when) {
    platform::location::fix fix;
    fix.position = {latitude, longitude};
    fix.speed = 10;
    fix.course = 90;
    fix.horizontal_accuracy = 5;
    fix.timestamp = when;
    location.deliver(fix);
  }
  // Such a fix now at the drive's start.
  void DeliverFixAtTheStart() {
    const VexaNaviPoint start = DriveEnd(true)[0];
    DeliverFix(start.latitude(), start.longitude(), std::chrono::system_clock::now());
  }
  bool RequestDrive() { return manager->calculateDriveRouteWithStartPoints(DriveEnd(true), DriveEnd(false), {}, 0); }
  bool RequestWalk() {
    return manager->calculateWalkRouteWithStartPoints({VexaNaviPoint::locationWithLatitude(39.9, 116.3)},
                                                      {VexaNaviPoint::locationWithLatitude(39.95, 116.4)});
  }
  void ExpectAllOnMainThread() {
    std::lock_guard<std::mutex> lock(delegate->mutex);
    for (std::size_t i = 0; i < delegate->events.size(); ++i) {
      if (delegate->events[i] == "playState") continue;
      EXPECT_EQ(delegate->threads[i], std::this_thread::get_id()) << delegate->events[i];
    }
  }
};

TEST_F(VexaNaviManagerThreads, ANewManagerDrivesWithTheCarBridgeOnlyAndSettingsClamp) {
  Create();
  EXPECT_EQ(manager->naviType(), VexaNaviTypeDrive);
  EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
  EXPECT_TRUE(manager->drivingNavi());
  EXPECT_FALSE(manager->walkingNavi());
  EXPECT_FALSE(manager->naviRoute()) << "no route yet";

  struct Clamp {
    std::int32_t in, speed, word;
  };
  for (const Clamp& c : {Clamp{5, 10, 250}, Clamp{200, 120, 250}, Clamp{100, 100, 250}, Clamp{800, 120, 500},
                         Clamp{300, 120, 300}}) {
    manager->setEmulatorNaviSpeed(c.in);
    manager->setTimeForOneWord(c.in);
    EXPECT_EQ(manager->emulatorNaviSpeed(), c.speed) << c.in;
    EXPECT_EQ(manager->timeForOneWord(), c.word) << c.in;
  }
  // The screen setting waits for guidance.
  application.setIdleTimerDisabled(false);
  manager->setScreenAlwaysBright(false);
  manager->setScreenAlwaysBright(true);
  EXPECT_FALSE(application.isIdleTimerDisabled());
  // Drive-only read-outs while walking reach no bridge.
  ASSERT_TRUE(RequestWalk());
  EXPECT_FALSE(manager->getTrafficStatusesWithStartPosition(-5, -1));
  EXPECT_FALSE(manager->readTrafficInfoManualWithFrontDistance(100));
  EXPECT_FALSE(manager->recalculateDriveRouteWithDrivingStrategy(0));
  manager->setDetectedMode(0);
  EXPECT_EQ(manager->naviType(), VexaNaviTypeWalk);
  manager->setDetectedMode(2);
  EXPECT_EQ(manager->naviType(), VexaNaviTypeDrive);
  EXPECT_FALSE(manager->recalculateWalkRoute());
  // Background updates need the program's declaration; the refusal reaches
  // the caller.
  EXPECT_FALSE(manager->setAllowsBackgroundLocationUpdates(true));
  EXPECT_FALSE(manager->allowsBackgroundLocationUpdates());
  location.set_background_updates_declared(true);
  EXPECT_TRUE(manager->setAllowsBackgroundLocationUpdates(true));
  EXPECT_TRUE(manager->allowsBackgroundLocationUpdates());
}

// The camera and traffic radio switches as the car engine hears them: its
// calls in the engine's traffic log (the host made the log folder).
std::vector<std::string> CarSwitchCalls(const test_support::temp_dir& work) {
  std::vector<std::string> calls;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(work.path() / "kvtbtlog")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 12 && name.ends_with("_traffic.txt")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      for (const char* call : {"RAZ::OpenCamera", "RAZ::CloseCamera", "RAZ::OpenTrafficRadio", "RAZ::CloseTrafficRadio"}) {
        if (line.ends_with(call)) calls.push_back(call + 5);
      }
    }
  }
  return calls;
}

TEST_F(VexaNaviManagerThreads, CameraAndTrafficRadioSwitchesReachTheCarBridge) {
  std::filesystem::create_directories(work.path() / "kvtbtlog");
  Create();
  ASSERT_TRUE(manager->drivingNavi());
  // The car bridge starts with both on.
  const std::vector<std::string> start = CarSwitchCalls(work);
  EXPECT_EQ(start, (std::vector<std::string>{"OpenTrafficRadio", "OpenCamera"}));
  // The camera switch goes on a change only; the traffic radio switch on
  // every assignment.
  manager->setUpdateCameraInfo(true);
  manager->setUpdateCameraInfo(false);
  manager->setUpdateCameraInfo(false);
  manager->setUpdateCameraInfo(true);
  manager->setUpdateTrafficInfo(true);
  manager->setUpdateTrafficInfo(true);
  manager->setUpdateTrafficInfo(false);
  EXPECT_FALSE(manager->updateTrafficInfo());
  EXPECT_TRUE(manager->updateCameraInfo());
  std::vector<std::string> calls = CarSwitchCalls(work);
  ASSERT_GE(calls.size(), start.size());
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(start.size()));
  EXPECT_EQ(calls, (std::vector<std::string>{"CloseCamera", "OpenCamera", "OpenTrafficRadio", "OpenTrafficRadio",
                                             "CloseTrafficRadio"}));
}

TEST_F(VexaNaviManagerThreads, WithoutLocationServicesRequestsFromHereFailWithNoGpsPermission) {
  location.set_services_enabled(false);
  Create();
  EXPECT_TRUE(delegate->seen().empty()) << "the error at creation reaches no delegate";
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_FALSE(manager->calculateWalkRouteWithEndPoints(DriveEnd(false)));
  EXPECT_EQ(manager->naviType(), VexaNaviTypeDrive) << "the type is not touched";
  EXPECT_FALSE(manager->walkingNavi());
  EXPECT_EQ(delegate->count("error -2"), 2);
  EXPECT_EQ(delegate->errors.at(0).description, "No GPS Permission");
  EXPECT_EQ(server.hits(), 0);
  // Requests with start points need no location services.
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  // Location services on again; a denial stops them and says so.
  location.set_services_enabled(true);
  EXPECT_TRUE(manager->startGPS());
  location.fail(platform::location::kLocationErrorDenied);
  EXPECT_EQ(delegate->count("error -2"), 3);
}

// The delegate is held weakly: a host that hands over a temporary hears
// nothing, and the log says why, once for each delegate set.
TEST_F(VexaNaviManagerThreads, ADelegateGoneBeforeItsFirstEventIsLoggedOnce) {
  std::vector<std::string> lines;
  CreateLogging(lines);
  ASSERT_TRUE(manager);
  manager->setDelegate(std::make_shared<HostDelegate>());  // gone at once
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("setDelegate"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("weakly"), std::string::npos) << lines[0];
  // A delegate the host keeps hears the events, and nothing is logged.
  manager->setDelegate(delegate);
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(delegate->count("error -2"), 1);
  EXPECT_EQ(lines.size(), 1u);
  // No delegate at all is no fault; another temporary is told of again.
  manager->setDelegate(nullptr);
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(lines.size(), 1u);
  manager->setDelegate(std::make_shared<HostDelegate>());
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(lines.size(), 2u);
}

// The map view's rule: a plain pointer is not owned and stays until the
// host clears it; it is never reported gone, and a shared delegate set after
// it replaces it.
TEST_F(VexaNaviManagerThreads, APlainDelegateHearsEventsUntilTheHostClearsIt) {
  std::vector<std::string> lines;
  CreateLogging(lines);
  ASSERT_TRUE(manager);
  HostDelegate plain;
  manager->setDelegate(&plain);
  EXPECT_EQ(manager->delegate().get(), &plain);
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(plain.count("error -2"), 1);
  manager->setDelegate(delegate);
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(plain.count("error -2"), 1);
  EXPECT_EQ(delegate->count("error -2"), 1);
  manager->setDelegate(&plain);
  manager->setDelegate(nullptr);
  EXPECT_FALSE(manager->delegate());
  EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), {}, 0));
  EXPECT_EQ(plain.count("error -2"), 1);
  EXPECT_TRUE(lines.empty());
}

TEST_F(VexaNaviManagerThreads, SwitchingEnginesBackAndForthDuringARouteRequest) {
  Create();
  holdCar = true;
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(test_support::wait_until([&] { return server.holding() == 1; }));
  // A walk request while the drive request is out: the car bridge is left
  // and its request cancelled; the walk result comes.
  ASSERT_TRUE(RequestWalk());
  EXPECT_EQ(manager->naviType(), VexaNaviTypeWalk);
  const std::shared_ptr<VexaNaviWalk> walking = manager->walkingNavi();
  ASSERT_TRUE(walking);
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 2"); }));
  server.release();
  holdCar = false;
  const auto walkRoute = manager->naviRoute();
  ASSERT_TRUE(walkRoute);
  EXPECT_EQ(walkRoute->routeStrategy(), 0);
  EXPECT_FALSE(walkRoute->wayPoints());
  EXPECT_EQ(walkRoute->wayPointsIndexes(), std::vector<std::int64_t>{});
  // Back to driving, and to walking and driving again while requests run.
  // An engine refuses a request while its last one is out; the cancel
  // of a left bridge's requests runs on its networking thread, so a drive
  // request right after a switch back may wait for it to end.
  const auto requestDriveWhenIdle = [&] { return DrainUntil([&] { return RequestDrive(); }); };
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(requestDriveWhenIdle());
    ASSERT_TRUE(DrainUntil([&] { return RequestWalk(); }));
    ASSERT_TRUE(requestDriveWhenIdle());
    // A reply already on its way may still give the car engine its route.
    ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") >= round + 1; })) << round;
  }
  EXPECT_EQ(manager->walkingNavi(), walking) << "the walking bridge is made once";
  EXPECT_FALSE(delegate->has("failure"));
  const auto route = manager->naviRoute();
  ASSERT_TRUE(route);
  EXPECT_EQ(route->routeSegmentCount(), 2);
  EXPECT_EQ(route->routeTrafficLightCount(), 1);
  EXPECT_NEAR(route->routeLength(), 2000, 10);
  ASSERT_TRUE(route->routeStartPoint());
  EXPECT_NEAR(route->routeStartPoint()->longitude(), 116.3, 1e-5);
  EXPECT_LT(route->routeEndPoint()->longitude(), route->routeStartPoint()->longitude() + 0.02);
  EXPECT_GT(route->routeEndPoint()->latitude(), route->routeStartPoint()->latitude());
  EXPECT_EQ(route->routeBounds()->southWest()->latitude(), route->routeStartPoint()->latitude());
  EXPECT_EQ(manager->naviRoute(), route) << "read twice without an event: the same object";
  ExpectAllOnMainThread();
}

TEST_F(VexaNaviManagerThreads, EmulatedDriveFromStartToEndOnTheMainQueue) {
  Create(true);
  application.setIdleTimerDisabled(false);
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  const auto route = manager->naviRoute();
  manager->setEmulatorNaviSpeed(120);
  ASSERT_TRUE(manager->startEmulatorNavi());
  EXPECT_EQ(manager->naviMode(), VexaNaviModeEmulator);
  EXPECT_TRUE(application.isIdleTimerDisabled()) << "the screen stays on while guiding";
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("endEmulator"); }, 30s));
  EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
  EXPECT_FALSE(application.isIdleTimerDisabled()) << "restored at the end";
  const auto events = delegate->seen();
  EXPECT_EQ(delegate->count("start 2"), 1);
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("success 1"), at("start 2"));
  EXPECT_LT(at("start 2"), at("info"));
  EXPECT_LT(at("info"), at("endEmulator"));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("sound 1 ", 0) == 0; }));
  ExpectAllOnMainThread();
  std::lock_guard<std::mutex> lock(delegate->mutex);
  ASSERT_GT(delegate->infos.size(), 2u);
  EXPECT_EQ(delegate->infos.front().currentRoadName(), std::optional<std::string>("长安街"));
  EXPECT_EQ(delegate->infos.back().currentSegmentIndex(), 1);
  EXPECT_GT(delegate->infos.front().routeRemainDistance(), 1900);
  EXPECT_LT(delegate->infos.back().routeRemainDistance(), 100);
  EXPECT_EQ(manager->naviRoute(), route) << "guidance does not make the summary stale";
}

// The engine keeps longitudes east from 0 to 360 degrees; what the manager
// hands back (route, guide list, cameras, the car in guidance) is in the
// host's longitudes, west negative, as they were asked for. A route east of
// 0 degrees, also one just east of the meridian, stays as it was.
TEST_F(VexaNaviManagerThreads, RoutesWestAndEastOfTheMeridianComeBackInTheHostsLongitudes) {
  Create(true);
  // The route reply carries shape points to a few metres.
  constexpr double kNear = 5e-5;
  const struct {
    double lon, lat;
  } origins[] = {{-122.45, 37.77}, {116.3, 39.9}, {0.12, 51.5}};
  int drives = 0;
  for (const auto& o : origins) {
    SCOPED_TRACE(o.lon);
    const raz_test::RouteDecl decl =
        raz_test::RouteDecl{}
            .from(o.lon, o.lat)
            .segment(raz_test::SegmentDecl{}.action(raz::MainAction_TurnLeft).link(
                raz_test::LinkDecl{}.east(400).name(u"Haight St").road_class(4).camera(0, 40)))
            .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.north(300).name(u"Divisadero St").road_class(4)));
    raz_test::ReplyDecl reply;
    reply.route(decl);
    reply.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(reply);
    carReply.assign(bytes.begin(), bytes.end());
    // Where the route's shape points are, in the host's degrees.
    const auto built = raz_test::build_route(decl);
    const raz::CRouteSegment* first = built->GetSegment(0);
    const raz::CRouteSegment* second = built->GetSegment(1);
    const double startLon = o.lon, turnLon = raz::ToDegrees(first->shapePoints[first->pointCount - 1].x);
    const double turnLonHost = o.lon < 0 ? turnLon - 360 : turnLon;
    const double endLat = raz::ToDegrees(second->shapePoints[second->pointCount - 1].y);
    EXPECT_NEAR(turnLonHost - startLon, 400 / (111320 * std::cos(o.lat * M_PI / 180)), 2e-4);

    ASSERT_TRUE(manager->calculateDriveRouteWithStartPoints({VexaNaviPoint(o.lat, o.lon)},
                                                            {VexaNaviPoint(endLat, turnLonHost)}, {}, 0));
    ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") > drives; }));
    const auto route = manager->naviRoute();
    ASSERT_TRUE(route && route->routeCoordinates() && route->routeStartPoint());
    EXPECT_NEAR(route->routeStartPoint()->longitude(), o.lon, kNear);
    for (const VexaNaviPoint& p : *route->routeCoordinates()) {
      EXPECT_GE(p.longitude(), o.lon - kNear);
      EXPECT_LE(p.longitude(), turnLonHost + kNear);
    }
    const auto guides = manager->getNaviGuideList();
    ASSERT_TRUE(guides);
    ASSERT_EQ(guides->size(), 2u);
    ASSERT_TRUE((*guides)[0].coordinate());
    EXPECT_NEAR((*guides)[0].coordinate()->longitude(), turnLonHost, kNear);
    EXPECT_NEAR((*guides)[0].coordinate()->latitude(), o.lat, kNear);
    const auto camera = manager->drivingNavi()->getCameraAtIndex(0);
    ASSERT_TRUE(camera && camera->coordinate());
    EXPECT_NEAR(camera->coordinate()->longitude(), o.lon, kNear);
    EXPECT_NEAR(camera->coordinate()->latitude(), o.lat, kNear);

    // The car along the route in guidance.
    std::size_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(delegate->mutex);
      seen = delegate->infos.size();
    }
    manager->setEmulatorNaviSpeed(120);
    ASSERT_TRUE(manager->startEmulatorNavi());
    ASSERT_TRUE(DrainUntil([&] { return delegate->count("endEmulator") > drives; }, 30s));
    manager->stopNavi();
    ++drives;
    std::lock_guard<std::mutex> lock(delegate->mutex);
    ASSERT_GT(delegate->infos.size(), seen + 2);
    for (std::size_t i = seen; i < delegate->infos.size(); ++i) {
      const auto car = delegate->infos[i].carCoordinate();
      ASSERT_TRUE(car);
      EXPECT_GE(car->longitude(), o.lon - 1e-4);
      EXPECT_LE(car->longitude(), turnLonHost + 1e-4);
      EXPECT_GE(car->latitude(), o.lat - 1e-4);
      EXPECT_LE(car->latitude(), endLat + 1e-4);
    }
  }
}

TEST_F(VexaNaviManagerThreads, LocationFixesFedWhileGuidingReachBothBridgesAndComeBackMatched) {
  Create();
  // A walk first, so the walking bridge exists and hears the fixes too.
  ASSERT_TRUE(RequestWalk());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 2"); }));
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  // The fixes are made on the route line, which the engine reads as WGS-84
  // and shifts: the car may leave the route, and no new route is wanted.
  manager->setIsRecalculateRouteForYaw(false);
  ASSERT_TRUE(manager->startGPSNavi());
  EXPECT_EQ(manager->naviMode(), VexaNaviModeGPS);
  EXPECT_EQ(delegate->count("start 1"), 1);
  // Along the first segment at 36 km/h, one fix a second, each stamped a
  // second after the last; the heading comes from the compass.
  platform::location::heading heading;
  heading.true_heading = 90;
  location.deliver(heading);
  const auto start = std::chrono::system_clock::now();
  const VexaNaviPoint from = DriveEnd(true)[0];
  for (int i = 1; i <= 60 && delegate->count("location") < 5; ++i) {
    DeliverFix(from.latitude(), from.longitude() + i * 10.0 / 85000.0, start + std::chrono::seconds(i));
    const int before = delegate->count("location");
    DrainUntil([&] { return delegate->count("location") > before; }, 500ms);
  }
  ASSERT_GE(delegate->count("location"), 5);
  {
    std::lock_guard<std::mutex> lock(delegate->mutex);
    for (const VexaNaviLocation* l : delegate->locations) EXPECT_EQ(l, delegate->locations.front());
    EXPECT_NEAR(delegate->positions.back().latitude(), from.latitude(), 0.005);  // matched, datum-shifted
    EXPECT_GT(delegate->positions.back().longitude(), from.longitude());
    EXPECT_EQ(delegate->locations.front()->accuracy(), 5);
  }
  // Starting real guidance again announces nothing; simulation then real
  // guidance announces the change.
  EXPECT_TRUE(manager->startGPSNavi());
  EXPECT_EQ(delegate->count("start 1"), 1);
  manager->stopNavi();
  EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
  ExpectAllOnMainThread();
}

TEST_F(VexaNaviManagerThreads, EngineQuestionsAreAnsweredOnTheEngineThread) {
  Create();
  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  delegate->playing = true;
  int play = -1, match = -1;
  std::thread::id engineThread;
  std::thread engine([&] {
    engineThread = std::this_thread::get_id();
    play = frame->GetPlayState();
    match = frame->MatchRouteChanged(7);  // no such route: refused
  });
  engine.join();
  EXPECT_EQ(play, 1);
  EXPECT_EQ(match, 0);
  EXPECT_EQ(mainQueue.pending(), 0u) << "a refused change queues nothing";
  EXPECT_EQ(delegate->seen(), std::vector<std::string>{"playState"});
  EXPECT_EQ(delegate->threads.at(0), engineThread);
  manager->setDelegate(nullptr);
  EXPECT_EQ(frame->GetPlayState(), 0) << "no delegate: not playing";
}

TEST_F(VexaNaviManagerThreads, LeavingTheRouteSpeaksAndAsksForANewRouteUnlessTheHostSaidNo) {
  Create();
  ASSERT_TRUE(RequestWalk());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 2"); }));
  ASSERT_EQ(walkHits, 1);
  vudo::IFrameForVUDO* frame = manager->walkingNavi()->frame();
  std::thread([frame] { frame->OffRoute(); }).join();
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("yaw"); }));
  EXPECT_EQ(delegate->seen()[1], "sound 1 您已偏离路径，正在重新规划路径");
  EXPECT_EQ(delegate->seen()[2], "yaw");
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 2") == 2; })) << "the new route came";
  EXPECT_EQ(walkHits, 2);

  manager->setIsRecalculateRouteForYaw(false);
  std::thread([frame] { frame->OffRoute(); }).join();
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("yaw") == 2; }));
  mainQueue.drain();
  EXPECT_EQ(walkHits, 2);
}

TEST_F(VexaNaviManagerThreads, AFailedRequestDuringGuidanceEndsTheGuidance) {
  Create(true);
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  ASSERT_TRUE(manager->startEmulatorNavi());
  application.setIdleTimerDisabled(true);
  carStatus = 404;
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("failure"); }));
  EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
  EXPECT_FALSE(application.isIdleTimerDisabled());
  EXPECT_EQ(delegate->errors.back().description,
            "CalculateRouteError: " + std::to_string(delegate->errors.back().code) + "; Response Error: 404");
}

TEST_F(VexaNaviManagerThreads, ReleasingTheManagerWhileGuidanceRunsStopsEverything) {
  Create(true);
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  manager->setEmulatorNaviSpeed(10);
  ASSERT_TRUE(manager->startEmulatorNavi());
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("info") >= 3; }));
  // The emulator's thread asks the voice play state as it goes; the
  // manager goes while it runs.
  manager.reset();
  const std::size_t before = delegate->seen().size();
  mainQueue.drain();
  EXPECT_EQ(delegate->seen().size(), before) << "nothing reaches the host after the release";
  // Both engines went back to their factories: a new manager gets fresh ones.
  Create(false);
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == 2; }));
}

TEST_F(VexaNaviManagerThreads, EngineEventsUpdateTheAttachedViewsOnTheMainQueue) {
  // Two routes, so guidance can move from the first to the second.
  raz_test::ReplyDecl decl;
  decl.route(TwoSegmentRoute()).route(TwoSegmentRoute());
  decl.compressed = true;
  const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
  carReply.assign(bytes.begin(), bytes.end());
  Create();
  // The view reads its pictures from the source tree's bundle.
  VexaNaviResourceReader::Environment env;
  env.mainBundle = test_support::source_path("navi/resources");
  env.mainQueue = &mainQueue;
  VexaNaviResourceReader reader(env);
  navi::ui::SetResourceReader(&reader);
  // Its map reads the map bundle of the source tree, keeps its data in the
  // test's folder and goes to no network.
  const std::filesystem::path savedBundle = QVResources::sharedResources().bundlePath();
  QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
  QVResources::sharedResources().setCoreBasePath((work.path() / "map").string());
  platform::net::set_reachability_flags(0);
  struct PutBack {
    std::filesystem::path bundle;
    ~PutBack() {
      navi::ui::SetResourceReader(nullptr);
      QVResources::sharedResources().setBundlePath(bundle);
      QVResources::sharedResources().setCoreBasePath("");
      platform::net::set_reachability_flags(std::nullopt);
    }
  } putBack{savedBundle};
  auto view = VexaNaviView::initWithFrameAs<RecordingView>({0, 0, 375, 667});
  ASSERT_TRUE(view);
  view->calls.clear();  // what its own map's first region did
  manager->setInternalNaviView(view);
  manager->setInternalHUDView(view);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"mode 0", "type 1"}));
  view->calls.clear();
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 1"); }));
  // A new route fills the view: top panel, route line and ends, the turn
  // arrow into the second segment, no camera on this route, the traffic bar.
  for (const char* c : {"top", "route", "ends", "arrow", "hide cameras", "traffic route", "bar", "bar position",
                        "hud road 长安街", "hud icon", "hud remaining"}) {
    EXPECT_EQ(view->count(c), 1) << c;
  }
  ASSERT_TRUE(view->top);
  EXPECT_EQ(view->top->currentRoadName(), std::optional<std::string>("无名道路"));
  EXPECT_EQ(view->top->nextRoadName(), std::optional<std::string>("长安街"));
  EXPECT_EQ(view->percent, 0);
  view->calls.clear();

  // Two snapshots at the same camera and segment: the first after a route
  // result always updates the cameras and the arrow, the second does not.
  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  const char16_t road[] = u"长安街";
  tag_DGNaviInfo info;
  info.currentRoadName = road;
  info.currentRoadNameLength = 3;
  info.routeRemainDistance = 1500;
  info.currentSegmentIndex = 0;
  const unsigned char back[8] = {1, 2, 15, 15, 15, 15, 15, 15};
  const unsigned char select[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  std::thread([&] {
    frame->UpdateNaviInfo(info);
    frame->UpdateNaviInfo(info);
    frame->ShowLaneInfo(back, select);
    frame->HideLaneInfo();
  }).join();
  mainQueue.drain();
  EXPECT_EQ(view->count("info"), 2);
  EXPECT_EQ(view->count("hud info"), 2);
  EXPECT_EQ(view->count("hide cameras"), 1);
  EXPECT_EQ(view->count("arrow"), 1);
  EXPECT_EQ(view->count("lanes"), 1);
  EXPECT_EQ(view->count("hide lanes"), 1);
  EXPECT_EQ(view->lanes, (std::vector<std::string>{"1", "2", "f", "f", "f", "f", "f", "f"}));
  EXPECT_GT(view->percent, 0.2);
  EXPECT_LT(view->percent, 0.3);
  EXPECT_EQ(delegate->count("info"), 2);
  {
    std::lock_guard<std::mutex> lock(delegate->mutex);
    EXPECT_EQ(delegate->infos.back().currentRoadName(), std::optional<std::string>("长安街"));
  }

  // In guidance the engine follows the other route: answered on its
  // thread, the views are redrawn on the main queue.
  ASSERT_TRUE(manager->startGPSNavi());
  const auto ids = manager->drivingNavi()->getAllRouteID();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  int moved = -1;
  std::thread([&] { moved = frame->MatchRouteChanged(int(ids->back())); }).join();
  ASSERT_EQ(moved, 1);
  view->calls.clear();
  mainQueue.drain();
  // One main-queue task, between guidance updates of the new route.
  const auto at = std::find(view->calls.begin(), view->calls.end(), "route");
  ASSERT_LE(at + 6, view->calls.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 6),
            (std::vector<std::string>{"route", "ends", "hide arrow", "hide cross", "hide cameras", "hide lanes"}));

  // Arrival in real guidance clears the view; the host hears it.
  view->calls.clear();
  std::thread([frame] { frame->ArriveWay(0); }).join();
  mainQueue.drain();
  EXPECT_EQ(view->count("hide routes"), 1);
  EXPECT_EQ(view->count("mode 0"), 1);
  EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
  EXPECT_TRUE(delegate->has("arrived"));
  ExpectAllOnMainThread();
}


// The car engine plans through four way points: a drive request with more
// is refused whole, with an error that names the limit, and nothing is
// asked; up to the limit every way point goes to the route service.
TEST_F(VexaNaviManagerThreads, ADriveWithMoreWayPointsThanTheEngineTakesIsRefused) {
  Create();
  ASSERT_TRUE(RequestWalk());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success 2"); }));
  const VexaNaviPoint from = DriveEnd(true)[0];
  const auto wayPoints = [&](std::size_t n) {
    std::vector<VexaNaviPoint> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({from.latitude(), from.longitude() + 0.001 * double(i + 1)});
    return out;
  };
  struct Row {
    std::size_t wayPoints;
    bool accepted;
  } rows[] = {{0, true}, {1, true}, {VexaNaviManager::kMaxDriveWayPoints, true},
              {VexaNaviManager::kMaxDriveWayPoints + 1, false}, {50, false}};
  int successes = 0, refusals = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wayPoints);
    const int hits = server.hits();
    const std::int64_t type = manager->naviType();
    const bool asked = manager->calculateDriveRouteWithStartPoints(DriveEnd(true), DriveEnd(false),
                                                                    wayPoints(r.wayPoints), 0);
    EXPECT_EQ(asked, r.accepted);
    if (r.accepted) {
      ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == successes + 1; }));
      ++successes;
      ASSERT_TRUE(manager->naviRoute());
      EXPECT_EQ(manager->naviRoute()->wayPoints()->size(), r.wayPoints);
      continue;
    }
    // The form from the current position is refused the same way.
    EXPECT_FALSE(manager->calculateDriveRouteWithEndPoints(DriveEnd(false), wayPoints(r.wayPoints), 0));
    refusals += 2;
    mainQueue.drain();
    EXPECT_EQ(delegate->count("error -4"), refusals);
    EXPECT_EQ(delegate->errors.back().domain, navi::kVexaNaviErrorDomain);
    EXPECT_EQ(delegate->errors.back().description, "Too many way points: at most 4");
    EXPECT_EQ(server.hits(), hits) << "nothing asked";
    EXPECT_EQ(manager->naviType(), type) << "nothing changed";
    EXPECT_EQ(manager->naviRoute()->wayPoints()->size(), VexaNaviManager::kMaxDriveWayPoints)
        << "the last accepted request's way points stay";
  }
  // While walking, a refused drive leaves the walk as it is.
  ASSERT_TRUE(DrainUntil([&] { return RequestWalk(); }));
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 2") == 2; }));
  EXPECT_FALSE(manager->calculateDriveRouteWithStartPoints(DriveEnd(true), DriveEnd(false), wayPoints(5), 0));
  EXPECT_EQ(manager->naviType(), VexaNaviTypeWalk);
  EXPECT_EQ(delegate->count("error -4"), refusals + 1);
}

// The navigation pictures and the map bundle of the source tree for the
// real views of a test, the map's data in the test's folder and no network;
// all put back at the end.
struct ScreenResources {
  VexaNaviResourceReader reader;
  std::filesystem::path savedBundle = QVResources::sharedResources().bundlePath();
  static VexaNaviResourceReader::Environment Env(platform::dispatch::main_queue& queue) {
    VexaNaviResourceReader::Environment env;
    env.mainBundle = test_support::source_path("navi/resources");
    env.mainQueue = &queue;
    return env;
  }
  ScreenResources(platform::dispatch::main_queue& queue, const std::filesystem::path& work) : reader(Env(queue)) {
    navi::ui::SetResourceReader(&reader);
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((work / "map").string());
    platform::net::set_reachability_flags(0);
  }
  ~ScreenResources() {
    navi::ui::SetResourceReader(nullptr);
    QVResources::sharedResources().setBundlePath(savedBundle);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
  }
};

// A top-down 32-bit BMP of the vector junction manager's kind, one grey.
std::vector<unsigned char> GreyBmp(int width, int height) {
  std::vector<unsigned char> bmp(54 + std::size_t(width) * std::size_t(height) * 4, 0x61);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(6, 0);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(-height));
  bmp[26] = 1;
  bmp[27] = 0;
  bmp[28] = 32;
  bmp[29] = 0;
  put32(30, 0);
  put32(34, static_cast<std::uint32_t>(width * height * 4));
  for (std::size_t at = 38; at < 54; ++at) bmp[at] = 0;
  return bmp;
}

// A guidance record of the engine at `segment`, `metres` before its end.
tag_DGNaviInfo EngineRecord(int segment, int metres, const char16_t* next, int nextLength) {
  tag_DGNaviInfo info;
  info.nextRoadName = next;
  info.nextRoadNameLength = nextLength;
  info.segmentRemainDistance = metres;
  info.routeRemainDistance = metres + (segment == 0 ? 800 : 0);
  info.routeRemainTime = 30;
  info.currentSegmentIndex = segment;
  info.iconType = segment == 0 ? 3 : 15;
  return info;
}

// A new route after leaving the old one takes the old route's junction
// picture and lanes away: the engine starts its junction state afresh with
// the route and never withdraws them, and the new route's records (here at
// a segment the old junction's does not lie before) do not either.
TEST_F(VexaNaviManagerThreads, ARerouteTakesTheOldRoutesJunctionPictureAndLanesAway) {
  Create();
  ScreenResources resources(mainQueue, work.path());
  auto view = VexaNaviView::initWithFrame({0, 0, 375, 667});
  ASSERT_TRUE(view);
  manager->setInternalNaviView(view);
  ASSERT_TRUE(RequestDrive());
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == 1; }));
  ASSERT_TRUE(manager->startGPSNavi());
  // A fix at the start, so the engine knows where a new route starts from.
  DeliverFixAtTheStart();

  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  const std::vector<unsigned char> bmp = GreyBmp(400, 400);
  const unsigned char back[8] = {1, 3, 15, 15, 15, 15, 15, 15};
  const unsigned char select[8] = {15, 3, 15, 15, 15, 15, 15, 15};
  const char16_t destination[] = u"目的地";
  std::thread([&] {
    tag_DGNaviInfo before = EngineRecord(1, 200, destination, 3);
    frame->UpdateNaviInfo(before);
    frame->ShowCross(2, bmp.data(), nullptr, 400, 400);
    frame->ShowLaneInfo(back, select);
    frame->UpdateNaviInfo(before);
  }).join();
  mainQueue.drain();
  ASSERT_FALSE(view->crossImageView()->hidden());
  // The engine's vector junction, drawn square, keeps its shape.
  const platform::ui::rect picture = view->crossImageView()->crossImageView()->frame();
  EXPECT_EQ(picture.width(), picture.height());
  ASSERT_TRUE(view->laneInfoView());
  ASSERT_FALSE(view->laneInfoView()->hidden());

  // The driver misses the junction: the engine asks for a new route.
  std::thread([frame] { frame->OffRoute(1); }).join();
  ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == 2; })) << "the new route came";
  const char16_t road[] = u"长安街";
  std::thread([&] {
    for (const int metres : {1150, 1100, 1050}) {
      tag_DGNaviInfo record = EngineRecord(0, metres, road, 3);
      frame->UpdateNaviInfo(record);
    }
  }).join();
  mainQueue.drain();
  EXPECT_TRUE(view->crossImageView()->hidden()) << "the old junction picture";
  EXPECT_TRUE(view->laneInfoView()->hidden()) << "the old lanes";
  EXPECT_FALSE(view->trafficBarView()->hidden()) << "the traffic bar is back with the picture gone";
  const auto top = view->topIndicatorView()->curNaviInfo();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->nextRoadName(), std::optional<std::string>("长安街"));
}

// The end of a real drive leaves nothing of it: with a camera ahead at the
// end, neither the screen's badge nor the head-up display's speed limit,
// manoeuvre, road and remaining values stay. For either kind of badge.
TEST_F(VexaNaviManagerThreads, ArrivalInRealGuidanceClearsTheHeadUpDisplayAndTheBadges) {
  Create();
  ScreenResources resources(mainQueue, work.path());
  auto view = VexaNaviView::initWithFrame({0, 0, 375, 667});
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  ASSERT_TRUE(view && hud);
  manager->setInternalNaviView(view);
  manager->setInternalHUDView(hud);
  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  struct Camera {
    int type, limit;
  } cameras[] = {{0, 60}, {2, 0}};
  int drives = 0;
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(DrainUntil([&] { return RequestDrive(); }));
    ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == drives + 1; }));
    ++drives;
    ASSERT_TRUE(manager->startGPSNavi());
    const char16_t destination[] = u"目的地";
    tag_DGNaviInfo last = EngineRecord(1, 40, destination, 3);
    last.cameraDistance = 30;
    last.cameraType = c.type;
    last.cameraLimitSpeed = c.limit;
    std::thread([&] { frame->UpdateNaviInfo(last); }).join();
    mainQueue.drain();
    ASSERT_TRUE(c.type == 0 ? !view->speedView()->hidden() : !view->cameraView()->hidden());
    ASSERT_TRUE(hud->roadName());
    ASSERT_EQ(hud->showSpeed(), c.type == 0);

    std::thread([frame] { frame->ArriveWay(0); }).join();
    mainQueue.drain();
    ASSERT_TRUE(delegate->count("arrived") == drives);
    EXPECT_EQ(manager->naviMode(), VexaNaviModeNone);
    EXPECT_TRUE(view->speedView()->hidden());
    EXPECT_TRUE(view->cameraView()->hidden());
    EXPECT_FALSE(hud->showSpeed());
    EXPECT_FALSE(hud->roadName());
    EXPECT_FALSE(hud->turnIcon());
    EXPECT_FALSE(hud->turnDistanceText());
    EXPECT_FALSE(hud->remainDistanceText());
    EXPECT_FALSE(hud->remainTimeText());
  }
}
}  // namespace

namespace {

// A new route starts without the camera badges and the head-up display's
// speed limit of the drive before it: whether that drive was stopped by the
// host and a drive or a walk is planned next, or the driver left the route.
// Until the new route's first record nothing tells of a camera on it.
TEST_F(VexaNaviManagerThreads, ANewRouteStartsWithoutTheOldDrivesCameraBadges) {
  Create();
  ScreenResources resources(mainQueue, work.path());
  auto view = VexaNaviView::initWithFrame({0, 0, 375, 667});
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  ASSERT_TRUE(view && hud);
  manager->setInternalNaviView(view);
  manager->setInternalHUDView(hud);
  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  enum class Next { drive, walk, reroute };
  struct Row {
    Next next;
    int cameraType, limit;
  } rows[] = {{Next::drive, 0, 60}, {Next::drive, 2, 0}, {Next::walk, 0, 80}, {Next::walk, 3, 0},
              {Next::reroute, 0, 60}, {Next::reroute, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.next) << " camera " << r.cameraType);
    const int drives = delegate->count("success 1");
    ASSERT_TRUE(DrainUntil([&] { return RequestDrive(); }));
    ASSERT_TRUE(DrainUntil([&] { return delegate->count("success 1") == drives + 1; }));
    ASSERT_TRUE(manager->startGPSNavi());
    DeliverFixAtTheStart();
    const char16_t road[] = u"西单北大街";
    tag_DGNaviInfo record = EngineRecord(0, 300, road, 5);
    record.cameraDistance = 120;
    record.cameraType = r.cameraType;
    record.cameraLimitSpeed = r.limit;
    std::thread([&] { frame->UpdateNaviInfo(record); }).join();
    mainQueue.drain();
    ASSERT_TRUE(r.cameraType == 0 ? !view->speedView()->hidden() : !view->cameraView()->hidden());
    ASSERT_EQ(hud->showSpeed(), r.cameraType == 0);

    const int successes = delegate->count(r.next == Next::walk ? "success 2" : "success 1");
    if (r.next == Next::reroute) {
      std::thread([frame] { frame->OffRoute(1); }).join();
    } else {
      manager->stopNavi();
      ASSERT_TRUE(DrainUntil([&] { return r.next == Next::walk ? RequestWalk() : RequestDrive(); }));
    }
    ASSERT_TRUE(DrainUntil([&] {
      return delegate->count(r.next == Next::walk ? "success 2" : "success 1") == successes + 1;
    })) << "the new route came";
    EXPECT_TRUE(view->speedView()->hidden()) << "the old camera's speed badge";
    EXPECT_TRUE(view->cameraView()->hidden()) << "the old camera's badge";
    EXPECT_FALSE(hud->showSpeed()) << "the old camera's speed limit on the head-up display";
    EXPECT_TRUE(hud->roadName()) << "the new route's first manoeuvre is shown";
    manager->stopNavi();
    mainQueue.drain();
  }
}

}  // namespace
