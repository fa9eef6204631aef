// The vehicle-position module on its own thread: a replayed drive (on the
// route, a drop-out, a tunnel, a wrong turn) fed through SetNmea while an
// installed manual clock lets the seconds pass.

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "raz/baselib/tool_kit.hpp"
#include "tests/raz/position/vp_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace raz_test;
using namespace vexa_track;
using RAZ_BaseLib::ToolKit;
using test_support::wait_until;

class VPReplayThreads : public VPFixture {
 protected:
  // The manual clock's timed wait can miss a notify that lands while its
  // waiter re-takes the lock between two slices; the waiter then wakes at
  // its deadline. So wherever the test waits for the thread, it moves the
  // clock on in small steps until the thread has done what was asked.
  bool pump(const std::function<bool()>& done) {
    for (int i = 0; i < 40; ++i) {
      if (wait_until(done, std::chrono::milliseconds(50))) return true;
      clock.Advance(std::chrono::milliseconds(60));
    }
    return done();
  }
  // Hands the module one second of the drive. With a fix: sends it, waits
  // until the thread has handed it out, then lets the second pass once the
  // thread waits again. Without: lets the thread's wait run out and waits
  // until it has finished that cycle (and the pause after a no-fix step).
  void second(const TrackFix* fix) {
    if (fix != nullptr) {
      const uint64_t before = vp->CyclesDone();
      raz::tag_NmeaData d = to_nmea_data(*fix);
      vp->SetNmea(d);
      ASSERT_TRUE(pump([&] { return vp->NewestProcessedTime() == fix->time && vp->CyclesDone() > before; }))
          << "fix at " << fix->along_m << " m";
      ASSERT_TRUE(wait_until([&] { return clock.Waiters() > 0; }));
      clock.Advance(std::chrono::milliseconds(1000));
      return;
    }
    ASSERT_TRUE(wait_until([&] { return clock.Waiters() > 0; }));
    const uint64_t before = vp->CyclesDone();
    clock.Advance(std::chrono::milliseconds(1100));
    ASSERT_TRUE(pump([&] { return vp->CyclesDone() > before; })) << "the thread did not finish a cycle";
  }
  // The module's end joins its thread, which may sit in a timed wait.
  void TearDown() override {
    std::atomic<bool> gone{false};
    std::thread end([&] {
      vp.reset();
      gone = true;
    });
    while (!gone) {
      clock.Advance(std::chrono::milliseconds(10));
      std::this_thread::yield();
    }
    end.join();
    VPFixture::TearDown();
  }
};

RouteDecl replayRoute() {
  return RouteDecl{}
      .from(kLon, kLat)
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .link(LinkDecl{}.east(1000))
                   .link(LinkDecl{}.east(400).tunnel())
                   .link(LinkDecl{}.east(1100)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(1500)));
}

TEST_F(VPReplayThreads, DriveWithDropOutTunnelAndWrongTurn) {
  ASSERT_EQ(vp->Init(&frame, &manager), 1);
  EXPECT_EQ(vp->Init(&frame, &manager), 1);  // once
  ASSERT_TRUE(vp->HasThread());
  const RouteDecl decl = replayRoute();
  const int uid = navigate(decl);
  vp->StartGPSNavi();
  const auto track = TrackMaker(route_shape(decl))
                         .speed(36)
                         .seed(5)
                         .noise(1.5)
                         .drop_out(400, 4)
                         .tunnel(1000, 1400)
                         .wrong_turn(2500, 0, 40)
                         .make();
  std::map<int64_t, const TrackFix*> bySecond;
  for (const TrackFix& f : track) bySecond[f.time] = &f;
  int reroutesBeforeTurn = -1;
  for (int64_t t = track.front().time; t <= track.back().time; ++t) {
    auto it = bySecond.find(t);
    const TrackFix* f = it == bySecond.end() ? nullptr : it->second;
    if (f != nullptr && f->off_route && reroutesBeforeTurn < 0) reroutesBeforeTurn = frame.Reroutes();
    second(f);
    if (HasFatalFailure()) return;
  }

  EXPECT_EQ(reroutesBeforeTurn, 0);
  EXPECT_EQ(frame.Reroutes(), 1);
  EXPECT_GE(frame.Exceptions(), 1);

  const tag_GeoPoint start = degrees_point(kLon, kLat);
  int onRoute = 0, reckoned = 0, offRoute = 0;
  for (const auto& rec : frame.Locations()) {
    const VPLocation& l = rec.location;
    const double x = ToolKit::GetMapDistance(start, tag_GeoPoint{l.pos.x, start.y});
    if (l.valid == 0) {
      ++reckoned;
      EXPECT_EQ(l.speed, 40);
      EXPECT_EQ(l.routeUID, uid);
      EXPECT_GT(x, 990);  // from just before the tunnel ...
      EXPECT_LT(x, 1420);  // ... to just past it
    } else if (l.onRoute == 1) {
      ++onRoute;
      EXPECT_EQ(l.routeUID, uid);
      EXPECT_LT(ToolKit::GetMapDistance(l.pos, tag_GeoPoint{l.pos.x, start.y}), 3.0);  // on the route lines
    } else if (x > 2510) {
      ++offRoute;
    }
  }
  EXPECT_GT(onRoute, 150);
  EXPECT_GT(reckoned, 5);
  EXPECT_GT(offRoute, 20);
  // After the tunnel the car is matched again on the route.
  bool matchedAfterTunnel = false;
  for (const auto& rec : frame.Locations()) {
    const double x = ToolKit::GetMapDistance(start, tag_GeoPoint{rec.location.pos.x, start.y});
    matchedAfterTunnel |= rec.location.valid == 1 && rec.location.onRoute == 1 && x > 1450 && x < 2450;
  }
  EXPECT_TRUE(matchedAfterTunnel);
}

TEST_F(VPReplayThreads, HostQueriesWhileTheThreadMatches) {
  ASSERT_EQ(vp->Init(&frame, &manager), 1);
  const RouteDecl decl = east_route(3000);
  navigate(decl);
  const auto track = TrackMaker(route_shape(decl)).noise(1).make();
  std::atomic<bool> done{false};
  std::thread host([&] {
    tag_GeoPoint pts[16];
    while (!done) {
      VPLocation l;
      uint32_t s;
      float h, c;
      vp->GetGPSList(pts, 16);
      vp->GetLastSucLocation(l);
      vp->GetLocationForDR(l, s);
      vp->GetCarDirInfo(h, c);
      vp->GetCurrGpsCoor();
      std::this_thread::yield();
    }
  });
  for (size_t i = 0; i < 40; ++i) {
    second(&track[i]);
    if (HasFatalFailure()) break;
  }
  vp->SetNaviRoute(nullptr);
  done = true;
  host.join();
  EXPECT_EQ(frame.Locations().back().location.onRoute, 1);
}

// Stopping guidance on the host's thread and a route change or the end of a
// reroute request on the request worker all reset the reroute judge; they
// may come at once.
TEST_F(VPReplayThreads, RouteChangeAndRerouteEndResetTheJudgeTogether) {
  navigate(east_route(3000));
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      vp->SetNaviRoute(nullptr);
      vp->RerouteRequireFinished();
    }
  });
  for (int i = 0; i < 200; ++i) vp->SetNaviRoute(nullptr);
  worker.join();
  EXPECT_EQ(vp->MatcherCount(), 0);
}

}  // namespace
