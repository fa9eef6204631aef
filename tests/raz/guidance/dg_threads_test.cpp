// Guidance on its own threads: the GPS thread steps on a handed-off
// position, the emulator thread ticks on the engine clock, and destruction
// returns while both threads wait.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "raz/baselib/clock.hpp"
#include "raz/guidance/dg.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace dg_test;
using test_support::wait_until;

TEST(DGThreads, GPSThreadStepsOnAHandedOffPositionAtOnce) {
  RecordingDGFrame frame;
  auto route = Build(EastRoute({500, 500}, {0}));
  {
    CDG dg;
    frame.WatchMutexOf(&dg);
    char path[] = "/nonexistent";
    ASSERT_EQ(dg.Init(&frame, path), 1);
    EXPECT_EQ(dg.Init(&frame, path), 1);  // a second Init starts nothing
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    ASSERT_EQ(dg.StartGPSNavi(), 1);
    dg.VPLocationChange(OnRoute(*route, 0, 470));
    EXPECT_TRUE(wait_until([&] { return frame.Count("ArriveWay") == 1; }));
    dg.VPLocationChange(OnRoute(*route, 1, 100));
    EXPECT_TRUE(wait_until([&] { return dg.CurrentSegment() == 1; }));
    EXPECT_EQ(frame.HeldCalls(), 0);
    dg.StopGPSNavi(1);
  }
}

TEST(DGThreads, EmulatorThreadTicksOnTheEngineClockAndEndsTheDrive) {
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  RecordingDGFrame frame;
  auto route = Build(EastRoute({60}));
  {
    CDG dg;
    char path[] = "/nonexistent";
    ASSERT_EQ(dg.Init(&frame, path), 1);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    ASSERT_EQ(dg.StartEmulatorNavi(), 1);
    // 60 m at 17 m a tick: four ticks reach the end.
    for (int tick = 0; tick < 10 && frame.Count("EndEmulatorNavi") == 0; ++tick) {
      ASSERT_TRUE(wait_until([&] { return clock.Waiters() >= 1; }));
      const int before = frame.Count("UpdateNaviInfor");
      clock.Advance(std::chrono::milliseconds(1000));
      // Each tick steps the car; the last one may be waiting inside the
      // drive's self-stop instead, which then ends the drive.
      ASSERT_TRUE(wait_until(
          [&] { return frame.Count("UpdateNaviInfor") > before || frame.Count("EndEmulatorNavi") == 1; }));
    }
    EXPECT_TRUE(wait_until([&] { return frame.Count("EndEmulatorNavi") == 1; }));
    EXPECT_EQ(dg.GetNaviState(), 0);
  }
  RAZ_BaseLib::SetClock(nullptr);
  EXPECT_EQ(frame.Count("EndEmulatorNavi"), 1);
}

// A frame whose first position notice takes a while: a notice that begins
// meanwhile is let through at once, so it would be recorded first.
class SlowFirstNoticeFrame : public RecordingDGFrame {
 public:
  void UpdateNaviInfor(tag_DGNaviInfo& info) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int n = ++m_begun;
    m_changed.notify_all();
    if (n == 1) m_changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_begun > 1; });
    lock.unlock();
    RecordingDGFrame::UpdateNaviInfor(info);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_begun = 0;
};

TEST(DGThreads, TheEmulatedDriveReportsItsStartBeforeItsFirstStep) {
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  SlowFirstNoticeFrame frame;
  auto route = Build(EastRoute({500}));
  {
    CDG dg;
    char path[] = "/nonexistent";
    ASSERT_EQ(dg.Init(&frame, path), 1);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    ASSERT_EQ(dg.StartEmulatorNavi(), 1);
    // The emulator steps at once after the start, then waits a tick.
    ASSERT_TRUE(wait_until([&] { return frame.Count("UpdateNaviInfor") >= 2; }));
    dg.StopEmulatorNavi();
  }
  RAZ_BaseLib::SetClock(nullptr);
  std::vector<int> remaining;
  for (const FrameCall& call : frame.Calls())
    if (call.op == "UpdateNaviInfor") remaining.push_back(call.info.routeRemainDistance);
  ASSERT_GE(remaining.size(), 2u);
  EXPECT_EQ(remaining[0], 500);
  EXPECT_LT(remaining[1], remaining[0]);
}

TEST(DGThreads, DestroyWhileBothThreadsWaitReturns) {
  RecordingDGFrame frame;
  auto route = Build(EastRoute({500}));
  auto* dg = new CDG();
  char path[] = "/nonexistent";
  ASSERT_EQ(dg->Init(&frame, path), 1);
  dg->SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
  dg->StartGPSNavi();  // the GPS thread waits for positions, the emulator thread for a start
  delete dg;
  SUCCEED();
}

}  // namespace
