/*
 * Checks the callback object through which the engine reaches a bridge. VexaNaviSetupCallback
 * fills its slots and ties them to a handler, and VexaNaviCleanupCallback empties them again.
 * Calls made before setup or after cleanup must do nothing and answer 0. The last test runs
 * cleanup against busy threads, because the handler may be destroyed once cleanup has returned and
 * no call may still be on its way to it.
 */
#include "navi/bridge/vexa_navi_frame_for_raz.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "navi/bridge/vexa_navi_frame_for_raz_handler.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

// A bridge that records what reaches it.
struct RecordingBridge : VexaNaviFrameForRAZHandler {
  // Counts the calls to the operations overridden below. Operations that are not overridden run
  // the handler's defaults and leave the count alone.
  std::atomic<int> calls{0};
  tag_CarLocation location;
  std::string url, head, body;
  int model = 0, connectId = 0, type = -1;
  int wayId = -1;

  void FrameForRAZ_RequestHTTPWithModuleID(int m, int c, int t, const char* u, const char* h, const char* d,
                                           int n) override {
    ++calls;
    // The body is taken by its length rather than up to a zero. A null head is stored as an empty
    // string, since a std::string cannot be built from null.
    model = m, connectId = c, type = t, url = u, head = h ? h : "", body.assign(d, static_cast<std::size_t>(n));
  }
  void FrameForRAZ_CarLocationChange(tag_CarLocation l) override {
    ++calls;
    location = l;
  }
  void FrameForRAZ_ArriveWayID(int id) override {
    ++calls;
    wayId = id;
  }
  int FrameForRAZ_GetPlayState() override {
    ++calls;
    return 1;
  }
  int FrameForRAZ_MatchRouteChangedToRouteID(int) override {
    ++calls;
    return 1;
  }
  void FrameForRAZ_HideCross() override { ++calls; }
};

// Calls every operation once with harmless arguments; answers the sum of the
// two answering slots.
int CallAll(IFrameForRAZ& f) {
  tag_DGNaviInfo info{};
  TrafficFacilityInfo* facility = nullptr;
  const unsigned char lanes[8] = {};
  const char16_t text[] = u"前方";
  f.RequestHTTP(1, 2, 0, "http://127.0.0.1/", "a:b", "xy", 2);
  f.UpdateNaviInfo(info);
  f.ShowCross(1, lanes, lanes, 8, 8);
  f.HideCross();
  f.ShowLaneInfo(lanes, lanes);
  f.HideLaneInfo();
  f.PlayNaviSound(1, text, 2, 0);
  f.EndEmulatorNavi();
  f.ArriveWay(2);
  f.OffRoute(1);
  f.RerouteForTMC(1, 60, 1);
  f.RouteDestroy();
  f.CarLocationChange(tag_CarLocation{});
  f.SetRouteRequestState(1);
  f.TMCUpdate(8, 30, 0);
  f.ShowTrafficPanel(lanes, 8);
  f.HideTrafficPanel();
  // Each answering slot gives 1 with the recording bridge and 0 when empty, so the sum is 2 after
  // setup and 0 otherwise.
  int answers = f.GetPlayState();
  f.LockScreenNaviTips(text, 2, 3, 100);
  f.NotifyMessage(1, 0, 0, text);
  answers += f.MatchRouteChanged(3);
  if (facility) f.UpdateTrafficFacility(*facility);
  f.UpdateServiceFacility(nullptr, 0);
  f.UpdateCameraInfo(0, nullptr);
  f.UpdateTrack(0, nullptr);
  return answers;
}

TEST(VexaNaviFrameForRAZ, EmptyBeforeSetupAndAfterCleanup) {
  VexaNaviFrameForRAZ frame;
  RecordingBridge bridge;
  // With no slot filled the calls must still return normally, and 0 stands in for the missing
  // answers.
  EXPECT_EQ(CallAll(frame), 0);
  EXPECT_EQ(bridge.calls, 0);

  VexaNaviSetupCallback(&frame, &bridge);
  EXPECT_EQ(CallAll(frame), 2);
  EXPECT_EQ(bridge.calls, 6);  // the six the bridge overrides

  VexaNaviCleanupCallback(&frame);
  // The count restarts at zero, so any call that slips through after cleanup shows.
  bridge.calls = 0;
  EXPECT_EQ(CallAll(frame), 0);
  EXPECT_EQ(bridge.calls, 0);
}

TEST(VexaNaviFrameForRAZ, ArgumentsArriveUnchanged) {
  VexaNaviFrameForRAZ frame;
  RecordingBridge bridge;
  VexaNaviSetupCallback(&frame, &bridge);
  tag_CarLocation l;
  // The five values differ from one another, so two swapped fields would be noticed.
  l.longitude = 116.397475;
  l.latitude = 39.908723;
  l.direction = 271;
  l.speed = 48;
  l.matchStatus = 2;
  frame.CarLocationChange(l);
  EXPECT_EQ(bridge.location.longitude, 116.397475);
  EXPECT_EQ(bridge.location.latitude, 39.908723);
  EXPECT_EQ(bridge.location.direction, 271);
  EXPECT_EQ(bridge.location.speed, 48);
  EXPECT_EQ(bridge.location.matchStatus, 2);

  // Six different arguments, with a length of 4 that matches the body, show that none is swapped
  // or cut on the way.
  frame.RequestHTTP(6, 41, 1, "http://host/p", "k:v", "body", 4);
  EXPECT_EQ(bridge.model, 6);
  EXPECT_EQ(bridge.connectId, 41);
  EXPECT_EQ(bridge.type, 1);
  EXPECT_EQ(bridge.url, "http://host/p");
  EXPECT_EQ(bridge.head, "k:v");
  EXPECT_EQ(bridge.body, "body");
}

TEST(VexaNaviFrameForRAZ, SlotWithoutContextDoesNothing) {
  VexaNaviFrameForRAZ frame;
  // Fills one slot directly, without the setup that also supplies the bridge. The slot's function
  // then has no handler to call and must answer 0 rather than follow a null pointer.
  frame.setFrameForRAZForGetPlayState(&C_VexaNaviGetPlayState);
  EXPECT_EQ(frame.GetPlayState(), 0);
}

// A bridge that only counts, from any number of engine threads.
struct CountingBridge : VexaNaviFrameForRAZHandler {
  std::atomic<int> calls{0};
  void FrameForRAZ_ArriveWayID(int) override { ++calls; }
  void FrameForRAZ_HideCross() override { ++calls; }
  // The comma counts the call first and then answers 1, whatever the count has reached.
  int FrameForRAZ_GetPlayState() override { return ++calls, 1; }
};

TEST(VexaNaviFrameForRAZThreads, NoCallReachesTheBridgeAfterCleanupReturns) {
  VexaNaviFrameForRAZ frame;
  CountingBridge bridge;
  VexaNaviSetupCallback(&frame, &bridge);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> engineThreads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop changes t while the threads run.
    // Odd threads call ArriveWay, even ones HideCross, and all of them GetPlayState, so void and
    // answering slots are both in use.
    engineThreads.emplace_back([&, t] {
      while (!stop) {
        if (t % 2) {
          frame.ArriveWay(t);
        } else {
          frame.HideCross();
        }
        frame.GetPlayState();
        ++rounds;
      }
    });
  }
  // Cleanup should meet threads that are already busy, so it waits until they have made more than
  // 200 rounds.
  ASSERT_TRUE(test_support::wait_until([&] { return rounds > 200; }));
  VexaNaviCleanupCallback(&frame);
  // Every call that had read the slots has left; the engine threads go on
  // calling the emptied object.
  const int atCleanup = bridge.calls.load();
  const int roundsAtCleanup = rounds.load();
  // Gives a late call the chance to show up: the threads go through more than 200 further rounds
  // on the emptied object before the count is compared.
  ASSERT_TRUE(test_support::wait_until([&] { return rounds > roundsAtCleanup + 200; }));
  stop = true;
  // All threads have finished before the final read, so no call can still change the count.
  for (auto& t : engineThreads) t.join();
  EXPECT_EQ(bridge.calls.load(), atCleanup);
}

}  // namespace
