// Detail blocks of the route reply: one segment of one route each, with its
// attribute groups, link records and shape steps.

#include <algorithm>
#include <memory>

#include "raz/core/planning/path_decoder.hpp"
#include "raz/core/planning/reply_decoding.hpp"
#include "raz/core/planning/reply_reader.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/owned_copy.hpp"

using raz::planning::ReplyReader;
namespace wire = raz::planning::wire;

namespace {

// Free-flow speeds of road classes 0 to 10, km/h.
constexpr uint32_t kClassSpeed[16] = {90, 60, 50, 40, 30, 30, 60, 45, 35, 30, 20, 0, 0, 0, 0, 0};

// A 3-byte sign-and-magnitude offset in shape units, as engine units.
int32_t CameraOffset(const uint8_t* b) {
  // The top bit of the third byte is the sign and the other 23 bits are the magnitude. Bytes 0x40,
  // 0x00, 0x80 give magnitude 64, negative, so -64 shape units and -1000 engine units.
  int32_t magnitude = int32_t(b[0] | b[1] << 8 | (b[2] & 0x7F) << 16);
  return wire::ShapeDeltaToEngine((b[2] & 0x80) ? -magnitude : magnitude);
}

// Where one link record puts what it decodes: the link, the shape array
// (room for the record's steps after the `points` so far) and the link's
// first point index.
struct LinkSink {
  raz::CLinkSeg* link = nullptr;
  tag_GeoPoint* shape = nullptr;
  uint16_t* firstPoint = nullptr;
};

// Reads one link record. `points` is the number of shape points so far
// (at least 1). False when the record passes the end; the link may then hold
// part of the record, and nothing past the shape's room is written.
bool ReadLink(ReplyReader& r, uint8_t extra, uint32_t& points, const LinkSink& sink) {
  raz::CLinkSeg* link = sink.link;
  if (extra & 0x01) {
    uint32_t topo = r.u32();
    link->topologyId = topo;
  }
  // These 8 bytes are not kept, but they must be stepped over or each later field would be read
  // from the wrong place.
  if (extra & 0x02) r.skip(8);
  uint16_t length = r.u16();
  // c tells which optional fields follow. m is only present with bit 0x80 of c and is zero
  // otherwise, so later tests of its bits then read as "absent".
  const uint8_t c = r.u8();
  const uint8_t m = (c & 0x80) ? r.u8() : 0;
  uint32_t laneInfo = (c & 0x01) ? r.u32() : 0;
  uint32_t laneSelect = (c & 0x02) ? r.u32() : 0;
  const uint8_t linkFlag = r.u8();
  const uint8_t h = r.u8();
  const uint8_t extraByte = (h & 0x40) ? r.u8() : 0;
  uint32_t ex = 0, ey = 0;
  if (h & 0x80) {
    ex = r.u32();
    ey = r.u32();
  }
  const uint8_t j = r.u8();
  if (j != 0) {
    // The block gets its own reader of exactly j bytes, while r moves past all of them. Bytes left
    // over at the block's end are thus ignored, and a count inside it cannot read into the next
    // field.
    ReplyReader block = r.sub(j);
    const uint8_t q = block.u8();
    const uint8_t* items = block.take(size_t(q) * 9);
    const uint8_t tail = block.u8();
    uint8_t tailMain = 0, tailAssistant = 0;
    if (tail != 0) {
      tailMain = block.u8();
      tailAssistant = block.u8();
    }
    // When the j bytes were there but their content overran them, only the inner reader has
    // failed. r is failed by hand so that the caller sees it too.
    if (!block.ok()) {
      r.fail();
      return false;
    }
    {
      if (q != 0) {
        link->extraItems = new raz::LinkExtraItem_t[q];
        link->extraItemCount = q;
        for (size_t k = 0; k < q; ++k) {
          // An item is 9 bytes: one for the kind and four each for longitude and latitude.
          ReplyReader item(items + 9 * k, items + 9 * k + 9);
          link->extraItems[k].kind = item.u8();
          link->extraItems[k].lon = float(raz::ToDegrees(item.u32()));
          link->extraItems[k].lat = float(raz::ToDegrees(item.u32()));
        }
      }
      link->tailMainAction = tailMain;
      link->tailAssistantAction = tailAssistant;
    }
  }
  if (c & 0x04) r.skip(size_t(r.u8()) * 2);
  const uint8_t* cameras = nullptr;
  size_t cameraCount = 0;
  if (c & 0x10) {
    // Without bit 0x01 of m there is no count byte and exactly one camera follows. The 7-byte
    // records are only located here, since their positions are relative to a shape point that is
    // not decoded yet.
    cameraCount = (m & 0x01) ? r.u8() : 1;
    cameras = r.take(cameraCount * 7);
  }
  const uint8_t* areaName = nullptr;
  uint8_t areaBytes = 0;
  if (c & 0x08) {
    areaBytes = r.u8();
    areaName = r.take(areaBytes);
  }
  uint8_t status = 0, speed = 0;
  uint16_t time = 0;
  if (extra & 0x04) {
    const uint8_t t = r.u8();
    if (t & 0x01) status = r.u8();
    if (t & 0x02) speed = r.u8();
    if (t & 0x04) time = r.u16();
  }
  // The low 14 bits are the step count, 0x4000 selects one signed byte per axis instead of two,
  // and 0x8000 says that the link starts at its first new point instead of the last one so far.
  const uint16_t s = r.u16();
  const uint32_t steps = s & 0x3FFF;
  const bool compact = (s & 0x4000) != 0;
  const uint8_t* stepBytes = r.take(size_t(steps) * (compact ? 2 : 4));
  // One check covers the reads above, because a failed reader stays failed. The pointers from
  // take() may be null until here, and the shape array has not been written yet.
  if (!r.ok()) return false;

  {
    // A link whose first point would be a new point that never comes keeps
    // the previous point, so the index stays inside the shape.
    const uint32_t first = ((s & 0x8000) && steps != 0) ? points : points - 1;
    *sink.firstPoint = uint16_t(first);
    // Steps are offsets from the point before, so the walk continues from the last point of the
    // previous link. With 10 points so far and 3 steps, the new ones go to indices 10 to 12, and
    // first is 10 with the 0x8000 bit, else 9.
    tag_GeoPoint at = sink.shape[points - 1];
    for (uint32_t k = 0; k < steps; ++k) {
      int32_t dx, dy;
      if (compact) {
        dx = int8_t(stepBytes[2 * k]);
        dy = int8_t(stepBytes[2 * k + 1]);
      } else {
        dx = int16_t(stepBytes[4 * k] | stepBytes[4 * k + 1] << 8);
        dy = int16_t(stepBytes[4 * k + 2] | stepBytes[4 * k + 3] << 8);
      }
      // A negative offset turned unsigned wraps, and the addition wraps back, so it subtracts.
      // Rounding happens per step: two steps of 1 move 15 + 15 = 30 units, one step of 2 moves 31,
      // so steps must not be summed before the conversion.
      at.x += uint32_t(wire::ShapeDeltaToEngine(dx));
      at.y += uint32_t(wire::ShapeDeltaToEngine(dy));
      sink.shape[points + k] = at;
    }
    // Bit 15 switches to units of ten: 0x81F4 holds 500 and gives 5000, while 0x01F4 stays 500.
    link->length = (length & 0x8000) ? uint32_t(length & 0x7FFF) * 10 : length;
    link->laneInfo = laneInfo;
    link->laneSelect = laneSelect;
    link->linkFlag = linkFlag;
    link->linkFlags = h;
    link->branched = h & 0x01;
    link->inOutFlag = (h >> 5) & 1;
    link->extraByte = extraByte;
    if (h & 0x80) {
      link->extraPointLon = float(raz::ToDegrees(ex));
      link->extraPointLat = float(raz::ToDegrees(ey));
      link->hasExtraPoint = 1;
    }
    link->fork = (c >> 5) & 1;
    link->trafficLight = (c >> 6) & 1;
    link->flag5 = (c >> 7) & 1;
    link->flag6 = (m >> 2) & 1;
    link->flag7 = (m >> 1) & 1;
    if (cameraCount != 0) {
      // Camera offsets count from the link's own first point, which exists in the array now that
      // the steps are written.
      const tag_GeoPoint origin = sink.shape[first];
      link->cameras = new raz::LinkCamera_t[cameraCount];
      link->cameraCount = uint8_t(cameraCount);
      for (size_t k = 0; k < cameraCount; ++k) {
        const uint8_t* b = cameras + 7 * k;
        raz::LinkCamera_t& cam = link->cameras[k];
        cam.x = int32_t(origin.x + uint32_t(CameraOffset(b)));
        cam.y = int32_t(origin.y + uint32_t(CameraOffset(b + 3)));
        // The last byte packs three values. 0x6A gives type 2, flag 1 and a speed limit of 6 * 10
        // = 60; the highest limit, 150, still fits the byte.
        cam.type = b[6] & 7;
        cam.flag = (b[6] >> 3) & 1;
        cam.speedLimit = uint8_t((b[6] >> 4) * 10);
      }
    }
    if (c & 0x08) {
      link->serviceArea = 1;
      // This length counts bytes, unlike the toll gate and signpost texts, whose lengths count
      // code units. An odd last byte is dropped, and serviceArea stays set even when no name
      // results.
      const size_t units = areaBytes / 2;
      link->serviceAreaName = wire::OwnedText(areaName, units);
      link->serviceAreaNameLength = link->serviceAreaName ? int32_t(units) : 0;
    }
    link->trafficStatus = status;
    link->speed = speed;
    link->time = time;
    link->replyTime = time;
  }
  // The count moves on only for a whole record, so it does not cover steps of a record that was
  // refused.
  points += steps;
  return true;
}

// The segment's free-flow time from the fastest road class among its
// attribute words.
uint16_t FreeFlowTime(const raz::CRouteSegment& seg) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < seg.attributeWordCount && seg.attributeWords != nullptr; ++i) {
    v = std::max(v, kClassSpeed[raz::link_attr::RoadClassOf(seg.attributeWords[i])]);
  }
  // Holds when no word was found or the classes found have speed 0. The largest value then stands
  // for "no time", and the division below never sees a zero speed.
  if (v * 1000 < 3600) return 0xFFFF;
  const uint32_t mps = v * 1000 / 3600;
  // The speed was cut to whole metres per second, and the time is rounded up. At 50 km/h the speed
  // is 13, so a length of 1000 takes (1000 + 12) / 13 = 77.
  const uint64_t t = (uint64_t(seg.length) + mps - 1) / mps;
  return t > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(t);
}

// Counts go to zero together with their arrays, so no count outlives what it measures. The preview
// name and points are left alone, because decodeLinkData still copies the preview name after this
// call.
void ReleaseLinkData(raz::CRouteSegment& seg) {
  raz::owned::Release(seg.roadNamePool);
  raz::owned::Release(seg.attributeWords);
  raz::owned::Release(seg.links);
  raz::owned::Release(seg.linkFirstPoints);
  raz::owned::Release(seg.shapePoints);
  seg.roadNamePoolLength = seg.attributeWordCount = seg.linkCount = seg.pointCount = 0;
}

// src must not be seg, since the release comes first and would empty the source. A count is only
// taken over when its array was copied. The free-flow time is not copied; the caller works it out
// afterwards.
void CopyLinkData(raz::CRouteSegment& seg, const raz::CRouteSegment& src) {
  ReleaseLinkData(seg);
  seg.roadNamePool = raz::owned::CopyText(src.roadNamePool, src.roadNamePoolLength);
  seg.roadNamePoolLength = seg.roadNamePool ? src.roadNamePoolLength : 0;
  seg.attributeWords = raz::owned::CopyArray(src.attributeWords, src.attributeWordCount);
  seg.attributeWordCount = seg.attributeWords ? src.attributeWordCount : 0;
  // Links and their first point indices share one count, so they are copied together or not at
  // all.
  if (src.links != nullptr && src.linkCount != 0 && src.linkFirstPoints != nullptr) {
    seg.links = raz::CLinkSeg::CopyArray(src.links, src.linkCount);
    seg.linkFirstPoints = raz::owned::CopyArray(src.linkFirstPoints, src.linkCount);
    seg.linkCount = src.linkCount;
  }
  seg.shapePoints = raz::owned::CopyArray(src.shapePoints, src.pointCount);
  seg.pointCount = seg.shapePoints ? src.pointCount : 0;
}

}  // namespace

// Reads the fixed header, then the optional fields in the order of the wire, then either the
// segment's own link data or a copy of another segment's. `left` is what remains for this block in
// the reply. Fields are written to the segment as they are read, so a later failure can leave some
// of them replaced.
int CPathDecoder::decodeDetailBlock(ReplyReader& r, size_t left) {
  m_error = kErrorMalformed;  // until the block decoded well
  // Details under way; the state becomes 3 again with the last block.
  if (m_state == 1 || m_state == 3) m_state = 2;
  const uint8_t* start = r.here();
  // The fixed header takes 2 + 2 + 1 + 1 bytes, and blockLength counts these 6 as well.
  if (left < 6) {
    say("Detail buffer error!");
    return 0;
  }
  const uint16_t blockLength = r.u16();
  const uint16_t segIndex = r.u16();
  const uint8_t path = r.u8();
  const uint8_t f = r.u8();
  if (blockLength < 6 || blockLength > left || path >= m_pathCount) {
    say("Detail buffer error!");
    return 0;
  }
  raz::IRoute* route = m_routes[path];
  if (route == nullptr || segIndex >= route->GetSegmentNum()) {
    say("Detail buffer error!");
    return 0;
  }
  raz::CRouteSegment* seg = route->GetSegment(segIndex);
  if (seg == nullptr) {
    say("Detail buffer error!");
    return 0;
  }

  // Without its flag extra is zero, which also turns off the maneuver icon and the links' topology
  // ids and traffic bytes.
  const uint8_t extra = (f & 0x01) ? r.u8() : 0;
  if (f & 0x08) seg->junctionFlags = r.u8();
  if (f & 0x20) {
    uint8_t n = r.u8();
    const uint8_t* name = r.take(size_t(n) * 2);
    raz::owned::Release(seg->tollGateName);
    seg->tollGateName = wire::OwnedText(name, n);
    seg->tollGateNameLength = seg->tollGateName ? n : 0;
  }
  if (f & 0x40) {
    uint8_t n = r.u8();
    const uint8_t* text = r.take(size_t(n) * 2);
    raz::owned::Release(seg->signpostText);
    seg->signpostText = wire::OwnedText(text, n);
    seg->signpostTextLength = seg->signpostText ? n : 0;
  }
  if (f & 0x80) seg->endOfRoadFlag = 1;
  if (!r.ok()) {
    failWith(kErrorMalformed, "Detail buffer is too short or does't match!");
    return -1;
  }
  if (extra & 0x08) {
    const uint8_t* iconStart = r.here();
    const uint16_t size = uint16_t(r.u8() | r.u8() << 8);
    const uint8_t roads = r.u8();
    r.skip(1);
    // The icon is built apart and given to the segment only after both checks, so a refused icon
    // leaves the segment's earlier one in place.
    auto* icon = new raz::ManeuverIcon;
    if (roads != 0 && r.ok()) {
      // The parentheses zero the pointers, so when the loop stops early the roads not reached are
      // null instead of stray values.
      icon->roads = new raz::ManeuverIconRoad*[roads]();
      icon->roadCount = roads;
      for (uint32_t k = 0; k < roads && r.ok(); ++k) {
        auto* road = new raz::ManeuverIconRoad;
        icon->roads[k] = road;
        const uint8_t count = r.u8();
        const uint8_t* xy = r.take(size_t(count) * 2);
        const uint8_t attr = r.u8();
        r.skip(1);
        if (!r.ok()) break;
        road->attribute1 = attr & 7;
        road->attribute2 = attr >> 3;
        if (count != 0) {
          road->points = new uint8_t[size_t(count) * 2];
          road->pointCount = count;
          for (size_t p = 0; p < count; ++p) {
            road->points[2 * p] = xy[2 * p];
            // Points are x, y pairs and the y axis is turned over: a y of 200 is stored as 55.
            road->points[2 * p + 1] = uint8_t(255 - xy[2 * p + 1]);
          }
        }
      }
    }
    if (!r.ok()) {
      delete icon;
      failWith(kErrorMalformed, "Detail buffer is too short or does't match!");
      return -1;
    }
    // The size is counted from iconStart, so it includes the 4 bytes of the icon's own header.
    if (size_t(r.here() - iconStart) != size) {
      delete icon;
      say("Detail buffer is too short or does't match!");
      return 0;
    }
    delete seg->maneuverIcon;
    seg->maneuverIcon = icon;
  }
  r.skip(r.u8());
  // Without bit 0x04 the block carries no links, and the segment takes those of the first segment
  // that used the same summary. The copy holds what that segment has at this moment, so its own
  // block has to come earlier.
  if (f & 0x04) {
    int res = decodeLinkData(r, *seg, extra, f);
    if (res != 1) return res;
  } else {
    raz::CRouteSegment* src = nullptr;
    if (seg->summaryIndex < m_firstSegment.size()) {
      const SegmentRef ref = m_firstSegment[seg->summaryIndex];
      if (ref.path >= 0 && ref.path < m_pathCount && m_routes[ref.path] != nullptr) {
        src = m_routes[ref.path]->GetSegment(ref.segment);
      }
    }
    // When the segment is itself the first user of its summary, it keeps what it has; copying it
    // onto itself would empty it.
    if (src != nullptr && src != seg) CopyLinkData(*seg, *src);
    seg->freeFlowTime = FreeFlowTime(*seg);
  }
  if (f & 0x10) r.skip(r.u16());
  if (!r.ok()) {
    failWith(kErrorMalformed, "Detail buffer is too short or does't match!");
    return -1;
  }
  // A block must use exactly its declared length, otherwise the next one would start at the wrong
  // byte. What was read under a wrong length is not kept.
  if (size_t(r.here() - start) != blockLength) {
    seg->Clear();
    say("Detail buffer is too short or does't match!");
    return 0;
  }

  const int last = m_pathCount - 1;
  if (path == last) {
    // Shared segments at the end of an undivided route bring no block of their own: with 12
    // segments, 4 of them shared, index 7 is the last. In the divided case a count of 0 wraps to
    // 0xFFFFFFFF, which no 16-bit index equals.
    uint32_t lastDetail = route->GetIsDivided()
                              ? uint32_t(route->GetDetailSegCount()) - 1
                              : route->GetSegmentNum() - route->GetOverlapedSegCnt() - 1;
    if (segIndex == lastDetail) m_state = 3;
  }
  m_error = 0;
  return 1;
}

void CPathDecoder::growLinkScratch() {
  // Sizes run 256, 512, 1024 and so on. Growing replaces the array, so a reference to a scratch
  // link taken before the call must not be used after it.
  const uint32_t size = m_linkScratchSize == 0 ? 256u : m_linkScratchSize * 2;
  std::unique_ptr<raz::CLinkSeg[]> grown(new raz::CLinkSeg[size]);
  raz::CLinkSeg::MoveValues(grown.get(), m_linkScratch.get(), m_linkScratchSize);
  m_linkScratch = std::move(grown);
  m_linkScratchSize = size;
}

int CPathDecoder::decodeLinkData(ReplyReader& r, raz::CRouteSegment& seg, uint8_t extra, uint8_t f) {
  uint16_t ownNames = 0;
  const uint8_t* names = nullptr;
  if (f & 0x02) {
    ownNames = r.u16();
    names = r.take(size_t(ownNames) * 2);
  }
  const uint16_t groups = r.u16();
  if (!r.ok()) {
    failWith(kErrorMalformed, "Detail buffer is too short or does't match!");
    return -1;
  }

  // One walk over the link records into the decoder's scratch arrays (kept
  // between segments and decodes); the segment's arrays are made afterwards
  // at their exact sizes, and the segment is left as it was when a record
  // does not fit.
  const uint32_t previewName = seg.previewRoadNameLength;
  // The pool holds the block's own names first and the preview name behind them, so the preview
  // name starts at offset ownNames.
  const uint32_t poolLength = uint32_t(ownNames) + previewName;
  const uint16_t poolStored = uint16_t(std::min<uint32_t>(poolLength, 0xFFFF));
  if (m_wordScratch.size() < groups) m_wordScratch.resize(groups);
  if (m_pointScratch.size() < 1 + 0x3FFF) m_pointScratch.resize(1 + 0x3FFF);
  // Link records hold only offsets, so the shape needs a starting point: the first preview point,
  // or 0, 0 when there is none.
  m_pointScratch[0] = seg.previewPointCount != 0 && seg.previewPoints ? seg.previewPoints[0] : tag_GeoPoint{};
  uint32_t points = 1;
  uint32_t linkIndex = 0;
  uint32_t nameErrors = 0;
  bool fits = true;
  for (uint32_t g = 0; g < groups && fits; ++g) {
    // A group is 7 packed attribute bytes followed by the number of link records that share them.
    const uint8_t* b = r.take(8);
    if (b == nullptr) break;
    // The bits are moved to the places where link_attr looks for them. For example b[0] = 0x52
    // puts its high half, 5, at bits 2 to 5 and its low half, 2, at bits 6 to 9.
    uint64_t w = uint64_t(b[1] & 3) | uint64_t(b[0] >> 4) << 2 | uint64_t(b[0] & 0x0F) << 6 |
                 uint64_t(b[1] >> 2) << 10 | uint64_t(b[2] | b[3] << 8) << 16 | uint64_t(b[5] | b[6] << 8) << 32 |
                 uint64_t(b[4] & 7) << 48 | uint64_t((b[4] >> 3) & 1) << 51 | uint64_t(b[4] >> 4) << 52;
    uint32_t nameLength = raz::link_attr::NameLength(w);
    uint32_t nameOffset = raz::link_attr::NameOffset(w);
    // Offset 4095 refers to the preview name. With 40 own units and a preview name of 6, a length
    // of 6 turns the offset into 40; another length is only counted as a name error.
    if (nameOffset == 4095) {
      if (nameLength == previewName) {
        nameOffset = ownNames;
      } else {
        ++nameErrors;
      }
    }
    // A name outside the pool would send every reader past it.
    if (nameOffset + nameLength > poolStored) nameLength = 0;
    // Bits 14 to 31 are cleared and refilled with the corrected name: length in 14 to 19, offset
    // in 20 to 31.
    w &= ~(uint64_t(0x3FFFF) << 14);
    w |= uint64_t(nameLength & 0x3F) << 14 | uint64_t(nameOffset & 0xFFF) << 20;
    m_wordScratch[g] = w;
    for (uint32_t k = 0; k < b[7]; ++k, ++linkIndex) {
      // Counts and point indices are 16-bit in the segment.
      if (linkIndex >= 0xFFFF) {
        fits = false;
        break;
      }
      if (linkIndex >= m_linkScratchSize) growLinkScratch();
      // Room for the most steps one record can hold.
      if (m_pointScratch.size() < size_t(points) + 0x3FFF) {
        m_pointScratch.resize(std::max(m_pointScratch.size() * 2, size_t(points) + 0x3FFF));
      }
      if (m_firstScratch.size() <= linkIndex) m_firstScratch.resize(size_t(linkIndex) * 2 + 64);
      raz::CLinkSeg& link = m_linkScratch[linkIndex];
      // Scratch links still hold values of earlier segments, and ReadLink writes several fields
      // only when the record has them.
      link.ResetToZero();
      link.attributeIndex = uint16_t(g);
      // The pointers are taken anew for each record, since the resizing above may have moved the
      // arrays.
      if (!ReadLink(r, extra, points,
                          LinkSink{&link, m_pointScratch.data(), &m_firstScratch[linkIndex]}) ||
          points > 0xFFFF) {
        fits = false;
        break;
      }
    }
  }
  if (!fits || !r.ok()) {
    // Buffers a scratch link took stay with it until it is reset or freed.
    failWith(kErrorMalformed, "Detail buffer is too short or does't match!");
    return -1;
  }
  for (uint32_t k = 0; k < nameErrors; ++k) say("Error Name!");
  const uint32_t linkTotal = linkIndex;
  const uint32_t pointTotal = points;

  // The whole block has been read by now, so the segment's old data is dropped only when its
  // replacement is ready.
  ReleaseLinkData(seg);
  if (poolLength != 0) {
    seg.roadNamePool = new char16_t[poolLength + 1];
    wire::CopyUnits(seg.roadNamePool, names, ownNames);
    std::copy(seg.previewRoadName, seg.previewRoadName + previewName, seg.roadNamePool + ownNames);
    seg.roadNamePool[poolLength] = 0;
    seg.roadNamePoolLength = poolStored;
  }
  if (groups != 0) {
    seg.attributeWords = new uint64_t[groups];
    std::copy(m_wordScratch.begin(), m_wordScratch.begin() + groups, seg.attributeWords);
  }
  if (linkTotal != 0) {
    seg.links = new raz::CLinkSeg[linkTotal];
    raz::CLinkSeg::MoveValues(seg.links, m_linkScratch.get(), linkTotal);
    seg.linkFirstPoints = new uint16_t[linkTotal];
    std::copy(m_firstScratch.begin(), m_firstScratch.begin() + linkTotal, seg.linkFirstPoints);
  }
  seg.shapePoints = new tag_GeoPoint[pointTotal];
  std::copy(m_pointScratch.begin(), m_pointScratch.begin() + pointTotal, seg.shapePoints);
  seg.attributeWordCount = groups;
  seg.linkCount = uint16_t(linkTotal);
  seg.pointCount = uint16_t(pointTotal);
  // Must come after the attribute words and their count are set, because the time is worked out
  // from them.
  seg.freeFlowTime = FreeFlowTime(seg);
  return 1;
}
