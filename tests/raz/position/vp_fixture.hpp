#pragma once
// A vehicle-position module driven step by step: fixes go in through
// SetNmea, one cycle body runs per fix, and an installed manual clock makes
// the seconds pass.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "raz/baselib/clock.hpp"
#include "raz/core/route/route_manager.hpp"
#include "raz/position/vp.hpp"
#include "tests/support/raz/position/recording_vp_frame.hpp"
#include "tools/track/track.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace raz_test {

using namespace vexa_track;

class VPFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    clock.Advance(std::chrono::hours(1));
    RAZ_BaseLib::SetClock(&clock);
    vp = std::make_unique<raz::CVP>();
    ASSERT_EQ(vp->Attach(&frame, &manager), 1);
  }
  void TearDown() override {
    vp.reset();
    RAZ_BaseLib::SetClock(nullptr);
  }
  // Adds the route to the store and makes it the navigation route.
  int navigate(const RouteDecl& decl) {
    const int uid = add_route(manager, decl);
    raz::IRoute* route = manager.GetRouteByUID(uid);
    vp->SetNaviRoute(route);
    if (route != nullptr) route->DecreaseRefNum();
    return uid;
  }
  // One fix, one cycle, one second.
  void feed(const TrackFix& f) {
    raz::tag_NmeaData d = to_nmea_data(f);
    vp->SetNmea(d);
    vp->Cycle(false);
    clock.Advance(std::chrono::milliseconds(1000));
  }
  void feed(const std::vector<TrackFix>& track, size_t from = 0, size_t to = SIZE_MAX) {
    for (size_t i = from; i < track.size() && i < to; ++i) feed(track[i]);
  }
  // Seconds without fixes, one cycle each.
  void quiet(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock.Advance(std::chrono::milliseconds(1000));
      vp->Cycle(false);
    }
  }
  VPLocation last() const {
    auto l = frame.Locations();
    return l.empty() ? VPLocation{} : l.back().location;
  }

  RAZ_BaseLib::ManualClock clock;
  CRouteManager manager;
  RecordingVPFrame frame;
  std::unique_ptr<raz::CVP> vp;
};

constexpr double kLon = 116.30, kLat = 39.90;

// East for `metres` in one segment.
inline RouteDecl east_route(double metres) {
  return RouteDecl{}.from(kLon, kLat).segment(SegmentDecl{}.link(LinkDecl{}.east(metres)));
}

}  // namespace raz_test
