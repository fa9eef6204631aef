// Route replies from the network: any bytes decoded into a real route store
// that already holds one answer. A refused reply must leave the store's
// routes and navigation id as they were; every decoded route is walked
// through the readers that guidance and the facade use, and its records are
// checked to stay inside their own arrays, then set up in guidance, listed
// and driven: a few emulator ticks (one of them a jump) and a GPS step on
// the route's first point.
//
// The custom mutator keeps most inputs past the header: after libFuzzer's
// own mutation it sets the version, the length N and the checksum, and for a
// compressed payload it mutates the inflated bytes and compresses them again.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raz/baselib/checksum.hpp"
#include "raz/core/planning/path_decoder.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_manager.hpp"
#include "raz/guidance/dg.hpp"
#include "raz/guidance/frame_for_dg_idle.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Seal(uint8_t* m, size_t size) {
  if (size < 50) return;
  uint32_t n = uint32_t(size > 0xFFFFFF ? 0xFFFFFF : size);
  m[0] = uint8_t(n);
  m[1] = uint8_t(n >> 8);
  m[2] = uint8_t(n >> 16);
  m[3] = 5;
  uint16_t crc = n == 50 ? 0 : uint16_t(RAZ_BaseLib::CRC32(m + 50, int(n - 50)));
  m[4] = uint8_t(crc);
  m[5] = uint8_t(crc >> 8);
}

void Walk(raz::IRoute& r) {
  const unsigned segments = r.GetSegmentNum();
  r.GetWholeRouteDistance();
  int count = 0;
  r.GetPassCoor(count);
  for (unsigned s = 0; s < segments; ++s) {
    raz::CRouteSegment* seg = r.GetSegment(s);
    Check(seg != nullptr);
    const double* deg = r.GetSegCoor(s);
    double sum = 0;
    for (unsigned p = 0; deg && p < seg->pointCount; ++p) sum += deg[2 * p] + deg[2 * p + 1];
    (void)sum;
    Check(seg->roadNamePoolLength == 0 || seg->roadNamePool != nullptr);
    for (unsigned w = 0; w < seg->attributeWordCount; ++w) {
      uint64_t word = seg->attributeWords[w];
      Check(raz::link_attr::NameLength(word) == 0 ||
            raz::link_attr::NameOffset(word) + raz::link_attr::NameLength(word) <= seg->roadNamePoolLength);
    }
    for (unsigned j = 0; j < seg->linkCount; ++j) {
      Check(seg->linkFirstPoints[j] < seg->pointCount);
      Check(seg->links[j].attributeIndex < seg->attributeWordCount);
      unsigned speed, status, time, length;
      r.GetLinkStatus(int(s), int(j), speed, status, time, length);
      r.GetLinkLength(s, j);
      for (unsigned k = 0; k < seg->links[j].cameraCount; ++k) sum += seg->links[j].cameras[k].x;
    }
    raz::MainAction main;
    raz::AssistantAction assistant;
    r.GetSegAction(s, main, assistant);
    unsigned total = 0, segTime = 0, totalRemain = 0, segRemain = 0;
    r.GetRemainTime(s, seg->length / 2, total, segTime);
    if (seg->pointCount != 0) r.GetRemainLength(s, 0, seg->shapePoints[0], totalRemain, segRemain);
    int topo = 0;
    r.GetTopoIDList(int(s), 0, 5000, seg->length, topo);
    r.IsNearRoadBlocked(s, seg->length, 0);
  }
}

void Drive(raz::IRoute& r) {
  CFrameForDGIdle frame;
  CDG dg;
  dg.SetFrame(&frame);
  int count = 0;
  tag_NaviGuide* list = dg.GetNaviGuideList(count, &r);
  Check(count == 0 || list != nullptr);
  for (int i = 0; i < count; ++i) Check(list[i].nameLength == 0 || list[i].name != nullptr);
  dg.SetNaviRoute(&r, 1, 0, 0, tag_GeoPoint{});
  const unsigned segments = r.GetSegmentNum();
  if (dg.StartEmulatorNavi() == 1) {
    dg.SetEmulatorSpeed(120);
    for (int tick = 0; tick < 12; ++tick) {
      if (tick == 3) dg.SetEmulatorJump();
      dg.RunEmulatorCycle();
      Check(static_cast<unsigned>(dg.CurrentSegment()) < segments);
    }
    dg.StopEmulatorNavi();
  }
  if (dg.StartGPSNavi() == 1 && segments > 0 && r.GetSegment(0)->pointCount > 0) {
    VPLocation at;
    at.onRoute = 1;
    at.routeUID = r.GetUniqueID();
    at.segIndex = 0;
    at.pointIndex = 0;
    at.pos = r.GetSegment(0)->shapePoints[0];
    dg.VPLocationChange(at);
    dg.RunGPSCycle();
    at.segIndex = static_cast<int32_t>(segments - 1);
    at.pointIndex = 0;
    const int code = dg.vpLocationUpdateProc(at);
    Check(code >= kStepDone && code <= kStepNotOnRoute);
    dg.StopGPSNavi(1);
  }
  dg.SetNaviRoute(nullptr, 1, 0, 0, tag_GeoPoint{});
}

std::vector<int> Ids(CRouteManager& store) {
  int n = 0;
  const int* ids = store.GetAllRouteID(n);
  return std::vector<int>(ids, ids + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CPathDecoder decoder;
  CRouteManager store;
  store.SetNaviID("before");
  // One earlier answer already in the store: a finished one-segment route.
  store.Lock();
  int team = store.CreateNewTeam();
  raz::IRoute* earlier = store.GetRoute(store.CreateRoute());
  earlier->SetTeamID(team);
  unsigned index = 0;
  raz::CRouteSegment* seg = earlier->CreateSegment(index);
  seg->pointCount = 3;
  seg->shapePoints = new tag_GeoPoint[3]{{418680000, 143640000}, {418690000, 143640000}, {418690000, 143650000}};
  earlier->Init();
  earlier->SetNaviID("before");
  earlier->SetIsRouteOK(1);
  store.Unlock();
  std::vector<int> before = Ids(store);
  char idBefore[64] = {};
  store.GetNaviID(idBefore, sizeof idBefore);

  decoder.Reset();
  store.Lock();
  int ok = decoder.Decode(data, int(size), &store);
  int state = decoder.GetState();
  store.Unlock();
  if (!ok) {
    Check(state == -1 || state == 2);
    Check(Ids(store) == before);
    char idAfter[64] = {};
    store.GetNaviID(idAfter, sizeof idAfter);
    Check(std::strcmp(idBefore, idAfter) == 0);
    if (state == -1) Check(decoder.GetErrorCode() != 0);
  } else {
    Check(state == 1 || state == 3);
    if (state == 1) decoder.RemoveNewRoutes(&store);
  }
  for (int uid : Ids(store)) {
    raz::IRoute* r = store.GetRouteByUID(uid);
    if (r == nullptr) continue;
    Walk(*r);
    Drive(*r);
    r->DecreaseRefNum();
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  const bool compressed = size > 54 && (data[9] & 0x08);
  if (compressed && (seed & 3) != 0) {
    // Mutate the inflated payload and compress it again.
    uint32_t inflated = uint32_t(data[50]) | uint32_t(data[51]) << 8 | uint32_t(data[52]) << 16 |
                        uint32_t(data[53]) << 24;
    if (inflated > 0 && inflated < (1u << 20)) {
      std::vector<uint8_t> plain(size_t(inflated) * 2 + 64);
      uLongf got = uLongf(inflated);
      if (uncompress(plain.data(), &got, data + 54, uLong(size - 54)) == Z_OK && got == inflated) {
        size_t n = LLVMFuzzerMutate(plain.data(), got, plain.size());
        if (seed & 4) n = got;  // keep S: only the bytes change
        std::vector<uint8_t> z(compressBound(uLong(n)));
        uLongf zn = uLongf(z.size());
        if (compress2(z.data(), &zn, plain.data(), uLong(n), Z_BEST_SPEED) == Z_OK && 54 + zn <= max_size) {
          data[50] = uint8_t(n);
          data[51] = uint8_t(n >> 8);
          data[52] = uint8_t(n >> 16);
          data[53] = uint8_t(n >> 24);
          std::memcpy(data + 54, z.data(), zn);
          size = 54 + zn;
          Seal(data, size);
          return size;
        }
      }
    }
  }
  size = LLVMFuzzerMutate(data, size, max_size);
  // Most inputs get a valid header so that they reach the payload.
  if (size >= 50 && (seed % 8) != 0) {
    if ((seed % 16) != 1) data[6] = 0;
    Seal(data, size);
  }
  return size;
}
