// The reroute judge: spacing, waiting, bursts and same-route repeats, each
// measured on the engine tick and on GPS time.

#include <gtest/gtest.h>

#include <chrono>

#include "raz/baselib/clock.hpp"
#include "raz/position/judge_reroute.hpp"

namespace {

using raz::JudgeReroute;
using std::chrono::seconds;

class Judge : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.Advance(std::chrono::hours(1));
    RAZ_BaseLib::SetClock(&clock);
  }
  void TearDown() override { RAZ_BaseLib::SetClock(nullptr); }
  // Tick and GPS time move together by `s` seconds.
  void pass(int s) {
    clock.Advance(seconds(s));
    gps += s;
  }
  int ask(int route, float travel = 0) { return judge.JudgeRerouteForConsecutive(route, travel, gps); }

  RAZ_BaseLib::ManualClock clock;
  JudgeReroute judge;
  int64_t gps = 1700000000;
};

TEST_F(Judge, SecondEventWithinFiveSecondsIsRefused) {
  EXPECT_EQ(ask(1), 1);
  judge.ResetWaitingState(gps);
  pass(3);
  EXPECT_EQ(ask(2), 0);
  EXPECT_EQ(judge.Reason(), JudgeReroute::Reason_TooSoon);
}

TEST_F(Judge, OutstandingRerouteBlocksForAMinute) {
  EXPECT_EQ(ask(1), 1);
  EXPECT_TRUE(judge.Waiting());
  pass(30);
  EXPECT_EQ(ask(2), 0);
  EXPECT_EQ(judge.Reason(), JudgeReroute::Reason_Waiting);
  pass(30);
  EXPECT_EQ(ask(2), 1);
}

TEST_F(Judge, FifthQuickRerouteStartsBurstMode) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ask(10 + i), 1);
    judge.ResetWaitingState(gps);
    pass(10);
  }
  EXPECT_EQ(ask(20), 0);
  EXPECT_EQ(judge.Reason(), JudgeReroute::Reason_Burst);
  EXPECT_TRUE(judge.BurstMode());
  pass(10);  // 20 s since the last accepted one
  EXPECT_EQ(ask(21), 0);
  pass(11);  // more than 30 s: accepted, burst mode stays
  EXPECT_EQ(ask(22), 1);
  EXPECT_TRUE(judge.BurstMode());
  judge.ResetWaitingState(gps);
  pass(10);
  EXPECT_EQ(ask(23, 250), 1);  // moved more than 200 m: burst mode ends
  EXPECT_FALSE(judge.BurstMode());
}

TEST_F(Judge, SameRouteNeedsThirtySecondsAndAMinuteSinceTheRerouteFinished) {
  EXPECT_EQ(ask(5), 1);
  pass(10);
  judge.ResetWaitingState(gps);
  pass(25);  // 35 s since the request, 25 s since it finished
  EXPECT_EQ(ask(5), 0);
  EXPECT_EQ(judge.Reason(), JudgeReroute::Reason_SameRoute);
  pass(35);
  EXPECT_EQ(ask(5), 1);
}

TEST_F(Judge, GpsTimeGoingBackDoesNotStallTheJudgement) {
  EXPECT_EQ(ask(1), 1);
  judge.ResetWaitingState(gps);
  clock.Advance(seconds(20));
  gps -= 3600;  // the GPS clock jumped back an hour
  EXPECT_EQ(ask(2), 1);  // the tick says 20 s
}

TEST_F(Judge, ResetForgetsEverything) {
  EXPECT_EQ(ask(1), 1);
  judge.Reset();
  EXPECT_FALSE(judge.Waiting());
  EXPECT_EQ(ask(1), 1);
}

}  // namespace
