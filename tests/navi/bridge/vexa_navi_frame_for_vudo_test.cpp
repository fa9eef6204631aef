/*
 * Checks that engine callbacks made through the vudo interface reach the registered handler, and
 * that they go nowhere before setup or after cleanup, when both answers are 0. CallAllWalk drives
 * the operations in a fixed order, and a recording handler turns them into texts, so one vector
 * comparison covers both order and arguments. The threaded test keeps three threads calling while
 * the main thread cleans up, then watches that an atomic call count stays still.
 */
#include "navi/bridge/vexa_navi_frame_for_vudo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/common/wait_until.hpp"

namespace {

// Records each handler call as a short text.
struct RecordingWalkBridge : VexaNaviFrameForVUDOHandler {
  std::vector<std::string> calls;
  void FrameForVUDO_RequestHTTPWithModuleID(int module, int connect, int type, const char* url, const char* head,
                                            const uint8_t* data, int length) override {
    // A null head is recorded as "-", because appending a null const char* to a std::string is
    // undefined. The body is copied by its length, since the bytes carry no terminator: {'x', 'y'}
    // with length 2 becomes "xy".
    calls.push_back("http " + std::to_string(module) + " " + std::to_string(connect) + " " + std::to_string(type) +
                    " " + url + " " + (head ? head : "-") + " " + std::string(reinterpret_cast<const char*>(data),
                                                                              std::size_t(length)));
  }
  void FrameForVUDO_UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) override {
    calls.push_back("info " + std::to_string(info.routeRemainDistance));
  }
  void FrameForVUDO_PlayNaviSoundWithSoundType(int type, const char16_t*, int length) override {
    calls.push_back("sound " + std::to_string(type) + " " + std::to_string(length));
  }
  void FrameForVUDO_EndEmulatorNavi() override { calls.push_back("end"); }
  void FrameForVUDO_ArriveWayID(int id) override { calls.push_back("arrive " + std::to_string(id)); }
  void FrameForVUDO_OffRoute() override { calls.push_back("off"); }
  void FrameForVUDO_RouteDestory() override { calls.push_back("destroy"); }
  void FrameForVUDO_CarLocationChange(vudo::tag_WCarLocation l) override {
    calls.push_back("location " + std::to_string(l.direction) + " " + std::to_string(l.speed) + " " +
                    std::to_string(l.matchState) + " " + std::to_string(l.lon));
  }
  void FrameForVUDO_CarProjectionChange(vudo::tag_WCarLocation l) override {
    calls.push_back("projection " + std::to_string(l.matchState));
  }
  void FrameForVUDO_SetRouteRequestState(int state) override { calls.push_back("state " + std::to_string(state)); }
  // The comma expression records the call and then yields 1, which differs from the 0 that a frame
  // without a handler answers.
  int FrameForVUDO_GetPlayState() override { return calls.push_back("play"), 1; }
  void FrameForVUDO_LockScreenNaviTipsWithSoundStr(const char16_t*, int length, int icon, int remain) override {
    calls.push_back("tips " + std::to_string(length) + " " + std::to_string(icon) + " " + std::to_string(remain));
  }
  void FrameForVUDO_VibratePhoneTipsWithStrength(int strength, int time) override {
    calls.push_back("vibrate " + std::to_string(strength) + " " + std::to_string(time));
  }
  int FrameForVUDO_GetDialect() override { return calls.push_back("dialect"), 5; }
};

// Calls every operation once.
std::pair<int, int> CallAllWalk(vudo::IFrameForVUDO& frame) {
  const uint8_t body[] = {'x', 'y'};
  frame.RequestHTTP(1, 7, 0, "ws/path", nullptr, body, 2);
  vudo::tag_WDGNaviInfo info;
  info.routeRemainDistance = 250;
  frame.UpdateNaviInfo(info);
  frame.PlayNaviSound(2, u"左转", 2);
  frame.EndEmulatorNavi();
  frame.ArriveWay(3);
  frame.OffRoute();
  frame.RouteDestroy();
  vudo::tag_WCarLocation l;
  // std::to_string prints six decimals, so this value is recorded as 116.500000.
  l.lon = 116.5;
  l.direction = 90;
  l.speed = 4;
  l.matchState = 3;
  frame.CarLocationChange(l);
  frame.CarProjectionChange(l);
  frame.SetRouteRequestState(1);
  // Read into a local here so that "play" is recorded between "state 1" and "tips"; GetDialect
  // waits for the return line and is recorded last.
  const int play = frame.GetPlayState();
  frame.LockScreenNaviTips(u"前", 1, 6, 40);
  frame.VibratePhoneTips(2, 500);
  return {play, frame.GetDialect()};
}

TEST(VexaNaviFrameForVUDO, EmptyBeforeSetupAndAfterCleanup) {
  VexaNaviFrameForVUDO frame;
  RecordingWalkBridge bridge;
  EXPECT_EQ(CallAllWalk(frame), std::make_pair(0, 0));
  VexaNaviSetupCallback(&frame, &bridge);
  VexaNaviCleanupCallback(&frame);
  EXPECT_EQ(CallAllWalk(frame), std::make_pair(0, 0));
  // No call was made between setup and cleanup, so an empty record shows that cleanup detached the
  // handler.
  EXPECT_TRUE(bridge.calls.empty());
  VexaNaviSetupCallback(nullptr, &bridge);
  VexaNaviCleanupCallback(static_cast<VexaNaviFrameForVUDO*>(nullptr));
}

TEST(VexaNaviFrameForVUDO, EveryOperationReachesItsMethodWithItsArguments) {
  VexaNaviFrameForVUDO frame;
  RecordingWalkBridge bridge;
  VexaNaviSetupCallback(&frame, &bridge);
  EXPECT_EQ(CallAllWalk(frame), std::make_pair(1, 5));
  EXPECT_EQ(bridge.calls, (std::vector<std::string>{"http 1 7 0 ws/path - xy", "info 250", "sound 2 2", "end",
                                                    "arrive 3", "off", "destroy", "location 90 4 3 116.500000",
                                                    "projection 3", "state 1", "play", "tips 1 6 40", "vibrate 2 500",
                                                    "dialect"}));
}

struct CountingWalkBridge : VexaNaviFrameForVUDOHandler {
  std::atomic<int> calls{0};
  void FrameForVUDO_OffRoute() override { ++calls; }
  int FrameForVUDO_GetPlayState() override { return ++calls, 1; }
};

TEST(VexaNaviFrameForVUDOThreads, NoCallReachesTheBridgeAfterCleanupReturns) {
  VexaNaviFrameForVUDO frame;
  CountingWalkBridge bridge;
  VexaNaviSetupCallback(&frame, &bridge);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> engineThreads;
  for (int t = 0; t < 3; ++t) {
    engineThreads.emplace_back([&] {
      while (!stop) {
        frame.OffRoute();
        frame.GetPlayState();
        ++rounds;
      }
    });
  }
  // Waiting for more than 200 rounds makes sure the threads are already calling into the bridge
  // when cleanup starts, so the two overlap.
  ASSERT_TRUE(test_support::wait_until([&] { return rounds > 200; }));
  VexaNaviCleanupCallback(&frame);
  // Read straight after cleanup returned: if a call could still be inside the handler now, the
  // count would rise later and the last check would fail.
  const int atCleanup = bridge.calls.load();
  const int roundsAtCleanup = rounds.load();
  // The threads keep calling the frame for over 200 further rounds, which would raise the count if
  // the handler were still reachable.
  ASSERT_TRUE(test_support::wait_until([&] { return rounds > roundsAtCleanup + 200; }));
  stop = true;
  for (auto& t : engineThreads) t.join();
  EXPECT_EQ(bridge.calls.load(), atCleanup);
}

}  // namespace
