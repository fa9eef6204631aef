// Sequences of host fixes into vehicle position: each 48-byte record is one
// step (a fix through SetNmea and one cycle body, a cycle with no fix, a
// route change, the start of navigation or the queries), with any doubles
// (NaN, infinities, huge values), time jumps of up to +-10^9 s, repeated
// times, kind 3 and the WGS-84 flag. The same fixes are graded and matched
// by a grading and matcher pair of their own, so their figures can be
// checked: quality and reliability finite and in range, weights finite, and
// every handed-out position non-zero and within engine units.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_manager.hpp"
#include "raz/position/gps_manager.hpp"
#include "raz/position/lmm.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/position/vp.hpp"

namespace {

constexpr double kLon = 116.30, kLat = 39.90;
// Engine longitudes run east from 0 to 360 degrees (west ones above 180).
constexpr uint32_t kMaxLon = 360u * 3600000u, kMaxLat = 90u * 3600000u;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void checkLocation(const VPLocation& l) {
  check(l.pos.x != 0);
  check(l.pos.x <= kMaxLon + 3600000u && l.pos.y <= kMaxLat + 3600000u);
}

class CheckingFrame final : public IFrameForVP {
 public:
  void VehiclePositionChange(VPLocation l) override { checkLocation(l); }
  void GPSException() override {}
  void Reroute() override {}
  void SetProbeInfo(tag_ProbeInformation& p) override {
    check(std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.speed) &&
          std::isfinite(p.course));
  }
  void InvalidGPSUpdate(VPLocation l) override { checkLocation(l); }
  int MatchRouteChanged(int) override { return 0; }
  void AppendLogInfo(const char*, int, int, int, int, int) override {}
  const char* GetDeviceID() override { return "fuzz"; }
  const char* GetCifa() override { return ""; }
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }
};

uint32_t units(double deg) { return static_cast<uint32_t>(deg * 3600000.0); }

// A route with a straight piece, a tunnel, a zigzag, a repeated point and a
// loop back over itself.
void fillRoute(raz::IRoute& route) {
  const double shapes[][8] = {
      {0, 0, 0.005, 0, 0.010, 0, 0.010, 0},          // east, ending on a repeated point
      {0.010, 0, 0.012, 0.001, 0.014, 0, 0.016, 0.001},  // zigzag
      {0.016, 0.001, 0.016, 0.004, 0.008, 0.004, 0.008, -0.002},  // back over the start
  };
  for (int s = 0; s < 3; ++s) {
    unsigned int index = 0;
    raz::CRouteSegment* seg = route.CreateSegment(index);
    seg->pointCount = 4;
    seg->shapePoints = new tag_GeoPoint[4];
    for (int p = 0; p < 4; ++p)
      seg->shapePoints[p] = tag_GeoPoint{units(kLon + shapes[s][2 * p]), units(kLat + shapes[s][2 * p + 1])};
    seg->linkCount = 2;
    seg->links = new raz::CLinkSeg[2];
    seg->linkFirstPoints = new uint16_t[2]{0, 2};
    seg->attributeWordCount = 2;
    raz::link_attr::Fields normal, tunnel;
    tunnel.type = raz::LinkType_Tunnel;
    normal.roadClass = static_cast<uint32_t>(s);
    seg->attributeWords = new uint64_t[2]{raz::link_attr::Make(normal), raz::link_attr::Make(tunnel)};
    seg->links[0].ResetToZero();
    seg->links[1].ResetToZero();
    seg->links[1].attributeIndex = 1;
    seg->links[0].serviceArea = s == 1;
    seg->assistantAction = s == 0 ? 34 : 0;
  }
  route.Init();
  route.SetNaviID("fuzz");
  route.SetIsRouteOK(1);
}

struct Step {
  uint8_t op;
  uint8_t kind;
  uint8_t flags;
  uint8_t pad;
  int32_t dt;
  double lon, lat, speed, course, accuracy;
};
static_assert(sizeof(Step) == 48, "one record is 48 bytes");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setenv("TZ", "UTC", 1);
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  CRouteManager manager;
  manager.Lock();
  const int team = manager.CreateNewTeam();
  const int uid = manager.CreateRoute();
  raz::IRoute* built = manager.GetRoute(uid);
  built->SetTeamID(team);
  fillRoute(*built);
  manager.Unlock();
  raz::IRoute* route = manager.GetRouteByUID(uid);

  CheckingFrame frame;
  {
    auto vp = std::make_unique<raz::CVP>();
    vp->Attach(&frame, &manager);
    raz::GPSManager gps;
    raz::CLMM lmm;
    lmm.Init(route, &gps);
    int64_t time = 1700000000;
    for (size_t at = 0; at + sizeof(Step) <= size && at < 400 * sizeof(Step); at += sizeof(Step)) {
      Step s;
      std::memcpy(&s, data + at, sizeof s);
      switch (s.op % 8) {
        case 0:
        case 1:
        case 2: {
          time += s.dt % 1000000001;
          // Near the route unless the record asks for any coordinate.
          double lon = s.lon, lat = s.lat;
          if (s.flags & 1) {
            lon = kLon + std::fmod(std::isfinite(s.lon) ? s.lon : 0, 1.0) * 0.02;
            lat = kLat + std::fmod(std::isfinite(s.lat) ? s.lat : 0, 1.0) * 0.02;
          }
          raz::tag_NmeaData d;
          d.longitude = lon;
          d.latitude = lat;
          d.speed = s.speed;
          d.course = s.course;
          d.accuracy = s.accuracy;
          d.kind = s.kind % 4;
          d.wgs84 = (s.flags & 2) ? 1 : 0;
          const int64_t t = time < 0 ? 0 : time;
          int y, mo, dd, h, mi, sec;
          RAZ_BaseLib::ToolKit::DecodeTime(t, y, mo, dd, h, mi, sec);
          d.year = y;
          d.month = mo;
          d.day = dd;
          d.hour = h;
          d.minute = mi;
          d.second = sec;
          vp->SetNmea(d);
          vp->Cycle(false);
          // The same fix into the checked pair, as the module takes it.
          if (std::isfinite(lon) && std::isfinite(lat) && std::isfinite(s.speed) && std::isfinite(s.course) &&
              std::isfinite(s.accuracy) && lon >= 0.01 && lon <= 180 && lat >= 0 && lat <= 90 && !d.wgs84) {
            raz::GPSInfo f;
            f.SetData(units(lon), units(lat), float(std::fmax(-1.0, std::fmin(s.speed, 1000.0))),
                      float(std::fmax(-1.0, std::fmin(s.course, 360.0))),
                      float(std::fmax(0.0, std::fmin(s.accuracy, 100000.0))), y, mo, dd, h, mi, sec, d.kind);
            gps.SetGPS(f);
            check(std::isfinite(gps.GetDQ()) && gps.GetDQ() >= 0 && gps.GetDQ() <= 2000);
            check(std::isfinite(gps.GetCurrDQ()));
            raz::tag_GPSAttr a;
            raz::GPSInfo last;
            if (gps.GetLastAllGpsByIndex(0, last, a))
              check(std::isfinite(a.reliability) && a.reliability >= 0 && a.reliability <= 1);
            lmm.MatchProcess();
            check(std::isfinite(lmm.GetThreshold()));
            check(lmm.GetCandidateCount() <= raz::CLMM::kMaxCandidates);
            if (lmm.GetCandidateCount() > 0) {
              const raz::LinkMatchInfo& b = lmm.GetBest();
              check(std::isfinite(b.totalWeight) && std::isfinite(b.smoothedWeight) &&
                    std::isfinite(b.continueWeight));
            }
            if (s.flags & 4) lmm.WholeRouteMatchOK();
          }
          break;
        }
        case 3:
          clock.Advance(std::chrono::milliseconds(1000 + (s.dt & 0xFFF)));
          vp->Cycle(false);
          break;
        case 4:
          vp->SetNaviRoute((s.flags & 1) ? nullptr : route);
          break;
        case 5:
          vp->StartGPSNavi();
          lmm.StartGpsNavi();
          break;
        case 6:
          vp->SetIsMutipleRouteMatch(s.flags & 1);
          vp->RerouteRequireFinished();
          break;
        default: {
          tag_GeoPoint pts[8];
          check(vp->GetGPSList(pts, 8) <= 8);
          float h, c;
          vp->GetCarDirInfo(h, c);
          check(std::isfinite(h) && std::isfinite(c));
          VPLocation l;
          uint32_t secs;
          vp->GetLocationForDR(l, secs);
          vp->GetLastSucLocation(l);
          break;
        }
      }
      clock.Advance(std::chrono::milliseconds(1000));
    }
  }
  route->DecreaseRefNum();
  RAZ_BaseLib::SetClock(nullptr);
  return 0;
}
