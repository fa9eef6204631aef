// Traffic update replies through the glue that applies them: any bytes as
// the traffic service's answer for a route in a real route store, with the
// car matched at a fuzzed segment and link. Applying may change the links'
// times and statuses and the route's ETA, never the route's shape: every
// link keeps a time of at least 1 s and a status of 0 to 7, every segment's
// time is the sum of its links' times, and the avoid areas handed out carry
// names of their stated lengths.
//
// Input: byte 0 the matched segment, byte 1 the matched link, then the
// reply; half the inputs get a header with the true length and version 1,
// so that mutations reach the path records.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/route/link_seg.hpp"
#include "raz/core/route/route_manager.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/traffic/avoid_restriction_area.hpp"
#include "raz/traffic/tmc.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int kSegments = 3;
constexpr int kLinks = 5;

class Frame final : public IFrameForTmc {
 public:
  // Set by the fuzz thread, read also by the traffic thread.
  std::atomic<int> segment{0}, link{0};
  int GetIsNaving() override { return 1; }
  void GetCarXY(uint32_t& x, uint32_t& y) override { x = 418680000u, y = 143640000u; }
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }
  void TMCUpdate(unsigned int) override {}
  int GetCurMatchLocation(int, int& s, int& l, int& totalRemain, int& segmentRemain) override {
    s = segment;
    l = link;
    totalRemain = 1000;
    segmentRemain = 100;
    return 1;
  }
  void GetRouteTypeAndFlag(int& type, int& flag) override { type = 0, flag = 0; }
  int GetRemainViaPoint(tag_GeoPoint*, int) override { return 0; }
  void AppendLogInfo(const char*, int, int, int, int) override {}
  void GetRouteOption(int& option) override { option = 0; }
};

// A route of three segments of five 100-m links, each link 10 s.
int AddRoute(CRouteManager& store) {
  store.Lock();
  const int team = store.CreateNewTeam();
  raz::IRoute* route = store.GetRoute(store.CreateRoute());
  route->SetTeamID(team);
  for (int s = 0; s < kSegments; ++s) {
    unsigned index = 0;
    raz::CRouteSegment* seg = route->CreateSegment(index);
    seg->pointCount = kLinks + 1;
    seg->shapePoints = new tag_GeoPoint[kLinks + 1];
    for (int p = 0; p <= kLinks; ++p) {
      seg->shapePoints[p] = tag_GeoPoint{418680000u + uint32_t(s * kLinks + p) * 1200u, 143640000u};
    }
    seg->linkCount = kLinks;
    seg->links = new raz::CLinkSeg[kLinks];
    seg->linkFirstPoints = new uint16_t[kLinks];
    for (int l = 0; l < kLinks; ++l) {
      seg->links[l].length = 100;
      seg->links[l].time = 10;
      seg->links[l].topologyId = uint32_t(s * kLinks + l + 1);
      seg->linkFirstPoints[l] = uint16_t(l);
    }
  }
  route->Init();
  route->SetNaviID("fuzz");
  route->SetIsRouteOK(1);
  const int uid = route->GetUniqueID();
  store.Unlock();
  store.SelectRoute(uid);
  return uid;
}

struct World {
  Frame frame;
  CRouteManager store;
  CTmc tmc;
  int uid = 0;
  World() {
    uid = AddRoute(store);
    Check(tmc.Init(&frame, &store) == 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  if (size < 2) return 0;
  world->frame.segment = data[0] % (kSegments + 1);
  world->frame.link = data[1] % (kLinks + 1);
  std::vector<uint8_t> reply(data + 2, data + size);
  if (reply.size() >= 7 && (data[0] & 0x80)) {
    const uint32_t n = uint32_t(reply.size() > 0xFFFFFF ? 0xFFFFFF : reply.size());
    reply[0] = uint8_t(n);
    reply[1] = uint8_t(n >> 8);
    reply[2] = uint8_t(n >> 16);
    reply[3] = 1;
  }
  int routeId = 0;
  world->tmc.SetTmcReqParam(routeId);  // takes the matched place from the frame
  world->tmc.ReceiveNetData(world->uid, reply.data(), int(reply.size()));

  raz::IRoute* route = world->store.GetRouteByUID(world->uid);
  Check(route != nullptr);
  Check(route->GetSegmentNum() == kSegments);
  for (unsigned s = 0; s < kSegments; ++s) {
    const raz::CRouteSegment* seg = route->GetSegment(s);
    Check(seg != nullptr && seg->linkCount == kLinks);
    uint64_t sum = 0;
    for (int l = 0; l < kLinks; ++l) {
      Check(seg->links[l].time.load() >= 1);
      Check(seg->links[l].trafficStatus.load() <= 7);
      sum += seg->links[l].time.load();
    }
    Check(seg->time.load() == sum);
  }
  route->DecreaseRefNum();
  if (const tag_AvoidJamArea* jam = world->tmc.GetAvoidRouteArea()) {
    Check(jam->nameLength == 0 || jam->name != nullptr);
  }
  if (const tag_AvoidRestrictionArea* area = world->tmc.GetAvoidRestrictRouteArea()) {
    Check(area->nameLength == 0 || area->name != nullptr);
  }
  return 0;
}
