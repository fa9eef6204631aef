/*
 * Checks when the speech filter lets a traffic message be spoken, using hand-made messages and
 * times of day. IsPlay judges a candidate against the last broadcast, and UpdatePlayState with 1
 * records that the candidate was spoken. A test that calls IsPlay alone therefore leaves the last
 * broadcast as it was, and several candidates can be compared with the same one.
 */
#include "raz/traffic/traffic_info_filter.hpp"

#include <gtest/gtest.h>

namespace {

constexpr int kNormal = CTrafficInfoFilter::kModeNormal;
constexpr int kManual = CTrafficInfoFilter::kModeManual;
constexpr int kTurn = CTrafficInfoFilter::kModeAfterTurn;

// The baseline that the tests vary by one field at a time, so a changed verdict can be traced to
// that field.
TrafficInfo Jam(int cls = 1) {
  TrafficInfo info;
  info.cls = cls;
  info.roadClass = 41000;
  info.id = 7;
  info.eta = 1000;
  info.longitude = 116.3;
  info.latitude = 39.9;
  return info;
}

// Seconds since midnight. Seconds above 59 simply carry: At(12, 0, 100) is 12:01:40.
constexpr int At(int h, int m, int s = 0) { return h * 3600 + m * 60 + s; }

// Speaks `info` at `t` and records it as the last broadcast.
void Spoken(CTrafficInfoFilter& f, const TrafficInfo& info, int t) {
  ASSERT_EQ(f.IsPlay(kNormal, info, t, 30), 1);
  // UpdatePlayState gets a time but no message, so IsPlay has to see the message first.
  f.UpdatePlayState(1, t);
}

TEST(TrafficInfoFilter, FirstCandidateSpokenUnlessTooFastWithoutPositionOrTooNear) {
  CTrafficInfoFilter f;
  TrafficInfo noPos = Jam(3);
  noPos.longitude = -1;
  EXPECT_EQ(f.IsPlay(kNormal, noPos, At(10, 0), 60), 0);  // limit 50 on road class 41000
  // Exactly 50 still passes. No UpdatePlayState follows, so the candidates below are first ones
  // too.
  EXPECT_EQ(f.IsPlay(kNormal, noPos, At(10, 0), 50), 1);
  TrafficInfo near = Jam();
  near.nearby = 1;
  near.distance = 99;
  EXPECT_EQ(f.IsPlay(kNormal, near, At(10, 0), 30), 0);
  near.distance = -5;  // negative counts as far
  EXPECT_EQ(f.IsPlay(kNormal, near, At(10, 0), 30), 1);
}

TEST(TrafficInfoFilter, SameJamRepeatsAfterItsIntervalByDayAndNight) {
  struct Case {
    int last, now, expected;
  };
  const Case cases[] = {
      {At(10, 0), At(10, 4), 0},          // d = 240
      {At(10, 0), At(10, 5, 1), 1},       // d = 301
      {At(23, 0), At(23, 30), 0},         // night: class 1 waits 36000 s
  };
  for (const Case& c : cases) {
    // A fresh filter for each case, so that no earlier case counts as the last broadcast.
    CTrafficInfoFilter f;
    Spoken(f, Jam(), c.last);
    EXPECT_EQ(f.IsPlay(kNormal, Jam(), c.now, 30), c.expected) << c.last << " -> " << c.now;
  }
}

TEST(TrafficInfoFilter, ClassChangeNeedsTwoMinutesUnlessBoardOrEvent) {
  CTrafficInfoFilter f;
  Spoken(f, Jam(1), At(12, 0));
  // 100 s after the broadcast a new class is still held back; 121 s after it is spoken. Class 5
  // and the manual mode pass after one second.
  EXPECT_EQ(f.IsPlay(kNormal, Jam(2), At(12, 0, 100), 30), 0);
  EXPECT_EQ(f.IsPlay(kNormal, Jam(2), At(12, 2, 1), 30), 1);
  EXPECT_EQ(f.IsPlay(kNormal, Jam(5), At(12, 0, 1), 30), 1);
  EXPECT_EQ(f.IsPlay(kManual, Jam(1), At(12, 0, 1), 30), 1);
}

TEST(TrafficInfoFilter, ContentChangesWithinTheInterval) {
  struct Case {
    const char* what;
    void (*change)(TrafficInfo&);
    int expected;
  };
  // All are asked 60 s after the broadcast, too early for an unchanged jam. A fall in eta of 690
  // out of 1000 is enough and one of 600 is not. 0.018 degrees of latitude is about 2 km.
  const Case cases[] = {
      {"eta 1000 -> 310", [](TrafficInfo& i) { i.eta = 310; }, 1},
      {"eta 1000 -> 400", [](TrafficInfo& i) { i.eta = 400; }, 0},
      {"eta rises", [](TrafficInfo& i) { i.eta = 5000; }, 0},
      {"other id", [](TrafficInfo& i) { i.id = 8; }, 1},
      {"other road class", [](TrafficInfo& i) { i.roadClass = 43000; }, 1},
      {"moved 2 km", [](TrafficInfo& i) { i.latitude += 0.018; }, 1},
      {"unchanged", [](TrafficInfo&) {}, 0},
  };
  for (const Case& c : cases) {
    CTrafficInfoFilter f;
    TrafficInfo last = Jam(2);
    Spoken(f, last, At(9, 0));
    TrafficInfo now = last;
    c.change(now);
    EXPECT_EQ(f.IsPlay(kNormal, now, At(9, 1), 30), c.expected) << c.what;
  }
}

TEST(TrafficInfoFilter, BoardStatesChangeSpeaks) {
  CTrafficInfoFilter f;
  TrafficInfo board = Jam(5);
  Spoken(f, board, At(9, 0));
  EXPECT_EQ(f.IsPlay(kNormal, board, At(9, 1), 30), 0);
  // One changed board state is enough within the interval that silenced the same board just
  // before.
  board.boardStates[2] = 3;
  EXPECT_EQ(f.IsPlay(kNormal, board, At(9, 1), 30), 1);
}

TEST(TrafficInfoFilter, TurnMakeUpSpeaksTheNextRequestAfterTwoMinutes) {
  CTrafficInfoFilter f;
  Spoken(f, Jam(), At(12, 0));
  // Refused after 60 s, the turn request leaves a make-up pending. It lets the normal request
  // through at exactly 120 s, where the same jam would otherwise still be silent at 240, and
  // recording a broadcast clears it.
  EXPECT_EQ(f.IsPlay(kTurn, Jam(), At(12, 1), 30), 0);
  EXPECT_EQ(f.TurnMakeUp(), 1);
  EXPECT_EQ(f.IsPlay(kNormal, Jam(), At(12, 1, 59), 30), 0);
  EXPECT_EQ(f.IsPlay(kNormal, Jam(), At(12, 2), 30), 1);
  f.UpdatePlayState(1, At(12, 2));
  EXPECT_EQ(f.TurnMakeUp(), 0);
  EXPECT_EQ(f.LastTime(), At(12, 2));
}

}  // namespace
