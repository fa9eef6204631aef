// Vehicle position and guidance together on replayed fixes: the fixes go
// through the position module step by step and every location it hands out
// is stepped on by guidance, as the facade passes them on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/route/route_manager.hpp"
#include "raz/position/vp.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"
#include "tests/support/raz/position/recording_vp_frame.hpp"
#include "tools/track/track.hpp"

namespace {

using namespace dg_test;
using namespace raz_test;
using namespace vexa_track;

class GpsDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    m_clock.Advance(std::chrono::hours(1));
    RAZ_BaseLib::SetClock(&m_clock);
    m_vp = std::make_unique<raz::CVP>();
    ASSERT_EQ(m_vp->Attach(&m_vpFrame, &m_manager), 1);
    m_dg.SetFrame(&m_frame);
    m_frame.SetCarSpeed(36);
  }
  void TearDown() override {
    m_dg.StopGPSNavi(0);
    m_vp.reset();
    if (m_route != nullptr) m_route->DecreaseRefNum();
    RAZ_BaseLib::SetClock(nullptr);
  }
  void Navigate(const RouteDecl& decl) {
    const int uid = add_route(m_manager, decl);
    m_route = m_manager.GetRouteByUID(uid);
    ASSERT_NE(m_route, nullptr);
    m_vp->SetNaviRoute(m_route);
    m_vp->StartGPSNavi();
    ASSERT_EQ(m_dg.SetNaviRoute(m_route, 1, 0, 0, tag_GeoPoint{}), 1);
    ASSERT_EQ(m_dg.StartGPSNavi(), 1);
  }
  // One fix and one position cycle; the locations handed out go to guidance.
  void Feed(const TrackFix& f) {
    raz::tag_NmeaData d = to_nmea_data(f);
    m_vp->SetNmea(d);
    m_vp->Cycle(false);
    m_clock.Advance(std::chrono::milliseconds(1000));
    const auto locations = m_vpFrame.Locations();
    for (size_t i = m_handed; i < locations.size(); ++i) {
      if (locations[i].kind != RecordingVPFrame::Change) continue;
      m_dg.SetGPSTime(static_cast<unsigned int>(d.hour * 3600 + d.minute * 60 + d.second), d.year, d.month, d.day);
      m_dg.VPLocationChange(locations[i].location);
      m_dg.RunGPSCycle();
    }
    m_handed = locations.size();
  }
  std::vector<int> Skips() {
    std::vector<int> skips;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "SkipWay") skips.push_back(c.a);
    }
    return skips;
  }

  RAZ_BaseLib::ManualClock m_clock;
  CRouteManager m_manager;
  RecordingVPFrame m_vpFrame;
  std::unique_ptr<raz::CVP> m_vp;
  raz::IRoute* m_route = nullptr;
  RecordingDGFrame m_frame;
  CDG m_dg;
  size_t m_handed = 0;
};

// No fix within 100 m of the way point, and around it what receivers send:
// the same fix twice, a fix standing still, one stamped before the last and
// one far ahead. The way point is skipped once, with its number, and the
// drive goes on to the destination.
TEST_F(GpsDrive, FixesAroundAPassedWayPointSkipItOnce) {
  const RouteDecl decl = EastRoute({600, 600, 600}, {0});
  Navigate(decl);
  const std::vector<TrackFix> track = TrackMaker(route_shape(decl)).speed(36).seed(5).noise(2).tunnel(500, 700).make();
  for (const TrackFix& f : track) {
    Feed(f);
    if (f.along_m < 700 || f.along_m > 760) continue;
    Feed(f);  // repeated
    TrackFix still = f;
    still.speed_kmh = 0;
    Feed(still);
    TrackFix stale = f;
    stale.time -= 30;
    Feed(stale);
    TrackFix jump = f;
    jump.lon += 0.004;  // about 340 m east
    Feed(jump);
  }
  EXPECT_EQ(Skips(), std::vector<int>{1});
  ASSERT_EQ(m_dg.ViaPoints().size(), 1u);
  EXPECT_EQ(m_dg.ViaPoints()[0].state, kViaPassed);
  std::vector<int> arrivals;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "ArriveWay") arrivals.push_back(c.a);
  }
  EXPECT_EQ(arrivals, std::vector<int>{0});  // the destination only
  EXPECT_EQ(m_vpFrame.Reroutes(), 0);
}

}  // namespace
