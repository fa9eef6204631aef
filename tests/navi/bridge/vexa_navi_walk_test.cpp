/*
 * Tests the walking bridge at three levels: its pure conversions, single engine events sent
 * through its frame, and whole routes fetched over HTTP from a loopback service, then queried,
 * emulated or walked with fixes. The fixture gives the bridge a main queue of its own that runs
 * nothing until drained, so most callbacks reach the recording delegate on the test's thread,
 * while the play state is asked on the engine's. Tests that need a route request it and drain
 * until "success" before they query or start guidance. Several tests release the bridge with work
 * pending and count what still arrives.
 */
#include "navi/bridge/vexa_navi_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navi/bridge/vexa_navi.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/vudo/walk_reply_encoder.hpp"

namespace {

using namespace std::chrono_literals;

// The fixture's server answers this path alone, so a request built with another path gets the
// server's own 404 and shows up as a route failure.
constexpr const char* kWalkPath = "/ws/transfer/navigation/foot/";

TEST(VexaNaviWalkConversions, ServiceHostBecomesTheUrlPrefix) {
  EXPECT_EQ(VexaNaviWalk::ServiceURLPrefix("walk.example.net"), "https://walk.example.net/");
  EXPECT_EQ(VexaNaviWalk::ServiceURLPrefix("http://127.0.0.1:8080"), "http://127.0.0.1:8080/");
  EXPECT_EQ(VexaNaviWalk::ServiceURLPrefix("https://walk.example.net/"), "https://walk.example.net/");
  EXPECT_EQ(VexaNaviWalk::ServiceURLPrefix(""), "");
}

// Names come as a pointer with a length in UTF-16 units, and the length decides: five units give
// the whole current road name, while length 0 gives no name although the pointer is set.
TEST(VexaNaviWalkConversions, WalkingRecordsBecomeValues) {
  const char16_t cur[] = u"中关村大街", next[] = u"北四环";
  vudo::tag_WDGNaviInfo info;
  info.naviMode = 2;
  info.curRoadName = cur;
  info.curRoadNameLength = 5;
  info.nextRoadName = next;
  info.nextRoadNameLength = 0;
  info.restAreaType = 4;
  // A negative camera speed passes through unchanged; it is not turned into zero or an absent
  // value.
  info.cameraSpeed = -1;
  info.routeRemainDistance = 812;
  info.carLon = 116.31;
  info.carLat = 39.98;
  info.speedLimit = 5;
  info.curPointNumber = 3;
  const VexaNaviInfo value = navi::NaviInfoFrom(info);
  EXPECT_EQ(value.naviMode(), 2);
  EXPECT_EQ(value.currentRoadName(), std::optional<std::string>("中关村大街"));
  EXPECT_EQ(value.nextRoadName(), std::nullopt);
  EXPECT_EQ(value.restAreaType(), 4);
  EXPECT_EQ(value.cameraLimitSpeed(), -1);
  EXPECT_EQ(value.routeRemainDistance(), 812);
  ASSERT_TRUE(value.carCoordinate());
  EXPECT_EQ(value.carCoordinate()->latitude(), 39.98);
  EXPECT_EQ(value.carCoordinate()->longitude(), 116.31);
  EXPECT_EQ(value.limitedSpeed(), 5);
  EXPECT_EQ(value.currentPointNumber(), 3);

  // The second guide has a null name with length 0, which must give an absent name rather than an
  // empty string. The last two numbers are longitude, then latitude, the reverse of the order used
  // by locationWithLatitude.
  const vudo::tag_WNaviGuide guides[] = {{120, 90, 2, cur, 5, 116.3, 39.9}, {30, 20, 15, nullptr, 0, 116.4, 39.95}};
  const auto list = navi::GuidesFrom(guides, 2);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name(), std::optional<std::string>("中关村大街"));
  EXPECT_EQ((*list)[0].iconType(), 2);
  EXPECT_EQ((*list)[1].name(), std::nullopt);
  EXPECT_EQ((*list)[1].coordinate()->latitude(), 39.95);
  // A count of 0 gives no list at all, not an empty one, even with a valid array.
  EXPECT_EQ(navi::GuidesFrom(guides, 0), std::nullopt);
}

// The fraction is cut, not rounded, so 12.7 gives 12. A plain cast of 1e12 or of NaN to int is
// undefined in C++, so the first is held at the largest int and the second becomes -1, the same
// value a negative accuracy of -1 gives.
TEST(VexaNaviWalkConversions, AccuracyGoesAsWholeMetres) {
  EXPECT_EQ(navi::WholeMetres(12.7), 12);
  EXPECT_EQ(navi::WholeMetres(-1.0), -1);
  EXPECT_EQ(navi::WholeMetres(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(navi::WholeMetres(std::nan("")), -1);
}

// Keeps each callback as a word, with its values in separate lists. Callbacks come from the
// draining thread and from engine threads, so the lists are filled under the mutex.
struct WalkRecorder final : VexaNaviWalkingDelegate {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::vector<navi::Error> errors;
  std::vector<VexaNaviCarLocation> locations;
  std::vector<VexaNaviInfo> infos;
  bool playing = false;
  // Both lists grow under one lock, so threads[i] is the thread that delivered events[i]; the
  // thread checks below rely on that pairing.
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
    threads.push_back(std::this_thread::get_id());
  }
  // Returns a copy, so callers can search it without holding the lock. The mutex is not recursive:
  // calling this or has() while holding it would deadlock.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  bool has(const std::string& e) {
    const auto all = seen();
    return std::find(all.begin(), all.end(), e) != all.end();
  }
  // The value is stored before the word is added, so a test that has seen "failure" also finds the
  // error. The inner block ends the first lock before add() takes the same mutex again.
  void onCalculateRouteFailure(VexaNaviBridge&, const navi::Error& e) override {
    { std::lock_guard<std::mutex> lock(mutex); errors.push_back(e); }
    add("failure");
  }
  void onCalculateRouteSuccess(VexaNaviBridge&) override { add("success"); }
  void onOffRoute(VexaNaviBridge&, int status) override { add("offRoute " + std::to_string(status)); }
  void onArrivedDestination(VexaNaviBridge&) override { add("arrived"); }
  void onArrivedWayPoint(VexaNaviBridge&, int index) override { add("wayPoint " + std::to_string(index)); }
  void onCarLocationChangeToLocation(const VexaNaviCarLocation& l) override {
    { std::lock_guard<std::mutex> lock(mutex); locations.push_back(l); }
    add("location");
  }
  void onCarProjectionChangeToLocation(const VexaNaviCarLocation& l) override {
    { std::lock_guard<std::mutex> lock(mutex); locations.push_back(l); }
    add("projection");
  }
  void onVibratePhoneTipsWithStrength(VexaNaviBridge&, int strength, int time) override {
    add("vibrate " + std::to_string(strength) + " " + std::to_string(time));
  }
  void onGetNaviSoundString(VexaNaviBridge&, const std::string& text, int type) override {
    add("sound " + std::to_string(type) + " " + text);
  }
  // The caller needs the answer at once, so this one runs on the engine's thread and not through
  // the main queue.
  std::optional<bool> getSoundPlayState(VexaNaviBridge&) override {
    add("playState");
    return playing;
  }
  void onUpdateNaviInfo(VexaNaviBridge&, const VexaNaviInfo& info) override {
    { std::lock_guard<std::mutex> lock(mutex); infos.push_back(info); }
    add("info");
  }
  void onEndEmulatorNavi(VexaNaviBridge&) override { add("endEmulator"); }
  // The answer 3 differs from the 0 the engine is expected to get, so a bridge that did ask would
  // be noticed by value as well as by the recorded word.
  std::optional<int> getDialect(VexaNaviBridge&) override {
    add("dialect");
    return 3;
  }
};

// Members are destroyed in reverse order, so the server goes before the reply and bodies its
// handler uses, and the queue outlives the bridge that holds a pointer to it.
struct VexaNaviWalkThreads : ::testing::Test {
  // Read by the server's thread without a lock, so a test may replace it only while no request is
  // in flight.
  std::string reply;
  // While set, a request stays open in the handler until the server is released or 20 seconds
  // pass.
  std::atomic<bool> holdReplies{false};
  std::atomic<int> status{200};
  std::mutex bodiesMutex;
  std::vector<std::string> bodies;
  // The body is recorded before any hold, so a held request has already been logged. A status
  // other than 200 is sent without content.
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server& self) {
    s.Post(kWalkPath, [this, &self](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(bodiesMutex);
        bodies.push_back(req.body);
      }
      if (holdReplies) self.hold(20s);
      res.status = status;
      if (status == 200) res.set_content(reply, "application/octet-stream");
    });
  }};
  test_support::temp_dir work;
  // Callbacks posted here run on whichever thread calls drain(), in these tests the test's own.
  platform::dispatch::main_queue mainQueue;
  std::shared_ptr<WalkRecorder> delegate = std::make_shared<WalkRecorder>();
  std::shared_ptr<VexaNaviWalk> walk;

  // Built afresh for each bridge but with the same folder, queue and server, so a test can create
  // a second bridge under the same conditions or change one field first.
  VexaNaviWalkSettings Settings() {
    VexaNaviWalkSettings settings;
    settings.workPath = work.path();
    settings.userPassword = "testpwd";
    settings.mainQueue = &mainQueue;
    settings.walkingServiceHost = server.url("");
    return settings;
  }
  void SetUp() override {
    const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(3, 2, 2));
    reply.assign(bytes.begin(), bytes.end());
    walk = VexaNaviWalk::create(Settings());
    ASSERT_TRUE(walk);
    walk->setDelegate(delegate);
  }
  // Releasing the server first lets a held handler finish. Events still queued can hold the
  // bridge, so the last drain runs them while the queue and the delegate still exist.
  void TearDown() override {
    server.release();
    walk.reset();
    mainQueue.drain();
  }
  // Drains before each look at the condition, since without that no queued callback would run and
  // the wait would only time out. The condition runs on the calling thread, after the callbacks.
  template <class Pred>
  bool DrainUntil(Pred pred, std::chrono::milliseconds bound = 20s) {
    return test_support::wait_until([&] {
      mainQueue.drain();
      return pred();
    }, bound);
  }
  // True means only that the request was taken; the outcome comes later through the delegate. The
  // server sends the same reply whatever the points are, so the coordinates need not match the
  // route.
  bool RequestRoute() {
    return walk->calculateWalkRouteWithStartPoints({VexaNaviPoint::locationWithLatitude(39.9, 116.3)},
                                                   {VexaNaviPoint::locationWithLatitude(39.95, 116.4)});
  }
};

TEST_F(VexaNaviWalkThreads, RouteRequestOverHttpGivesSuccessOnTheMainQueue) {
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  EXPECT_EQ(server.hits(), 1);
  {
    std::lock_guard<std::mutex> lock(bodiesMutex);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("<?xml"), std::string::npos);
  }
  // The reply arrives on a networking thread, so equality here shows that the callback went
  // through the queue.
  EXPECT_EQ(delegate->threads.at(0), std::this_thread::get_id());
}

// The HTTP status appears only in the description; the error code is 2, not 404.
TEST_F(VexaNaviWalkThreads, AServiceErrorGivesTheFailureWithCodeTwo) {
  status = 404;
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("failure"); }));
  std::lock_guard<std::mutex> lock(delegate->mutex);
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code, 2);
  EXPECT_EQ(delegate->errors[0].description, "CalculateRouteError: 2; Response Error: 404");
}

// An empty list on either side is refused by the return value, with neither a request nor a
// fallback to another start or end.
TEST_F(VexaNaviWalkThreads, EmptyPointListsMakeNoRequest) {
  EXPECT_FALSE(walk->calculateWalkRouteWithEndPoints({}));
  EXPECT_FALSE(walk->calculateWalkRouteWithStartPoints({}, {VexaNaviPoint::locationWithLatitude(39.95, 116.4)}));
  EXPECT_FALSE(walk->calculateWalkRouteWithStartPoints({VexaNaviPoint::locationWithLatitude(39.9, 116.3)}, {}));
  mainQueue.drain();
  EXPECT_EQ(server.hits(), 0);
}

TEST_F(VexaNaviWalkThreads, SegmentActionsAreNeverAsked) {
  // -7 is a marker no answer is expected to use: finding it afterwards proves that the outputs
  // were left untouched, not set to zero.
  int mainAction = -7, assistAction = -7;
  EXPECT_EQ(walk->getSegNaviActionWithSegmentIndex(0, &mainAction, &assistAction), 0);
  EXPECT_EQ(mainAction, -7);
  EXPECT_EQ(assistAction, -7);
}

// One engine thread sends all the events, so their order is fixed and must survive the queue.
// ArriveWay(1) is a way point, while ArriveWay(0) means the destination; a request state of 9
// becomes a failure with code 9.
TEST_F(VexaNaviWalkThreads, EngineEventsBecomeValuesInTheirOrder) {
  vudo::IFrameForVUDO* frame = walk->frame();
  const char16_t text[] = u"向前走";
  std::thread engine([&] {
    vudo::tag_WCarLocation l;
    l.lon = 116.3;
    l.lat = 39.9;
    l.matchState = 2;
    frame->CarLocationChange(l);
    // The same record is reused and is gone before the queue is drained, yet the first location
    // must still read as matched. The bridge therefore has to take its values during the call.
    l.matchState = 0;
    frame->CarProjectionChange(l);
    frame->OffRoute();
    frame->PlayNaviSound(1, text, 3);
    frame->VibratePhoneTips(2, 300);
    frame->ArriveWay(1);
    frame->ArriveWay(0);
    frame->SetRouteRequestState(9);
  });
  engine.join();
  mainQueue.drain();
  EXPECT_EQ(delegate->seen(), (std::vector<std::string>{"location", "projection", "offRoute 0", "sound 1 向前走",
                                                        "vibrate 2 300", "wayPoint 1", "arrived", "failure"}));
  std::lock_guard<std::mutex> lock(delegate->mutex);
  EXPECT_TRUE(delegate->locations[0].isMatchNaviPath());
  EXPECT_FALSE(delegate->locations[1].isMatchNaviPath());
  EXPECT_EQ(delegate->errors[0].code, 9);
}

// The queue is not drained here, so an answer that went through it would never come. The recorder
// would answer 3 for the dialect; the engine gets 0 and no "dialect" is recorded.
TEST_F(VexaNaviWalkThreads, PlayStateIsAnsweredOnTheEngineThreadAndTheDialectIsNotAsked) {
  vudo::IFrameForVUDO* frame = walk->frame();
  delegate->playing = true;
  int play = -1, dialect = -1;
  std::thread::id engineThread;
  std::thread engine([&] {
    engineThread = std::this_thread::get_id();
    play = frame->GetPlayState();
    dialect = frame->GetDialect();
  });
  engine.join();
  EXPECT_EQ(play, 1);
  EXPECT_EQ(dialect, 0);
  EXPECT_EQ(delegate->seen(), std::vector<std::string>{"playState"});
  EXPECT_EQ(delegate->threads.at(0), engineThread);
}

TEST_F(VexaNaviWalkThreads, ReleasingTheBridgeWithARequestInFlightCallsNothingBack) {
  holdReplies = true;
  ASSERT_TRUE(RequestRoute());
  // Waits until the server really holds the request; otherwise the bridge could go before anything
  // was in flight.
  ASSERT_TRUE(test_support::wait_until([&] { return server.holding() == 1; }));
  walk->frame()->OffRoute();  // an event still on the main queue
  walk.reset();
  server.release();
  mainQueue.drain();
  // The event posted before the release holds the bridge and arrives; the
  // request in flight calls nothing back.
  ASSERT_EQ(delegate->seen().size(), 1u);
  // rfind from position 0 is a prefix test, so the status after the word does not matter here.
  EXPECT_EQ(delegate->seen()[0].rfind("offRoute", 0), 0u);
  mainQueue.drain();
  EXPECT_EQ(delegate->seen().size(), 1u);
  // A new bridge must be obtainable after a release that cut a request short.
  walk = VexaNaviWalk::create(Settings());
  ASSERT_TRUE(walk);
}

// The fixture's bridge goes first, so the refused one stands alone. A complete route afterwards
// shows that the failed creation left nothing behind that blocks the next bridge.
TEST_F(VexaNaviWalkThreads, ARefusedPasswordGivesNoBridgeAndReleasesTheEngine) {
  walk.reset();
  VexaNaviWalkSettings settings = Settings();
  settings.userPassword = std::string(200, 'p');  // longer than the engine keeps
  EXPECT_EQ(VexaNaviWalk::create(settings), nullptr);
  walk = VexaNaviWalk::create(Settings());
  ASSERT_TRUE(walk);
  walk->setDelegate(delegate);
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
}

TEST_F(VexaNaviWalkThreads, BothBridgesLiveSideBySideAndGoEachOnItsOwn) {
  std::shared_ptr<VexaNavi> car = VexaNavi::create(Settings());
  ASSERT_TRUE(car);
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  // Releasing the car bridge stops its networking only.
  car.reset();
  ASSERT_TRUE(RequestRoute());
  // Counts two events instead of looking for "success", which the first route has already recorded
  // and which would end the wait at once.
  ASSERT_TRUE(DrainUntil([&] { return delegate->seen().size() == 2; }));
  EXPECT_EQ(delegate->seen(), (std::vector<std::string>{"success", "success"}));
}

// Before a route, list queries give no value rather than an empty list. With a route, an index
// past the end gives -1 for a length, no value for names and shapes, and false for lights.
TEST_F(VexaNaviWalkThreads, QueriesAnswerTheRouteTheEngineReceived) {
  // Without a route the engine answers -1 to a selection.
  EXPECT_FALSE(walk->selectRouteWithRouteID(1));
  EXPECT_EQ(walk->getAllRouteID(), std::nullopt);
  EXPECT_EQ(walk->getNaviGuideList(), std::nullopt);
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  EXPECT_EQ(walk->getVersion(), "BASE_1.1.5_15-6-24");
  EXPECT_EQ(walk->getAllRouteID(), (std::optional<std::vector<std::int64_t>>{{1}}));
  EXPECT_TRUE(walk->selectRouteWithRouteID(1));
  // Three segments of two links of 8 m (the reply's second segment starts
  // 4 m into its first link).
  EXPECT_EQ(walk->getCurrentRouteLength(), 44);
  EXPECT_EQ(walk->getCurrentRouteTime(), 36);
  EXPECT_EQ(walk->getSegmentNumber(), 3);
  EXPECT_EQ(walk->getSegmentLengthWithSegmentIndex(0), 16);
  // Indexes start at 0, so with three segments 3 is the first one out of range.
  EXPECT_EQ(walk->getSegmentLengthWithSegmentIndex(3), -1);
  EXPECT_EQ(walk->getSegmentLinkNumberWithSegmentIndex(2), 2);
  EXPECT_EQ(walk->getSegmentTurnIconWithSegmentIndex(2), 3);
  const auto shape = walk->getSegmentCoordinateArrayWithSegmentIndex(0);
  ASSERT_TRUE(shape);
  // Each link has three points and the two links share the one where they meet: 3 + 3 - 1 = 5.
  ASSERT_EQ(shape->size(), 5u);
  EXPECT_NEAR((*shape)[0].latitude(), 39.9, 1e-6);
  EXPECT_NEAR((*shape)[0].longitude(), 116.3, 1e-6);
  EXPECT_EQ(walk->getSegmentCoordinateArrayWithSegmentIndex(3), std::nullopt);
  EXPECT_EQ(walk->getLinkRoadNameWithSegmentIndex(1, 0), std::optional<std::string>("中关村大街"));
  EXPECT_EQ(walk->getLinkRoadNameWithSegmentIndex(1, 2), std::nullopt);
  EXPECT_EQ(walk->getLinkLengthWithSegmentIndex(0, 1), 8);
  EXPECT_EQ(walk->getLinkFormWayWithSegmentIndex(0, 0), 2);
  EXPECT_EQ(walk->getLinkRoadClassWithSegmentIndex(2, 0), 2);
  ASSERT_TRUE(walk->getLinkCoordinateArrayWithSegmentIndex(0, 0));
  EXPECT_EQ(walk->getLinkCoordinateArrayWithSegmentIndex(0, 0)->size(), 3u);
  EXPECT_EQ(walk->getLinkIOFlagWithSegmentIndex(0, 0), 1);
  // A light at the link itself; none at the next one, which the engine
  // answers 2 for (a light reached across a form-of-way-2 link).
  EXPECT_TRUE(walk->getLinkIsHadTrafficLightsWithSegmentIndex(0, 0));
  EXPECT_FALSE(walk->getLinkIsHadTrafficLightsWithSegmentIndex(0, 1));
  EXPECT_FALSE(walk->getLinkIsHadTrafficLightsWithSegmentIndex(0, 9));
  // Both lists must agree on this route, so they go through the same checks.
  for (const auto& list : {walk->getNaviGuideList(), walk->GetNaviGuideSplitList()}) {
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name(), std::optional<std::string>("知春路"));
    EXPECT_EQ((*list)[0].length(), 16);
    EXPECT_EQ((*list)[0].time(), 12);
    EXPECT_EQ((*list)[0].iconType(), 17);
    EXPECT_EQ((*list)[2].iconType(), 3);
    ASSERT_TRUE((*list)[2].coordinate());
    EXPECT_NEAR((*list)[2].coordinate()->latitude(), 39.9002, 1e-4);
    EXPECT_NEAR((*list)[2].coordinate()->longitude(), 116.3005, 1e-4);
  }
  // The statistics exist as soon as there is a route, with a distance of zero, before any guidance
  // has started.
  const auto statistics = walk->getNaviStaticInfo();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->drivenDisance(), 0) << "nothing walked yet";
  EXPECT_EQ(walk->getStartDirection(), 0);
  EXPECT_FALSE(walk->getConfirmReroute()) << "no guidance running";
}

TEST_F(VexaNaviWalkThreads, EmulatedWalkReportsGuidanceAndItsEndInOrder) {
  // About 145 m: at the emulator's top speed a few steps of a second.
  const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(3, 2, 5, 0, 5));
  reply.assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  walk->setEmulatorNaviSpeed(200);
  ASSERT_TRUE(walk->startEmulatorNavi());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("endEmulator"); }, 30s));
  const auto events = delegate->seen();
  // One comparison checks both directions: every event but "playState" must come on this thread,
  // and "playState" must not.
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(delegate->threads[i] == std::this_thread::get_id(), events[i] != "playState") << events[i];
  // Gives the first position of a word, or events.size() if it never came. A missing "info" or
  // turn sentence therefore fails the comparison in which it stands on the left.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  const std::string turn = "sound 1 前方九十五米左转，然后通过人行横道";
  EXPECT_LT(at("success"), at("info"));
  EXPECT_LT(at("info"), at(turn));
  EXPECT_LT(at(turn), at("endEmulator"));
  EXPECT_EQ(events.back(), "endEmulator");
  std::lock_guard<std::mutex> lock(delegate->mutex);
  const std::vector<VexaNaviInfo>& infos = delegate->infos;
  // The start record (the first segment is indoors) comes from the
  // command's thread and may land after the emulator's first step; the
  // steps come from the emulator's thread in order. Stopping the emulator
  // at the end puts guidance back at the start, which is reported last.
  const auto atStart = [](const VexaNaviInfo& i) {
    // 1e-6 of a degree is about 0.1 m, so only records at the very start of the route match.
    return i.carCoordinate() && std::abs(i.carCoordinate()->latitude() - 39.9) < 1e-6 &&
           std::abs(i.carCoordinate()->longitude() - 116.3) < 1e-6;
  };
  ASSERT_TRUE(atStart(infos.back()));
  EXPECT_EQ(infos.back().currentRoadName(), std::optional<std::string>("室内道路"));
  EXPECT_EQ(infos.back().naviMode(), 2);
  // Records at the start are left out: they carry the start's distance and can land between steps
  // or at the end, which would break the order checked below.
  std::vector<int> remaining;
  for (const VexaNaviInfo& i : infos)
    if (!atStart(i)) remaining.push_back(i.routeRemainDistance());
  ASSERT_FALSE(remaining.empty());
  // Sorted when read backwards means never growing when read forwards; equal neighbours pass, so
  // 90, 60, 60, 15 would be accepted.
  EXPECT_TRUE(std::is_sorted(remaining.rbegin(), remaining.rend())) << ::testing::PrintToString(remaining);
  EXPECT_LT(remaining.back(), 20);
}

// Walks the first points of the route as real fixes, one second apart by their timestamps, without
// waiting that long between them.
TEST_F(VexaNaviWalkThreads, FixesReachTheEngineAndComeBackAsPositions) {
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  const auto shape = walk->getSegmentCoordinateArrayWithSegmentIndex(0);
  ASSERT_TRUE(shape && shape->size() >= 3);
  ASSERT_TRUE(walk->startGPSNavi());
  const auto start = std::chrono::system_clock::now();
  VexaNaviGPSInfo info(start);
  for (std::size_t i = 0; i < 3; ++i) {
    const VexaNaviPoint& p = (*shape)[i];
    const VexaNaviPoint& q = (*shape)[i + 1];
    platform::location::fix fix;
    fix.position = {p.latitude(), p.longitude()};
    fix.horizontal_accuracy = 12.7;
    fix.speed = 1.4;
    // atan2(east, north) gives the angle clockwise from north, so due east is 90. A degree of
    // longitude is shorter than one of latitude, by cos(39.9°), about 0.77, and without that
    // factor the course would lean towards east or west.
    fix.course = std::atan2((q.longitude() - p.longitude()) * std::cos(p.latitude() * M_PI / 180),
                            q.latitude() - p.latitude()) * 180 / M_PI;
    fix.timestamp = start + std::chrono::seconds(i + 1);
    info.setLocation(fix);
    walk->setGPSInfoWithLocation(info);
    // Each fix is handled before the next, so none is overwritten.
    ASSERT_TRUE(DrainUntil([&] {
      // Fix number i needs at least i + 1 positions in the list, so the first waits for one and
      // the third for three.
      std::lock_guard<std::mutex> lock(delegate->mutex);
      return delegate->locations.size() > i;
    }));
  }
  walk->stopNavi();
  std::lock_guard<std::mutex> lock(delegate->mutex);
  // 0.01 of a degree is about 1.1 km in latitude and 0.85 km in longitude here: wide enough for
  // the shift between datums, narrow enough to catch swapped coordinates.
  for (const VexaNaviCarLocation& l : delegate->locations) {
    ASSERT_TRUE(l.coordinate());
    // The fix moved into the map's datum, a few hundred metres off.
    EXPECT_NEAR(l.coordinate()->latitude(), 39.9, 0.01);
    EXPECT_NEAR(l.coordinate()->longitude(), 116.3, 0.01);
  }
}

// Uses a longer walk than the emulated test above, so that the emulator is still stepping when the
// bridge is released.
TEST_F(VexaNaviWalkThreads, ReleasingTheBridgeDuringAnEmulatedWalkCallsNothingBack) {
  const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(3, 4, 10, 0, 5));
  reply.assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  walk->setEmulatorNaviSpeed(200);
  ASSERT_TRUE(walk->startEmulatorNavi());
  // The start record comes from this thread; the next ones from the
  // emulator's, which goes on stepping while the bridge goes.
  ASSERT_TRUE(DrainUntil([&] {
    std::lock_guard<std::mutex> lock(delegate->mutex);
    return delegate->infos.size() >= 2;
  }));
  walk.reset();
  // What the emulator posted before the release arrives; nothing after it.
  mainQueue.drain();
  // Taken after the first drain, so it includes what was posted before the release; the second
  // drain must add nothing to it.
  const std::size_t released = delegate->seen().size();
  mainQueue.drain();
  EXPECT_EQ(delegate->seen().size(), released);
  // An end here would mean that the walk had finished before the release, or that the stop was
  // reported to a delegate whose bridge had gone.
  EXPECT_FALSE(delegate->has("endEmulator"));
}

}  // namespace
