// The walking engine with its real threads: the position thread matches the
// fixes the host sends and hands them to guidance; the emulator thread
// walks a route by itself. Waits are bounded waits on the host's events.

#include <gtest/gtest.h>

#include "tests/support/vudo/test_host.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"
#include "vudo/core/facade/wtbt.hpp"

namespace {

using vudo_test::kWalkStart;
using vudo_test::walk_offset;
using vudo_test::WalkSeg;

TEST(WalkingEngineThreads, FixesFromTheHostAreMatchedAndGuided) {
  vudo_test::VudoTestHost host;
  vudo::CWTBT engine;
  ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "dev"), 1);
  const int id = vudo_test::add_walk_team(*engine.RouteManager(), kWalkStart,
                                          {{WalkSeg(120).act(1), WalkSeg(60).act(0, 36)}})[0];
  engine.SelectRoute(id);
  // Fixes come faster than speech here: no waiting for a text to be spoken.
  engine.SetTimeForOneWord(0);
  ASSERT_EQ(engine.StartGPSNavi(), 1);
  int second = 0;
  auto send = [&](const tag_GeoPoint& p) {
    engine.SetGPSInfo(0, 5, 90, p.x / 3600000.0, p.y / 3600000.0, 4, 90, 2026, 12, 17, 10, second / 60,
                      second % 60);
    ++second;
  };
  // Each fix waits until the position thread has passed it on, so none is
  // overwritten before it was handled.
  for (int d = 0; d <= 120; d += 10) {
    send(walk_offset(kWalkStart, 90, d));
    ASSERT_TRUE(host.wait_for_count("location", size_t(d / 10 + 1)));
  }
  const tag_GeoPoint corner = walk_offset(kWalkStart, 90, 120);
  for (int d = 10; d <= 60 && engine.Status().GetIsStartNavi() != 0; d += 10) {
    send(walk_offset(corner, 90, d));
    ASSERT_TRUE(host.wait_for_count("location", size_t(13 + d / 10)));
  }
  EXPECT_TRUE(host.wait_for_event("arrive 0"));
  engine.Destroy();
}

TEST(WalkingEngineThreads, TheEmulatorWalksToTheEndByItself) {
  vudo_test::VudoTestHost host;
  vudo::CWTBT engine;
  ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "dev"), 1);
  const int id = vudo_test::add_walk_team(*engine.RouteManager(), kWalkStart,
                                          {{WalkSeg(60).act(2), WalkSeg(40).act(0, 36)}})[0];
  engine.SelectRoute(id);
  engine.SetEmulatorSpeed(200);  // 55 m a second
  ASSERT_EQ(engine.StartEmulatorNavi(), 1);
  EXPECT_TRUE(host.wait_for_event("end emulator", std::chrono::seconds(20)));
  engine.Destroy();
}

}  // namespace
