// Walking route replies from the network: any bytes decoded into a real
// route manager that already holds one decoded reply. A refused reply must
// leave the listed routes as they were; every valid route is walked through
// every getter, with its records checked to stay inside their own arrays.
//
// The custom mutator keeps most inputs past the envelope: after libFuzzer's
// own mutation it sets the length L and, from version 24 on, the check value.

#include <cstdint>
#include <cstring>
#include <vector>

#include "vudo/core/planning/path_decoder.hpp"
#include "vudo/core/route/route.hpp"
#include "vudo/core/route/route_manager.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// One small valid reply of version 26 (a single segment with one link).
std::vector<uint8_t> First() {
  std::vector<uint8_t> b = {0, 0, 0, 26, 0, 0, 0, 0, 0, 3};
  const uint8_t preview[] = {
      0, 0, 1, 0,                    // length, 1 path, no flags
      0, 0,                          // no pool
      1, 0,                          // one table entry
      100, 0, 100, 0, 0,             // lengths, no name
      0, 0, 0x99, 1, 0, 0, 0x8C, 0,  // first point
      0, 0, 0, 0, 0, 0,              // strategy, f = 1 (below), g = 0, direction
  };
  std::vector<uint8_t> p(preview, preview + sizeof preview);
  p[22] = 1;
  // Version 22+: start, ids, names, end, ids, names; 25+: two child counts;
  // 24+: one byte; then one reference.
  for (int i = 0; i < 8; ++i) p.push_back(0);
  p.push_back(0);
  p.push_back(0);
  for (int i = 0; i < 8; ++i) p.push_back(0);
  p.push_back(0);
  p.push_back(0);
  p.push_back(0);
  p.push_back(0);
  p.push_back(0);
  const uint8_t ref[] = {0, 0, 0, 0, 0, 0};
  p.insert(p.end(), ref, ref + sizeof ref);
  p[0] = uint8_t(p.size());
  p[1] = uint8_t(p.size() >> 8);
  // One full detail block: one group (A, one link: flags 0, no POIs, one
  // point as byte steps).
  const uint8_t detail[] = {0, 0, 0, 0, 0, 4, 1, 0, 3, 0, 0, 0, 1};
  std::vector<uint8_t> d(detail, detail + sizeof detail);
  d.push_back(0);     // link flags
  d.push_back(0);     // no POIs
  d.push_back(1);     // one point
  d.push_back(0x40);  // byte steps
  d.push_back(5);
  d.push_back(5);
  d[0] = uint8_t(d.size());
  b.insert(b.end(), p.begin(), p.end());
  b.insert(b.end(), d.begin(), d.end());
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  const uint16_t crc = vudo::CPathDecoder::CRC32(b.data() + 10, int(b.size() - 10));
  b[4] = uint8_t(crc);
  b[5] = uint8_t(crc >> 8);
  return b;
}

void Walk(vudo::CRoute& r) {
  const int n = r.GetSegmentNum();
  volatile long long sink = r.GetWholeRouteDistance() + r.GetWholeRouteTime() + r.GetRouteTMCTime() +
                            r.GetDestDirection() + r.GetRouteStrategy() + r.GetGroup() + r.GetIsBestPath() +
                            r.GetIsDivided() + r.GetDetailSegCount() + r.GetOverlapedSegCnt() + r.InitialRouteTrafficLoc();
  for (int s = 0; s < n; ++s) {
    vudo::CRouteSegment& seg = *r.GetSegment(s);
    const double* coor = r.GetSegCoor(s);
    Check(coor == nullptr || !seg.shapePoints.empty());
    if (coor != nullptr) sink = sink + static_cast<long long>(coor[2 * seg.shapePoints.size() - 1]);
    Check(seg.linkFirstPoints.size() == seg.links.size());
    for (size_t l = 0; l < seg.links.size(); ++l) {
      Check(seg.linkFirstPoints[l] < seg.shapePoints.size());
      Check(seg.LinkEndPoint(uint32_t(l)) < seg.shapePoints.size());
      Check(seg.links[l].attributeIndex < seg.attributeWords.size());
      sink = sink + r.GetLinkLength(s, int(l));
      int len = 0;
      const char16_t* name = seg.AttributeName(seg.LinkAttributeWord(uint32_t(l)), len);
      if (name != nullptr) sink = sink + name[len - 1];
      for (const vudo::tag_LinkPoi& poi : seg.links[l].pois) {
        const char16_t* pn = seg.PoiName(poi, len);
        if (pn != nullptr) sink = sink + pn[len - 1];
      }
    }
    int total = 0, rest = 0, main = 0, assist = 0;
    for (int p = 0; p < seg.PointCount(); p += 1 + seg.PointCount() / 8) {
      Check(r.GetRemainLength(s, p, seg.shapePoints[size_t(p)], total, rest) == 1);
    }
    r.GetRemainTime(s, seg.length, total, rest, 0);
    Check(r.GetSegAction(s, main, assist) == 1);
    sink = sink + r.GetSegTime(s) + total + rest;
  }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> first = First();
  vudo::CRouteManager mgr;
  vudo::CPathDecoder dec;
  mgr.Lock();
  Check(dec.Decode(first.data(), int(first.size()), &mgr) == 1);
  int count = 0;
  const int* ids = mgr.GetAllRouteID(count);
  const std::vector<int> before(ids, ids + count);
  Check(count == 1);
  dec.Reset();
  const int ok = dec.Decode(data, int(size), &mgr);
  mgr.Unlock();
  const int state = dec.GetState();
  Check(state >= -1 && state <= 3);
  ids = mgr.GetAllRouteID(count);
  const std::vector<int> after(ids, ids + count);
  if (ok == 0) Check(after == before);
  for (int i = 0; i < vudo::CRouteManager::kMaxRoutes; ++i) {
    auto* r = static_cast<vudo::CRoute*>(mgr.GetRoute(i));
    if (r != nullptr && r->IsValid()) Walk(*r);
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (size < 10 || (seed & 7) == 0) return size;
  const size_t n = size > 0xFFFFFF ? 0xFFFFFF : size;
  data[0] = uint8_t(n);
  data[1] = uint8_t(n >> 8);
  data[2] = uint8_t(n >> 16);
  if (data[3] >= 24) {
    const uint16_t crc = vudo::CPathDecoder::CRC32(data + 10, int(n - 10));
    data[4] = uint8_t(crc);
    data[5] = uint8_t(crc >> 8);
  }
  return size;
}
