// Sequences of walking fixes through the position module's cycle body, on a
// team of three routes: non-finite, negative and huge coordinates, speeds,
// courses and headings, jumps and steps back in time, repeats, route changes
// in between. Every matched position must name a team route and a segment
// and point inside it.
//
// Input: records of 32 bytes: longitude, latitude (doubles; with flag bit 4
// metres east and north of the route start), speed, course, heading
// (floats), second of the day (uint16, modulo 86,400 with the high byte of
// the flags), flags (uint16): bit 0 repeat the last fix, bit 1 drop or set
// the navigated route, bit 2 the datum flag, bit 3 query the module.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/vudo/walk_route_builder.hpp"
#include "vudo/core/route/route_manager.hpp"
#include "vudo/position/vp.hpp"

namespace {

using vudo_test::WalkSeg;

struct CheckingFrame : vudo::IFrameForVP {
  void Check(const vudo::VPLocation& l) {
    if (l.matchState != 1) return;
    vudo::IRoute* r = routes->GetRouteByUID(l.routeId);
    if (r == nullptr) std::abort();
    vudo::CRouteSegment* seg = r->GetSegment(l.segment);
    if (seg == nullptr || l.point < 0 || l.point + 1 >= int(seg->PointCount())) std::abort();
    r->DecreaseRefNum();
  }
  void VehiclePositionChange(const vudo::VPLocation& l) override { Check(l); }
  void GPSException() override {}
  void Reroute() override { vp->RerouteRequireFinished(); }
  void InvalidGPSUpdate(vudo::VPLocation&) override {}
  int MatchRouteChanged(int) override { return 0; }
  void VehicleDGChangeUnmatch(vudo::VPLocation&) override {}
  vudo::IRouteManager* routes = nullptr;
  vudo::CVP* vp = nullptr;
};

struct World {
  World() {
    ids = vudo_test::add_walk_team(manager, vudo_test::kWalkStart,
                                   {{WalkSeg(300), WalkSeg(400).dir(0).act(1), WalkSeg(200).act(2, 36)},
                                    {WalkSeg(300), WalkSeg(500).dir(180)},
                                    {WalkSeg(200).dir(45), WalkSeg(300).dir(90).act(0, 35), WalkSeg(100)}});
  }
  vudo::CRouteManager manager;
  std::vector<int> ids;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  CheckingFrame frame;
  frame.routes = &world.manager;
  vudo::CVPFactory::SetManualCycles(true);
  vudo::CVP* vp = vudo::CVPFactory::GetInstance();
  frame.vp = vp;
  vp->Init(&frame, &world.manager, "/tmp");
  vudo::IRoute* route = world.manager.GetRouteByUID(world.ids[0]);
  vp->SetNaviRoute(route);
  bool routed = true;
  vudo::tag_NmeaData last;
  const double lon0 = vudo_test::kWalkStart.x / 3600000.0, lat0 = vudo_test::kWalkStart.y / 3600000.0;
  for (size_t at = 0; at + 32 <= size; at += 32) {
    double lon, lat;
    float speed, course, heading;
    uint16_t second, flags;
    std::memcpy(&lon, data + at, 8);
    std::memcpy(&lat, data + at + 8, 8);
    std::memcpy(&speed, data + at + 16, 4);
    std::memcpy(&course, data + at + 20, 4);
    std::memcpy(&heading, data + at + 24, 4);
    std::memcpy(&second, data + at + 28, 2);
    std::memcpy(&flags, data + at + 30, 2);
    if (flags & 2) {
      routed = !routed;
      vp->SetNaviRoute(routed ? route : nullptr);
    }
    vudo::tag_NmeaData n = last;
    if (!(flags & 1)) {
      if (flags & 16) {
        n.lon = lon0 + (std::isfinite(lon) ? std::fmod(lon, 5000.0) : lon) / 85000.0;
        n.lat = lat0 + (std::isfinite(lat) ? std::fmod(lat, 5000.0) : lat) / 111000.0;
      } else {
        n.lon = lon;
        n.lat = lat;
      }
      n.speed = speed;
      n.course = course;
      n.heading = heading;
      const int s = (second + ((flags >> 8) << 16)) % 86400;
      n.hour = s / 3600;
      n.minute = s / 60 % 60;
      n.second = s % 60;
      n.datumFlag = (flags & 4) ? 1 : 0;
    }
    last = n;
    vp->SetNmea(n);
    while (vp->RunOnce()) {
    }
    if (flags & 8) {
      vudo::tag_LocPoint pts[12];
      if (vp->GetGPSList(pts, 12) > 12) std::abort();
      vp->GetConfirmReroute();
      vudo::VPLocation l;
      vp->GetVPLocation(l, -1);
      vp->GetVPLocation(l, world.ids[1]);
      vp->GetLastSucLocation(l);
    }
  }
  vudo::CVPFactory::Release();
  route->DecreaseRefNum();
  return 0;
}
