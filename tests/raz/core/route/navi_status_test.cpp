/*
 * Checks the rules CNaviStatus keeps for the values it holds: what they start as and return to on
 * reset, which numbers its setters cap or ignore, and how its texts grow or are cut. Each test
 * uses an object of its own, so their order does not matter.
 */
#include "raz/core/route/navi_status.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NaviStatus, StartsAtItsInitialValues) {
  CNaviStatus s;
  EXPECT_EQ(s.GetGPSGeoX(), 418640212u);
  EXPECT_EQ(s.GetGPSGeoY(), 143941276u);
  EXPECT_EQ(s.GetSegmentNo(), -1);
  EXPECT_EQ(s.GetLinkNo(), -1);
  EXPECT_EQ(s.GetPointNo(), -1);
  EXPECT_EQ(s.GetRouteUID(), -1);
  EXPECT_EQ(s.GetOldTmcRouteIndex(), -1);
  EXPECT_EQ(s.GetNewTmcRouteIndex(), -1);
  EXPECT_EQ(s.GetSimNaviSpeed(), 60u);
  EXPECT_EQ(s.GetPlayOneWordUseTime(), 280u);
  EXPECT_EQ(s.GetPlayTrafficRadio(), 1);
  EXPECT_EQ(s.GetVoicePrompt(), 1);
  EXPECT_EQ(s.GetEleyePrompt(), 1);
  EXPECT_EQ(s.GetCrossDisplayMode(), 1);
  EXPECT_EQ(s.GetTMCRerouteStrategy(), 1);
  EXPECT_EQ(s.GetEtaRestrictionFlag(), -1);
  EXPECT_EQ(s.GetCifaCapacity(), 512);
  EXPECT_STREQ(s.GetCifa(), "");
  EXPECT_STREQ(s.GetNearRoad(), "");
}

TEST(NaviStatus, ResetRestoresEveryFieldAfterChanges) {
  CNaviStatus s;
  s.SetSegmentNo(7);
  s.SetIsStartNavi(1);
  // 600 characters push the capacity to 601 first, so the 512 found below shows that a reset gives
  // up the grown buffer.
  s.SetCifa(std::string(600, 'c').c_str());
  s.SetNearRoad("road");
  s.ResetAllMapStatus();
  EXPECT_EQ(s.GetSegmentNo(), -1);
  EXPECT_EQ(s.GetIsStartNavi(), 0);
  EXPECT_EQ(s.GetCifaCapacity(), 512);
  EXPECT_STREQ(s.GetCifa(), "");
  EXPECT_STREQ(s.GetNearRoad(), "");
}

TEST(NaviStatus, EmulatorSpeedIsCappedAt200) {
  CNaviStatus s;
  // The setter returns the speed it stored, not the one it was given.
  EXPECT_EQ(s.SetSimNaviSpeed(500), 200u);
  EXPECT_EQ(s.GetSimNaviSpeed(), 200u);
  EXPECT_EQ(s.SetSimNaviSpeed(80), 80u);
}

TEST(NaviStatus, ModesAcceptOnlyZeroToTwo) {
  CNaviStatus s;
  // 2 and 0 both differ from the initial 1, so a bad value that fell back to the default would be
  // noticed.
  s.SetCrossDisplayMode(2);
  s.SetTMCRerouteStrategy(0);
  for (int bad : {3, -1, 100}) {
    s.SetCrossDisplayMode(bad);
    s.SetTMCRerouteStrategy(bad);
  }
  EXPECT_EQ(s.GetCrossDisplayMode(), 2);
  EXPECT_EQ(s.GetTMCRerouteStrategy(), 0);
}

TEST(NaviStatus, CifaGrowsForALongTextAndShrinksNever) {
  CNaviStatus s;
  std::string long_text(600, 'x');
  s.SetCifa(long_text.c_str());
  // 600 characters plus the terminating zero.
  EXPECT_EQ(s.GetCifaCapacity(), 601);
  EXPECT_EQ(std::string(s.GetCifa()), long_text);
  s.SetCifa("short");  // fits: the buffer is zeroed and kept
  EXPECT_EQ(s.GetCifaCapacity(), 601);
  EXPECT_STREQ(s.GetCifa(), "short");
  s.SetCifa(nullptr);
  EXPECT_STREQ(s.GetCifa(), "");
  // Exactly capacity - 1 characters still fit.
  s.SetCifa(std::string(600, 'y').c_str());
  EXPECT_EQ(s.GetCifaCapacity(), 601);
}

TEST(NaviStatus, RoadTextsKeepAtMost63Characters) {
  CNaviStatus s;
  std::string hundred(100, 'r');
  s.SetNearRoad(hundred.c_str());
  s.SetNextRoad("next");
  // A longer text is cut to its first 63 characters, not refused.
  EXPECT_EQ(std::string(s.GetNearRoad()), hundred.substr(0, 63));
  EXPECT_STREQ(s.GetNextRoad(), "next");
  s.SetNextRoad(nullptr);
  EXPECT_STREQ(s.GetNextRoad(), "");
}

}  // namespace
