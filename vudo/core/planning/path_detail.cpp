// The detail blocks of a walking route reply and the completion of its paths.

#include <algorithm>

#include "vudo/core/planning/byte_reader.hpp"
#include "vudo/core/planning/path_decoder.hpp"
#include "vudo/core/route/route.hpp"

namespace vudo {
namespace {

// Decodes one detail block into the segment it names, and later finishes the paths. DecodeDetail
// checks the block's length, path and segment, then either has ReadFullDetail parse the names,
// attribute words, links and shape, or copies them from the first segment of the same table entry.
// A block needs a decoded preview before it, and one that does not parse to its exact length
// leaves its segment cleared. CompletePaths fills the shared tails from the route in slot 0, so it
// belongs after the detail blocks.
constexpr int kPoiRecordBytes = 41;
constexpr size_t kMaxPoints = 0xFFFF;

// One delta in reply units, x 15.625 truncated toward zero.
int64_t DeltaToEngine(int delta) { return static_cast<int64_t>(delta) * 125 / 8; }

// Leaves p untouched when either coordinate would leave the 32-bit range. A delta of -3 moves by
// -46, because -375 / 8 drops its fraction.
bool Move(tag_GeoPoint& p, int dx, int dy) {
  const int64_t x = int64_t(p.x) + DeltaToEngine(dx);
  const int64_t y = int64_t(p.y) + DeltaToEngine(dy);
  if (x < 0 || y < 0 || x > 0xFFFFFFFFll || y > 0xFFFFFFFFll) return false;
  p.x = static_cast<uint32_t>(x);
  p.y = static_cast<uint32_t>(y);
  return true;
}

// A single road class up to 10 gives the whole segment speed 5, which is 5000 / 60 = 83 per minute
// in whole numbers. Minutes round up: length 500 gives 582 / 83 = 7. Without such a class the
// speed stays 0 and the minutes are unknown.
uint16_t WalkingMinutes(const CRouteSegment& seg) {
  int speed = 0;
  for (uint32_t w : seg.attributeWords) {
    if (LinkAttribute::RoadClass(w) <= 10) speed = std::max(speed, 5);
  }
  const int u = speed * 1000;
  if (u < 60) return CRouteSegment::kUnknownMinutes;
  const long long perMinute = u / 60;
  const long long minutes = (static_cast<long long>(seg.length) + perMinute - 1) / perMinute;
  return static_cast<uint16_t>(std::clamp<long long>(minutes, 0, 0xFFFF));
}

}  // namespace

bool CPathDecoder::ReadFullDetail(ByteReader& r, CRouteSegment& seg, int flags) {
  std::u16string pool;
  if (flags & 0x02) {
    const int n = r.u16();
    r.units(static_cast<size_t>(n), pool);
  }
  const size_t ownNames = pool.size();
  pool.append(seg.roadName.begin(), seg.roadName.end());
  seg.namePool.assign(pool.begin(), pool.end());
  seg.attributeWords.clear();
  seg.links.clear();
  seg.linkFirstPoints.clear();
  seg.shapePoints.resize(std::min<size_t>(seg.shapePoints.size(), 1));
  // The shape must hold a point before the links are read: deltas build on back(), and size() - 1
  // serves as a link's first index.
  if (seg.shapePoints.empty()) seg.shapePoints.push_back(seg.previewPoints.empty() ? tag_GeoPoint{} : seg.previewPoints[0]);

  const int groups = r.u16();
  // A group takes at least five bytes.
  if (!r.ok() || static_cast<size_t>(groups) > r.left() / 5) return false;
  for (int g = 0; g < groups; ++g) {
    const uint32_t a = r.u32();
    // Reorders the low ten bits and keeps the upper 22 in place. Low bits 0x2A5 split into 2, 0xA
    // and 5 and become 2 | 0xA << 2 | 5 << 6 = 0x16A.
    uint32_t word = ((a >> 8) & 0x3) | ((a >> 4) & 0xF) << 2 | (a & 0xF) << 6 | (a & 0xFFFFFC00u);
    const int nameLength = LinkAttribute::NameLength(word);
    // Offset 0xFFF with the road name's length stands for the road name, which was appended behind
    // the block's own names. With 40 own units the offset becomes 40.
    if (LinkAttribute::NameOffset(word) == 0xFFF && static_cast<size_t>(nameLength) == seg.roadName.size()) {
      word = (word & 0x000FFFFFu) | static_cast<uint32_t>(ownNames & 0xFFF) << 20;
    }
    // A name reaching outside the pool is no name.
    if (size_t(LinkAttribute::NameOffset(word)) + size_t(nameLength) > seg.namePool.size()) {
      word &= ~(0x3Fu << 14);
    }
    const size_t wordIndex = seg.attributeWords.size();
    seg.attributeWords.push_back(word);
    const int links = r.u8();
    for (int l = 0; l < links; ++l) {
      if (!r.ok() || seg.links.size() >= kMaxPoints) return false;
      CLinkSeg link;
      link.attributeIndex = static_cast<uint16_t>(wordIndex);
      const uint8_t b = r.u8();
      if (b & 0x01) {
        link.laneA = r.u32();
        // The word belongs to the group, so one link with this bit changes bits 2-5 for all links
        // of the group.
        uint32_t& w = seg.attributeWords[wordIndex];
        w = (w & ~(0xFu << 2)) | (2u << 2);
      }
      if (b & 0x02) link.laneB = r.u32();
      if (b & 0x04) r.skip(static_cast<size_t>(r.u8()) * 2);
      link.serviceFlag = (b >> 3) & 1;
      int markDx = 0, markDy = 0;
      // Only read here: the offset counts from the link's first point, which is not known until
      // its shape has been decoded.
      if (b & 0x10) {
        markDx = r.s16();
        markDy = r.s16();
        link.markedKind = r.u8();
        link.hasMarkedPoint = true;
      }
      link.ioFlag = (b >> 5) & 1;
      link.trafficLight = (b >> 6) & 1;
      if (m_version >= 23) {
        const int pois = r.u8();
        // The 41 bytes are the sum of the reads below and the four skipped, so the constant must
        // change with the record.
        if (static_cast<size_t>(pois) > r.left() / kPoiRecordBytes) return false;
        for (int i = 0; i < pois; ++i) {
          tag_LinkPoi poi;
          poi.kind = r.u8();
          poi.nameOffset = r.u16();
          poi.lon = r.f32();
          poi.lat = r.f32();
          poi.value = r.u32();
          poi.byte1 = r.u8();
          poi.byte2 = r.u8();
          poi.fvalue = r.f32();
          poi.value8a = r.u64();
          poi.value8b = r.u64();
          r.skip(4);
          link.pois.push_back(poi);
        }
      }
      const uint16_t pointWord = r.u16();
      // 0xC003 means three points with one-byte deltas, starting at a new point. With ten points
      // so far, such a link begins at index 10; without bit 15 it begins at 9, sharing the
      // previous last point.
      const size_t count = pointWord & 0x3FFF;
      const bool bytes = pointWord & 0x4000;
      const bool newPoint = pointWord & 0x8000;
      if (!r.ok() || count > r.left() / (bytes ? 2 : 4)) return false;
      if (seg.shapePoints.size() + count > kMaxPoints) return false;
      const size_t first = newPoint ? seg.shapePoints.size() : seg.shapePoints.size() - 1;
      for (size_t i = 0; i < count; ++i) {
        const int dx = bytes ? r.s8() : r.s16();
        const int dy = bytes ? r.s8() : r.s16();
        tag_GeoPoint p = seg.shapePoints.back();
        if (!Move(p, dx, dy)) return false;
        seg.shapePoints.push_back(p);
      }
      if (first >= seg.shapePoints.size()) return false;  // a new first point that never came
      if (link.hasMarkedPoint) {
        link.markedPoint = seg.shapePoints[first];
        if (!Move(link.markedPoint, markDx, markDy)) link.hasMarkedPoint = false;
      }
      seg.linkFirstPoints.push_back(static_cast<uint16_t>(first));
      seg.links.push_back(std::move(link));
    }
  }
  return r.ok();
}

int CPathDecoder::DecodeDetail(const uint8_t* at, size_t remaining, size_t& consumed) {
  if (m_state == kEmpty || m_state == kFailed) return Fail(kErrNoPreview);
  m_state = kDetail;
  // Sets the error but not `consumed`, which therefore counts only after a return of 1.
  auto refuse = [this] {
    m_error = kErrMalformed;
    return 0;
  };
  if (remaining <= 5) return refuse();
  const size_t blockLength = static_cast<size_t>(at[0] | at[1] << 8);
  if (blockLength > remaining || blockLength < 6) return refuse();
  ByteReader r(at, blockLength);
  r.skip(2);
  const int segIndex = r.u16();
  const int path = r.u8();
  const int flags = r.u8();
  int slot = -1;
  if (path >= m_pathCount || !m_pathMap.Lookup(path, slot)) return refuse();
  CRoute* route = RouteOfSlot(slot);
  if (route == nullptr || segIndex >= route->GetSegmentNum()) return refuse();
  CRouteSegment& seg = *route->GetSegment(segIndex);

  bool good = true;
  if (flags & 0x04) {
    good = ReadFullDetail(r, seg, flags);
  } else {
    // The copy takes what the first segment holds now, so that segment's own detail has to be
    // decoded earlier.
    const SegmentPlace& place =
        seg.tableIndex < m_firstOfTable.size() ? m_firstOfTable[seg.tableIndex] : SegmentPlace{};
    CRoute* source = RouteOfSlot(place.slot);
    const CRouteSegment* from = source != nullptr ? source->GetSegment(place.segment) : nullptr;
    if (from != nullptr && from != &seg) {
      seg.namePool = from->namePool;
      seg.attributeWords = from->attributeWords;
      seg.links = from->links;
      seg.linkFirstPoints = from->linkFirstPoints;
      seg.shapePoints = from->shapePoints;
    }
  }
  // Both optional parts are skipped, not ignored, because the length check below needs every byte
  // accounted for.
  if (good && (flags & 0x10)) r.skip(r.u16());
  if (good && (flags & 0x20)) r.skip(static_cast<size_t>(r.u8() & 0x0F) * 2);
  seg.walkMinutes = WalkingMinutes(seg);
  if (!good || !r.ok() || r.consumed() != blockLength) {
    seg.Clear();
    m_error = kErrMalformed;
    return 0;
  }
  // Overlapped segments at the end get no block of their own to wait for: with 12 segments, 4 of
  // them overlapped, index 7 of the last path completes the reply.
  if (path == m_pathCount - 1 && segIndex == route->GetSegmentNum() - route->GetOverlapedSegCnt() - 1) {
    m_state = kComplete;
  }
  m_error = 0;
  consumed = blockLength;
  return 1;
}

void CPathDecoder::CompletePaths() {
  CRoute* first = RouteOfSlot(0);
  int firstOwn = 0;
  m_ownCount.Lookup(0, firstOwn);
  for (auto pos = m_pathMap.GetStartPosition(); pos != nullptr;) {
    int slot = -1;
    m_pathMap.GetNextAssoc(pos, slot);
    CRoute* route = RouteOfSlot(slot);
    if (route == nullptr || first == nullptr) continue;
    int own = 0, rejoin = 0;
    m_ownCount.Lookup(slot, own);
    m_rejoin.Lookup(slot, rejoin);
    if (slot != 0) {
      // With 3 own segments of 5 and rejoin index 6, segments 3 and 4 copy 6 and 7 of the first
      // route. Stopping at firstOwn keeps the copy within that route's own segments.
      for (int s = own, from = rejoin; s < route->GetSegmentNum() && from < firstOwn; ++s, ++from) {
        *route->GetSegment(s) = *first->GetSegment(from);
      }
    }
    route->DataUpdate();
    route->SetIsRouteOK(1);
  }
  // The routes are the manager's now: a later failure must not take them.
  m_ownIds.clear();
}

}  // namespace vudo
