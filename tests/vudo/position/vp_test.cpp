/*
 * Checks the positioning module from raw fix to callback. SetNmea hands in a fix and RunOnce works
 * it off on the test's own thread, after which the module reports to a RecordingFrame: a raw
 * position when no route is set, a matched one on a route, or a GPS exception or reroute request.
 * Time comes from a manual clock, so waiting periods pass only when a test advances it.
 * JudgeReroute, which decides whether a reroute may go out, is also tested alone.
 */
#include "vudo/position/vp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "raz/baselib/clock.hpp"
#include "vudo/core/route/route_manager.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using vudo::CVP;
using vudo::JudgeReroute;
using vudo::VPLocation;
using vudo_test::kWalkStart;
using vudo_test::walk_offset;
using vudo_test::WalkSeg;
using namespace std::chrono_literals;

// Counts each callback. `last` is shared by matched and raw positions, so the counters tell which
// kind it holds.
struct RecordingFrame : vudo::IFrameForVP {
  void VehiclePositionChange(const VPLocation& l) override {
    ++positions;
    last = l;
  }
  void GPSException() override { ++exceptions; }
  void Reroute() override { ++reroutes; }
  void InvalidGPSUpdate(VPLocation& l) override {
    ++invalid;
    last = l;
  }
  int MatchRouteChanged(int) override {
    ++switches;
    // Answering 0 refuses the switch to another route, so the module has to fall back on a
    // reroute.
    return 0;
  }
  void VehicleDGChangeUnmatch(VPLocation&) override { ++projections; }
  int positions = 0, exceptions = 0, reroutes = 0, invalid = 0, switches = 0, projections = 0;
  VPLocation last;
};

// A manual clock for the module's tick, installed for one test.
struct ClockScope {
  ClockScope() { RAZ_BaseLib::SetClock(&clock); }
  // Runs before the member clock is destroyed, so the library is not left with a pointer to a dead
  // clock.
  ~ClockScope() { RAZ_BaseLib::SetClock(nullptr); }
  RAZ_BaseLib::ManualClock clock;
};

struct Position : ::testing::Test {
  void SetUp() override {
    // Set before the instance is fetched, so that the cycles are driven by RunOnce from the start.
    vudo::CVPFactory::SetManualCycles(true);
    vp = vudo::CVPFactory::GetInstance();
    ASSERT_EQ(vp->Init(&frame, &routes, "/tmp"), 1);
  }
  void TearDown() override {
    // The instance holds pointers to `frame` and `routes`, so it is released while both still
    // exist.
    vudo::CVPFactory::Release();
    vudo::CVPFactory::SetManualCycles(false);
  }
  void Send(const tag_GeoPoint& at, double course = 90) {
    vudo::tag_NmeaData n;
    // Points are in units of 1/3600000 degree, while the fix takes degrees.
    n.lon = at.x / 3600000.0;
    n.lat = at.y / 3600000.0;
    n.speed = 4;
    n.course = course;
    n.heading = course;
    n.hour = 10;
    n.minute = second / 60;
    n.second = second % 60;
    // Every fix needs a new time stamp, as the filter rejects a repeated one.
    ++second;
    vp->SetNmea(n);
    vp->RunOnce();
  }
  vudo::IRoute* Route(int id) {
    vudo::IRoute* r = routes.GetRouteByUID(id);
    // Gives back the reference taken by the lookup; the manager keeps the route alive. The id has
    // to exist, as the pointer is used at once.
    r->DecreaseRefNum();
    return r;
  }
  RecordingFrame frame;
  vudo::CRouteManager routes;
  CVP* vp = nullptr;
  int second = 0;
  ClockScope clock;
};

TEST_F(Position, WithoutARouteEveryFixIsARawPosition) {
  Send(kWalkStart);
  Send(walk_offset(kWalkStart, 90, 5));
  EXPECT_EQ(frame.invalid, 2);
  EXPECT_EQ(frame.positions, 0);
  EXPECT_EQ(frame.last.routeId, 0);
  // Both fixes have been worked off, so there is nothing left to do.
  EXPECT_FALSE(vp->RunOnce());
}

TEST_F(Position, TheThirdIdenticalFixRaisesAGpsException) {
  Send(kWalkStart);
  vudo::tag_NmeaData n;
  n.lon = kWalkStart.x / 3600000.0;
  n.lat = kWalkStart.y / 3600000.0;
  n.hour = 10;
  for (int i = 0; i < 3; ++i) {
    n.second = 5 + i;
    vp->SetNmea(n);
    vp->RunOnce();
  }
  EXPECT_EQ(frame.exceptions, 2);  // the third and the fourth
  // Of the four fixes in one place, only the first is reported as a position; the second raises
  // neither callback.
  EXPECT_EQ(frame.invalid, 1);
}

TEST_F(Position, FixesThatAreNoPositionAreIgnored) {
  vudo::tag_NmeaData n;
  for (double bad : {std::nan(""), 1.0 / 0.0, -5.0, 1e12}) {
    n.lon = bad;
    n.lat = 39.9;
    vp->SetNmea(n);
    EXPECT_FALSE(vp->RunOnce());
  }
}

TEST_F(Position, OnTheRouteFixesAreMatchedAndOffItProjected) {
  const auto ids = vudo_test::add_walk_team(routes, kWalkStart, {{WalkSeg(400)}});
  vp->SetNaviRoute(Route(ids[0]));
  Send(walk_offset(walk_offset(kWalkStart, 90, 40), 0, 5));
  EXPECT_EQ(frame.positions, 1);
  EXPECT_EQ(frame.last.matchState, 1);
  EXPECT_EQ(frame.last.routeId, ids[0]);
  EXPECT_EQ(frame.projections, 0);
  // The walker is 20 m further along but faces west, against the route, and a position is still
  // reported.
  Send(walk_offset(walk_offset(kWalkStart, 90, 60), 0, 5), 270);
  EXPECT_EQ(frame.positions, 2);
  VPLocation l;
  vp->GetVPLocation(l, ids[0]);
  EXPECT_EQ(l.valid, 1);
}

TEST(WalkingRerouteJudgement, TooSoonSameRouteAndTheLimit) {
  ClockScope clock;
  JudgeReroute j;
  EXPECT_EQ(j.JudgeRerouteForConsecutive(1, 500, 1000), 1);
  // A granted reroute blocks further ones until ResetWaitingState is called, whatever the route.
  EXPECT_EQ(j.JudgeRerouteForConsecutive(1, 500, 1001), 0);
  EXPECT_EQ(j.Verdict(), JudgeReroute::kWaiting);
  j.ResetWaitingState(1002);
  // The clock has not moved since the grant, so even another route is too soon. After 5 s that no
  // longer holds, but route 1 itself still has to wait.
  EXPECT_EQ(j.JudgeRerouteForConsecutive(2, 500, 1003), 0);
  EXPECT_EQ(j.Verdict(), JudgeReroute::kTooSoon);
  clock.clock.Advance(5s);
  EXPECT_EQ(j.JudgeRerouteForConsecutive(1, 500, 1006), 0);
  EXPECT_EQ(j.Verdict(), JudgeReroute::kSameRouteTooSoon);
  // Quick reroutes on other routes (7 s apart, little travel): after six
  // the next is refused by the limit.
  int second = 1006;
  int granted = 0;
  for (int i = 0; i < 6; ++i) {
    clock.clock.Advance(7s);
    second += 7;
    granted += j.JudgeRerouteForConsecutive(10 + i, 20, second);
    j.ResetWaitingState(second);
  }
  // The grant at 1000 counts towards the six, so five of these calls pass and the last meets the
  // limit.
  EXPECT_EQ(granted, 5);
  EXPECT_EQ(j.Verdict(), JudgeReroute::kLimited);
  clock.clock.Advance(60s);
  // The limit still holds after 60 s; with another 70 s the quick reroutes are far enough back and
  // the next is granted.
  EXPECT_EQ(j.JudgeRerouteForConsecutive(30, 20, second + 60), 0);
  clock.clock.Advance(70s);
  EXPECT_EQ(j.JudgeRerouteForConsecutive(31, 20, second + 130), 1);
}

// The walker follows the second route of a team of three: rounds 1 to 4
// hold the reroute back, from round 5 the switch is asked for, refused, and
// the judgement lets the reroute through.
TEST_F(Position, AWalkerOnAnotherTeamRouteTriesASwitchFirst) {
  const auto ids = vudo_test::add_walk_team(
      routes, kWalkStart, {{WalkSeg(100), WalkSeg(600).dir(0)}, {WalkSeg(100), WalkSeg(600).dir(180)},
                           {WalkSeg(100), WalkSeg(600).dir(90)}});
  vp->SetNaviRoute(Route(ids[0]));
  // Each route of the team gets its own matcher, which is how the module sees that the walker fits
  // another one.
  EXPECT_EQ(vp->MatcherCount(), 3);
  for (int d = 0; d <= 80; d += 20) Send(walk_offset(kWalkStart, 90, d));
  const tag_GeoPoint corner = walk_offset(kWalkStart, 90, 100);
  int firstReroute = 0;
  for (int k = 1; k <= 40 && firstReroute == 0; ++k) {
    // The first fix lies 110 m south of the corner, on the second route and well away from the
    // first. The loop stops at the first reroute, with 40 rounds as the bound.
    Send(walk_offset(corner, 180, 100 + 10.0 * k), 180);
    if (frame.reroutes > 0) firstReroute = k;
  }
  EXPECT_GT(firstReroute, 0);
  EXPECT_GE(frame.switches, 1);
  EXPECT_EQ(vp->Judge().Verdict(), JudgeReroute::kReroute);
  const int after = frame.reroutes;
  Send(walk_offset(corner, 180, 100 + 10.0 * (firstReroute + 1)), 180);
  EXPECT_EQ(frame.reroutes, after);  // waiting for the new route
}

TEST_F(Position, ConfirmingARerouteLooksAtWhetherTheFixesApproach) {
  const auto ids = vudo_test::add_walk_team(routes, kWalkStart, {{WalkSeg(800)}});
  vp->SetNaviRoute(Route(ids[0]));
  // The offset shrinks from 60 m to 10 m, so the fixes approach the route and no reroute is
  // confirmed. The next ten move away from 5 m to 86 m, which confirms it.
  for (int k = 0; k < 6; ++k) Send(walk_offset(walk_offset(kWalkStart, 90, 20.0 * k), 0, 60 - 10.0 * k));
  EXPECT_EQ(vp->GetConfirmReroute(), 0);
  for (int k = 0; k < 10; ++k) Send(walk_offset(walk_offset(kWalkStart, 90, 150), 0, 5 + 9.0 * k), 0);
  EXPECT_EQ(vp->GetConfirmReroute(), 1);
}

}  // namespace
