// The guidance and position frames: module events reach the host, and the
// facade's status record answers the modules' questions.

#include <gtest/gtest.h>

#include "tests/support/vudo/test_host.hpp"
#include "vudo/core/facade/wtbt.hpp"
#include "vudo/guidance/iframe_for_dg.hpp"
#include "vudo/position/iframe_for_vp.hpp"

namespace {

using vudo::CWTBT;
using vudo::VPLocation;
using Events = std::vector<std::string>;

// Gives each test an initialised engine with a requested route, and the two frames through which
// guidance and position modules report. The tests call the frames directly and read the outcome
// from the host's event list or the engine's status record.
class WalkingFrames : public ::testing::Test {
 protected:
  vudo_test::VudoTestHost host;
  CWTBT engine;
  vudo::IFrameForDG* dg = nullptr;
  vudo::IFrameForVP* vp = nullptr;

  void SetUp() override {
    ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "device"), 1);
    dg = engine.FrameForDG();
    vp = engine.FrameForVP();
    // Longitude and latitude pairs: one start and two destinations, the count that the arrival
    // test relies on.
    const double start[2] = {116.3, 39.9}, end[4] = {116.4, 39.91, 116.5, 39.92};
    ASSERT_EQ(engine.RequestRouteWithStart(0, 0, 1, start, 2, end, 0, nullptr), 1);
  }
  // Runs before the members are destroyed, so the host is still alive while the engine shuts down.
  void TearDown() override { engine.Destroy(); }
};

// With two destinations, index 3 is dropped without an event and 1 is reported while guidance
// continues. Index 0 stands for the final destination and clears the guidance flag.
TEST_F(WalkingFrames, ArrivalBeyondTheDestinationsIsDroppedAndTheDestinationStopsGuidance) {
  ASSERT_EQ(engine.GetDestinationCount(), 2);
  engine.Status().SetIsStartNavi(1);
  dg->ArriveWay(3);
  dg->ArriveWay(1);
  EXPECT_EQ(engine.Status().GetIsStartNavi(), 1);
  dg->ArriveWay(0);
  EXPECT_EQ(engine.Status().GetIsStartNavi(), 0);
  EXPECT_EQ(engine.GetRouteRequestState(), 0);
  EXPECT_EQ(host.events(), (Events{"arrive 1", "arrive 0"}));
}

TEST_F(WalkingFrames, VoiceTextsReachTheHostAsTypeOneAndEmptyOnesNever) {
  const char16_t text[] = u"前方左转";
  dg->PlayNaviSound(3, text, 4);
  // A zero length or a null text alone is enough to suppress the sound.
  dg->PlayNaviSound(1, text, 0);
  dg->PlayNaviSound(1, nullptr, 4);
  EXPECT_EQ(host.events(), (Events{"sound 1 4"}));
  host.playState = 1;
  EXPECT_EQ(dg->IsSpareTime(), 0);
  host.playState = 0;
  EXPECT_EQ(dg->IsSpareTime(), 1);
  host.dialect = 2;
  EXPECT_EQ(dg->GetDialect(), 2);
}

TEST_F(WalkingFrames, NavigationRecordsFillTheStatusAndTheEmulatorDrivesThePosition) {
  vudo::tag_WDGNaviInfo info;
  info.routeRemainDistance = 900;
  info.segmentRemainDistance = 120;
  info.curSegmentIndex = 3;
  info.naviMode = 2;
  info.carLon = 116.5;
  info.carLat = 39.95;
  dg->UpdateNaviInfor(info);
  EXPECT_EQ(engine.Status().GetTotalRemainDist(), 900);
  EXPECT_EQ(engine.Status().GetSegmentRemainDist(), 120);
  EXPECT_EQ(engine.Status().GetSegmentNo(), 3);
  // 116.5 degrees times 3600000.
  EXPECT_EQ(engine.Status().GetGPSGeoX(), 419400000);
  info.naviMode = 1;
  info.carLon = -1;  // not an engine coordinate: the position stays
  dg->UpdateNaviInfor(info);
  EXPECT_EQ(engine.Status().GetGPSGeoX(), 419400000);
  EXPECT_EQ(dg->GetNaviType(), 2);
  engine.Status().SetIsStartEmulator(1);
  // The emulator's speed is used while it runs, capped here from 500 to 200. Once it ends, the
  // last GPS speed counts again, until a GPS exception sets it to 0.
  engine.Status().SetSimNaviSpeed(500);
  EXPECT_EQ(dg->GetCarSpeed(), 200);
  dg->EndEmulatorNavi();
  EXPECT_EQ(engine.Status().GetIsStartEmulator(), 0);
  engine.SetLastGpsSpeed(5);
  EXPECT_EQ(dg->GetCarSpeed(), 5);
  vp->GPSException();
  EXPECT_EQ(dg->GetCarSpeed(), 0);
}

// The host's state depends on guidance as well as on the match: a matched position is sent as 2
// before guidance starts and as 1 afterwards, an unmatched one as 0. An invalid GPS position is
// sent as 3 whatever its match state here.
TEST_F(WalkingFrames, PositionsReachTheHostWithTheirMatchState) {
  VPLocation at;
  at.lon = 418680000;  // 116.3 degrees
  at.lat = 143640000;
  at.direction = 90;
  at.matchState = 1;
  vp->VehiclePositionChange(at);  // guidance not started: 2
  engine.Status().SetIsStartNavi(1);
  vp->VehiclePositionChange(at);
  at.matchState = 0;
  vp->VehiclePositionChange(at);
  vp->InvalidGPSUpdate(at);
  vp->VehicleDGChangeUnmatch(at);
  at.matchState = 1;
  // A projection is sent only for an unmatched position, so this call adds no event.
  vp->VehicleDGChangeUnmatch(at);  // matched: nothing
  EXPECT_EQ(host.events(), (Events{"location 2 116.300000 90", "location 1 116.300000 90", "location 0 116.300000 90",
                                   "location 3 116.300000 90", "projection 0 116.300000"}));
  EXPECT_EQ(engine.Status().GetGPSGeoX(), 418680000);
}

// The first call during guidance sets the reroute state to 1 and sends both events; the second
// finds the state already set and adds nothing. The call before guidance must leave no trace, or
// the later report would be held back.
TEST_F(WalkingFrames, LeavingTheRouteIsReportedOncePerReroute) {
  vp->Reroute();  // no guidance running: nothing
  engine.Status().SetIsStartNavi(1);
  vp->Reroute();
  vp->Reroute();
  EXPECT_EQ(engine.Status().GetRerouteState(), 1);
  EXPECT_EQ(host.events(), (Events{"off route", "vibrate 0 0"}));
  EXPECT_EQ(vp->MatchRouteChanged(7), 0);
}

}  // namespace
