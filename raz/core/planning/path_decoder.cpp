/*
 * Turns a binary route reply into routes in a store. Decode checks the header, inflates the
 * payload when flagged, then lets decodePreview create the routes and fill their segments from
 * summaries that several segments can share. Detail blocks can follow in the same reply or in a
 * later one, so route ids, own-segment counts and the first use of each summary are kept between
 * calls. After details, complete() initialises the routes in ascending order, because later ones
 * take their tail and measurements from earlier ones. A reply that fails while decoding removes
 * the routes it created itself.
 */
#include "raz/core/planning/path_decoder.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raz/baselib/checksum.hpp"
#include "raz/baselib/inflate_decoder.hpp"
#include "raz/core/planning/reply_decoding.hpp"
#include "raz/core/planning/reply_reader.hpp"
#include "raz/core/route/owned_copy.hpp"
#include "raz/core/route/route.hpp"

using raz::planning::ReplyReader;
namespace wire = raz::planning::wire;

// One shared segment description, alive only while a preview is decoded. The name pointers point
// into the reply's bytes, so each segment that uses a summary makes its own copies.
struct CPathDecoder::Summary {
  uint32_t length = 0;
  uint32_t tollLength = 0;
  uint16_t tollCost = 0;
  const uint8_t* tollName = nullptr;
  uint8_t tollNameLength = 0;
  uint8_t specialKind = 0;
  const uint8_t* specialName = nullptr;
  uint8_t specialNameLength = 0;
  const uint8_t* previewName = nullptr;
  uint8_t previewNameLength = 0;
  // The preview shape: pointCount points from pointOffset in m_summaryPoints.
  uint32_t pointOffset = 0;
  uint32_t pointCount = 0;
  std::vector<raz::RouteIncident_t> incidents;
};

namespace {

// Lengths of summaries: bit 15 scales by 32.
uint32_t SummaryLength(uint16_t v) { return (v & 0x8000) ? uint32_t(v & 0x7FFF) * 32 : v; }

// "decimal digits\0" inside a 16-byte field; false when no zero ends it.
bool FieldText(const uint8_t* field, char (&out)[17]) {
  // The zero must lie inside the 16 bytes, so the text has at most 15 characters and its
  // terminator fits in out.
  const void* zero = std::memchr(field, 0, 16);
  if (zero == nullptr) return false;
  size_t n = size_t(static_cast<const uint8_t*>(zero) - field);
  std::memcpy(out, field, n);
  out[n] = 0;
  return true;
}

}  // namespace

CPathDecoder::~CPathDecoder() = default;

// State 0 makes Decode refuse details until a new preview arrives. m_created is left alone, so
// RemoveNewRoutes still works after a reset.
void CPathDecoder::Reset() {
  m_endPointName.clear();
  m_firstSegment.clear();
  m_endPoiX[0] = m_endPoiY[0] = 0;
  m_state = 0;
  m_pathCount = 0;
  m_error = 0;
  // Link scratch that an unusually long segment grew is not kept for the
  // next reply.
  if (m_linkScratchSize > kKeptLinkScratch) {
    m_linkScratch.reset();
    m_linkScratchSize = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint16_t>().swap(m_firstScratch);
  }
  // Shape scratch keeps room for one record's most steps past the points so
  // far, so any segment grows it to 32,768 points; twice that is unusual.
  if (m_pointScratch.size() > 0x10000) std::vector<tag_GeoPoint>().swap(m_pointScratch);
}

// A null message prints nothing even with diagnostics on; the checksum mismatch uses that.
void CPathDecoder::say(const char* message) const {
  if (m_diagnostics && message != nullptr) std::fputs(message, stdout), std::fputc('\n', stdout);
}

// State -1 also blocks later details-only replies: after a failure, only a reply with a preview
// gets the decoder going again.
void CPathDecoder::failWith(uint8_t code, const char* message) {
  m_error = code;
  m_state = -1;
  say(message);
}

// Emptying the list makes a second call harmless, as no route id is removed twice. With a null
// store the ids are simply forgotten.
void CPathDecoder::discard(raz::IRouteManager* store) {
  if (store != nullptr) {
    for (int uid : m_created) store->RemoveRoute(uid);
  }
  m_created.clear();
}

void CPathDecoder::RemoveNewRoutes(raz::IRouteManager* store) { discard(store); }

int CPathDecoder::Decode(const unsigned char* data, int length, raz::IRouteManager* store) {
  // Starting with an empty list means that a failed details-only reply removes nothing: the routes
  // of the earlier preview are not its own to discard.
  m_created.clear();
  if (data == nullptr || store == nullptr || length < kHeaderSize) {
    failWith(kErrorMalformed, "The input buffer is too short!");
    return 0;
  }
  // A 24-bit little-endian size that includes the header: bytes 2C 01 00 mean 300. The buffer may
  // be longer than this, and bytes past the stated size are not read.
  const uint32_t total = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
  if (total > uint32_t(length) || total < uint32_t(kHeaderSize)) {
    failWith(kErrorMalformed, "The input buffer is too short!");
    return 0;
  }
  if (data[3] != 5) {
    failWith(kErrorMalformed, "Protocol version doesn`t support!");
    return 0;
  }
  const uint16_t checksum = uint16_t(data[4] | data[5] << 8);
  // Only the bytes after the header are covered, and only the low 16 bits of the CRC are compared.
  // A reply that is just a header must carry 0.
  const uint16_t computed =
      total == uint32_t(kHeaderSize) ? 0 : uint16_t(RAZ_BaseLib::CRC32(data + kHeaderSize, int(total) - kHeaderSize) & 0xFFFF);
  if (checksum != computed) {
    failWith(kErrorMalformed, nullptr);
    return 0;
  }
  // A non-zero byte is the sender's own error code. It is passed on unchanged in m_error, and
  // nothing after it is decoded.
  if (data[6] != 0) {
    m_error = data[6];
    m_state = -1;
    if (m_diagnostics) std::printf("Encode error %d!\n", data[6]);
    return 0;
  }
  m_flags = data[9];
  m_dataVersion = uint16_t(data[11] | data[12] << 8);
  std::memcpy(m_naviId, data + 13, 32);
  m_naviId[32] = 0;
  m_normalMinutes = uint16_t(data[45] | data[46] << 8);

  const uint8_t* payload = data + kHeaderSize;
  size_t payloadLength = total - kHeaderSize;
  const uint8_t* dataEnd = data + total;
  if (m_flags & 0x08) {
    if (total <= 53) {
      failWith(kErrorMalformed, "Too short buffer for decompress!");
      return 0;
    }
    const uint32_t inflated = uint32_t(data[50]) | uint32_t(data[51]) << 8 | uint32_t(data[52]) << 16 |
                              uint32_t(data[53]) << 24;
    const uint64_t compressed = total - 54;
    // DEFLATE cannot expand beyond about 1032:1; anything claiming more, or
    // less than the 42 trailing bytes that are never decoded, is refused.
    if (inflated < 42 || inflated > kMaxInflatedSize || inflated > compressed * 1032 + 64) {
      failWith(kErrorMalformed, "Error occurs when decompressing!");
      return 0;
    }
    // The buffer grows but is not shrunk here, so it can be longer than this reply. That is why
    // the end below is computed from inflated and not from the vector's size.
    if (m_inflated.size() < inflated) m_inflated.resize(inflated);
    int got = CDezLibFactory::GetInstance()->Decode(m_inflated.data(), int(inflated), data + 54, int(compressed));
    CDezLibFactory::Release();
    if (got != int(inflated)) {
      failWith(kErrorMalformed, "Error occurs when decompressing!");
      return 0;
    }
    payload = m_inflated.data();
    // The trailing 42 bytes stay inside the reader's range but outside the payload length: 1,042
    // inflated bytes give a payload of 1,000, where the detail loop stops.
    payloadLength = inflated - 42;
    dataEnd = payload + inflated;
  }

  ReplyReader r(payload, dataEnd);
  if (m_flags & 0x01) {
    if (decodePreview(r, store, (m_flags & 0x20) != 0, payloadLength) == 0) {
      discard(store);
      return 0;
    }
  } else if (m_state == 0 || m_state == -1) {
    failWith(kErrorNoPreview, "Detail info can not decode without preview info!");
    return 0;
  } else {
    // Details for the routes of an earlier preview: they must all still exist.
    for (int k = 0; k < m_pathCount; ++k) {
      // Pointers are looked up again by id, since a route may have been removed from the store
      // between the two replies.
      m_routes[k] = store->GetRoute(m_routeIds[k]);
      if (m_routes[k] == nullptr) {
        failWith(kErrorNoPreview, "Detail info can not decode without preview info!");
        return 0;
      }
    }
  }

  if (m_flags & 0x02) {
    while (r.consumed() < payloadLength) {
      int res = decodeDetailBlock(r, payloadLength - r.consumed());
      if (res != 1) {
        say("Failed to decode detail seg!");
        discard(store);
        return 0;
      }
    }
    m_state = 3;
    complete();
  }

  // Store-wide values change only with a reply that decoded.
  store->SetNaviID(m_naviId);
  // An empty text means that the preview gave no display position. For a details-only reply these
  // are still the texts of the earlier preview.
  if (m_endPoiX[0] != 0 || m_endPoiY[0] != 0) {
    store->SetEndPOIDisplayCoor(uint32_t(std::strtoul(m_endPoiX, nullptr, 10)),
                                uint32_t(std::strtoul(m_endPoiY, nullptr, 10)));
  }
  return 1;
}

int CPathDecoder::decodePreview(ReplyReader& whole, raz::IRouteManager* store, bool extended, size_t payloadLength) {
  // Reading goes through a copy, so the caller's reader moves only once the whole preview is
  // accepted, and then by exactly previewLength.
  ReplyReader r = whole;
  if (payloadLength < 4 || r.left() < 4) {
    failWith(kErrorMalformed, "Preview buffer is NULL or too short!");
    return 0;
  }
  const uint16_t previewLength = r.u16();
  if (previewLength < 4 || previewLength > payloadLength) {
    failWith(kErrorMalformed, "Preview buffer is NULL or too short!");
    return 0;
  }
  const uint8_t paths = r.u8();
  // These bits belong to the preview and are separate from the header's m_flags: 0x20 here
  // announces route incidents, while 0x20 in the header selects the extended path layout.
  const uint8_t flags = r.u8();
  if (paths == 0) {
    failWith(kErrorMalformed, "There is no path!");
    return 0;
  }
  if (paths > kMaxPaths) {
    failWith(kErrorMalformed, "Preview buffer is NULL or too short!");
    return 0;
  }
  m_endPointName.clear();
  m_endPoiX[0] = m_endPoiY[0] = 0;
  if (flags & 0x04) {
    const uint8_t* fx = r.take(16);
    const uint8_t* fy = r.take(16);
    if (fx == nullptr || fy == nullptr || !FieldText(fx, m_endPoiX) || !FieldText(fy, m_endPoiY)) {
      // Clears both texts, so that a good X next to a bad Y does not leave half a position behind.
      m_endPoiX[0] = m_endPoiY[0] = 0;
      failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
      return 0;
    }
    uint8_t n = r.u8();
    const uint8_t* name = r.take(size_t(n) * 2);
    if (!r.ok()) {
      failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
      return 0;
    }
    if (n != 0) {
      // One unit more than the name, for the closing zero. Without a name the vector stays empty
      // and holds no terminator.
      m_endPointName.resize(size_t(n) + 1);
      wire::CopyUnits(m_endPointName.data(), name, n);
      m_endPointName[n] = 0;
    }
  }

  const int team = store->CreateNewTeam();
  for (int i = 0; i < paths; ++i) {
    int uid = store->CreateRoute();
    raz::IRoute* route = uid == -1 ? nullptr : store->GetRoute(uid);
    if (route == nullptr) {
      failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
      return 0;
    }
    // Recorded at once, because the rest of the preview is still unread and a failure there must
    // be able to remove this route.
    m_created.push_back(uid);
    m_routeIds[i] = uid;
    m_routes[i] = route;
    route->SetTeamID(team);
    route->SetDataVersionNum(m_dataVersion);
    route->SetRouteIdxInTeam(i);
  }

  if (flags & 0x08) {
    for (int i = 0; i < paths && r.ok(); ++i) {
      uint8_t m = r.u8();
      // The smallest group takes 6 bytes: flags, name length, two for the first segment, segment
      // count and skip length. A count of 200 therefore needs 1,200 bytes left before anything is
      // allocated.
      if (m == 0 || !r.need(size_t(m) * 6)) continue;
      auto* groups = new raz::PolymerizationSegment[m];
      for (int g = 0; g < m && r.ok(); ++g) {
        raz::PolymerizationSegment& group = groups[g];
        uint8_t gf = r.u8();
        uint8_t n = r.u8();
        const uint8_t* name = r.take(size_t(n) * 2);
        group.firstSegment = r.u16();
        group.segmentCount = r.u8();
        if (gf & 0x02) group.status = r.u8();
        if (gf & 0x04) group.speed = r.u8();
        r.skip(r.u8());
        group.crucial = gf & 0x01;
        // The name still points into the reply, so it is copied only once the reads of this group
        // are known to have succeeded.
        if (r.ok() && n != 0) {
          group.name = wire::OwnedText(name, n);
          group.nameLength = n;
        }
      }
      // Handed over even when a read failed midway; the check after the name table then refuses
      // the preview, and Decode removes the route.
      m_routes[i]->SetPolySegments(groups, m);
    }
  }
  if (flags & 0x20) {
    for (int i = 0; i < paths && r.ok(); ++i) {
      uint8_t m = r.u8();
      if (m == 0 || !r.need(size_t(m) * 10)) continue;
      auto* incidents = new raz::RouteIncident_t[m];
      for (int k = 0; k < m && r.ok(); ++k) wire::ReadIncident(r, incidents[k], true);
      m_routes[i]->SetRouteIncidents(incidents, m);
    }
  }
  if (flags & 0x80) {
    // These entries are read only to get past them. Each has 8 bytes, a count and that many
    // two-byte units, so a count of 5 makes 19 bytes.
    uint8_t c = r.u8();
    for (int k = 0; k < c && r.ok(); ++k) {
      r.skip(8);
      r.skip(size_t(r.u8()) * 2);
    }
  }
  const uint16_t nameUnits = r.u16();
  // One table of two-byte units for all summaries, which refer to it by offset and length.
  const uint8_t* names = r.take(size_t(nameUnits) * 2);
  const uint16_t summaryCount = r.u16();
  if (!r.ok()) {
    failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
    return 0;
  }
  if (summaryCount == 0) {
    failWith(kErrorMalformed, "There is no segment!");
    return 0;
  }
  std::vector<Summary> summaries;
  if (!decodeSummaries(r, summaries, flags, summaryCount, nameUnits, names)) {
    failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
    return 0;
  }
  // Entries start with a negative path, meaning that no segment has used the summary yet.
  m_firstSegment.assign(summaryCount, SegmentRef{});
  m_pathCount = paths;
  for (int k = 0; k < paths; ++k) {
    int res = decodePath(r, k, summaries, flags, extended);
    if (res != 1) {
      if (m_state != -1) failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
      return 0;
    }
  }
  // The fields must add up to exactly the stated length, which includes its own two bytes. Too few
  // or too many bytes both refuse the preview.
  if (!r.ok() || r.consumed() != previewLength) {
    failWith(kErrorMalformed, "Preview buffer is too short or does't match!");
    return 0;
  }
  whole.skip(previewLength);
  m_state = 1;
  return 1;
}

int CPathDecoder::decodeSummaries(ReplyReader& r, std::vector<Summary>& out, uint8_t flags, uint16_t count,
                                  uint16_t nameUnits, const uint8_t* names) {
  // The smallest summary takes 16 bytes.
  if (!r.need(size_t(count) * 16)) return 0;
  out.resize(count);
  // The points of the previous preview are dropped here, which is one reason why segments hold
  // copies.
  m_summaryPoints.clear();
  for (Summary& s : out) {
    // With bit 15 set, 0x8064 means 100 * 32 = 3,200; without it, 0x0064 is plainly 100. The
    // largest length is 1,048,544.
    s.length = SummaryLength(r.u16());
    s.tollLength = SummaryLength(r.u16());
    s.tollCost = r.u16();
    s.tollNameLength = r.u8();
    s.tollName = r.take(size_t(s.tollNameLength) * 2);
    uint8_t special = r.u8();
    if (special != 0) {
      // The block has its own reader, so a name that overruns it is dropped without failing the
      // summary. The kind read before it is kept.
      ReplyReader block = r.sub(special);
      s.specialKind = block.u8();
      uint8_t t = block.u8();
      const uint8_t* name = block.take(size_t(t) * 2);
      if (block.ok()) {
        s.specialName = name;
        s.specialNameLength = t;
      }
    }
    uint8_t nameLength = r.u8();
    if (nameLength != 0) {
      uint16_t offset = r.u16();
      // A reference outside the table only loses the name: with 100 units, offset 95 and length 6
      // end at 101, so the summary stays unnamed.
      if (uint32_t(offset) + nameLength <= nameUnits) {
        s.previewName = names + size_t(offset) * 2;
        s.previewNameLength = nameLength;
      }
    }
    uint32_t x = r.u32();
    uint32_t y = r.u32();
    uint32_t steps = 0, shift = 0;
    if (flags & 0x01) {
      uint8_t lo = r.u8();
      uint8_t hi = r.u8();
      // Thirteen bits of step count and three bits of shift share two bytes: 0x10 and 0x21 give 16
      // + 256 = 272 steps and a shift of 1. Without the flag the shape is its single start point.
      steps = lo + (hi & 0x1Fu) * 256u;
      shift = hi >> 5;
    }
    if (!r.need(size_t(steps) * 4)) return 0;
    // An offset and not a pointer, because the resize for a later summary can move the whole
    // array.
    s.pointOffset = uint32_t(m_summaryPoints.size());
    s.pointCount = steps + 1;
    m_summaryPoints.resize(m_summaryPoints.size() + steps + 1);
    tag_GeoPoint* points = m_summaryPoints.data() + s.pointOffset;
    points[0] = {wire::ShapeToEngine(x), wire::ShapeToEngine(y)};
    for (uint32_t k = 1; k <= steps; ++k) {
      x += uint32_t(r.u16()) << shift;
      y += uint32_t(r.u16()) << shift;
      points[k] = {wire::ShapeToEngine(x), wire::ShapeToEngine(y)};
    }
    if (flags & 0x10) {
      uint8_t m = r.u8();
      if (m != 0 && r.need(size_t(m) * 10)) {
        s.incidents.resize(m);
        for (raz::RouteIncident_t& incident : s.incidents) {
          if (!r.ok()) break;
          wire::ReadIncident(r, incident, false);
        }
      }
    }
    if (!r.ok()) return 0;
  }
  return 1;
}

int CPathDecoder::decodePath(ReplyReader& r, int path, const std::vector<Summary>& summaries, uint8_t flags,
                             bool extended) {
  raz::IRoute* route = m_routes[path];
  if (route == nullptr) return 0;
  const uint8_t strategy = r.u8();
  int divided = 0;
  uint16_t detailSegments = 0;
  if (extended) {
    uint8_t u0 = r.u8();
    uint8_t u1 = r.u8();
    // Bit 0 is the divided flag and the other 15 bits are the count: 0x07 and 0x01 give divided 1
    // and 3 + 128 = 131 segments.
    divided = u0 & 1;
    detailSegments = uint16_t((u0 >> 1) | (u1 << 7));
    r.skip(10);
  }
  const uint16_t own = r.u16();
  const uint16_t firstShared = r.u16();
  const uint8_t direction = r.u8();
  const uint16_t better = r.u16();
  r.skip(r.u8());
  if (!r.ok()) return 0;

  uint32_t total = own;
  if (path > 0) {
    // A later path lists only its own segments and ends with the first path's segments from
    // firstShared on. With 40 segments in path 0, own 12 and firstShared 30, the total is 22, the
    // last 10 being shared. If firstShared is past the end, the wrapped total is refused before it
    // is used.
    total = uint32_t(m_ownSegments[0]) + own - firstShared;
    if (firstShared > m_ownSegments[0]) {
      failWith(kErrorMalformed, "Error seg count!");
      return 0;
    }
  }
  // Segment counts are 16-bit in the route; every own segment entry takes at
  // least 6 bytes, so a count the reply cannot hold is refused before any
  // segment is made.
  if (total > 0xFFFF || !r.need(size_t(own) * 6)) {
    failWith(kErrorMalformed, "Error seg count!");
    return 0;
  }
  // One byte holds three values: 0xA3 splits into 2 (bits 4 to 6), 3 (low four bits) and 1 (bit
  // 7).
  route->SetStrategyInfo(uint8_t((strategy >> 4) & 7), uint8_t(strategy & 0x0F), strategy >> 7);
  route->SetOverlapedSegCnt(path > 0 ? uint16_t(m_ownSegments[0] - firstShared) : 0);
  route->SetDestDirection(direction & 3);
  // Bit 0 is the flag and the rest is the value, so 25 gives 1 and 12.
  route->SetHasBetterETARoute(better & 1, better >> 1);
  route->SetBypassLimitedRoad((flags >> 6) & 1);
  route->SetNormalRouteTime(int(m_normalMinutes) * 60);
  m_ownSegments[path] = own;
  m_firstShared[path] = firstShared;
  // The shared tail gets its segments here too, but they stay unfilled until complete() runs. The
  // loop over own segments below relies on each index existing.
  for (uint32_t i = 0; i < total; ++i) {
    unsigned int index = 0;
    if (route->CreateSegment(index) == nullptr) return 0;
  }
  route->SetDividedSegInfo(extended ? divided : 0, extended ? detailSegments : uint16_t(total));

  for (uint32_t i = 0; i < own; ++i) {
    raz::CRouteSegment* seg = route->GetSegment(i);
    seg->mainAction = r.u8();
    seg->assistantAction = r.u8();
    seg->summaryByte = r.u8();
    uint16_t number = r.u16();
    r.skip(r.u8());
    if (!r.ok()) return 0;
    // The number comes from the reply and indexes both summaries and m_firstSegment, so it must be
    // checked before either is used.
    if (number >= summaries.size()) {
      failWith(kErrorMalformed, "Error seg count!");
      return 0;
    }
    const Summary& s = summaries[number];
    // Kept so that complete() can find an earlier segment with the same summary, even when the
    // details arrive in a later reply.
    seg->summaryIndex = number;
    seg->length = s.length;
    seg->tollLength = s.tollLength;
    seg->tollCost = s.tollCost;
    seg->tollPathName = wire::OwnedText(s.tollName, s.tollNameLength);
    // The length follows the copy: when no text was made it is 0, so a length does not go with a
    // null name. The other names below do the same.
    seg->tollPathNameLength = seg->tollPathName ? s.tollNameLength : 0;
    seg->specialSectionKind = s.specialKind;
    seg->specialSectionName = wire::OwnedText(s.specialName, s.specialNameLength);
    seg->specialSectionNameLength = seg->specialSectionName ? s.specialNameLength : 0;
    seg->previewRoadName = wire::OwnedText(s.previewName, s.previewNameLength);
    seg->previewRoadNameLength = seg->previewRoadName ? s.previewNameLength : 0;
    // Fits in 16 bits, since 13 bits of steps plus the start point make at most 8,192 points.
    seg->previewPointCount = uint16_t(s.pointCount);
    seg->previewPoints = raz::owned::CopyArray(m_summaryPoints.data() + s.pointOffset, s.pointCount);
    seg->incidentCount = uint8_t(s.incidents.size());
    seg->incidents = raz::owned::CopyArray(s.incidents.data(), s.incidents.size());
    // Paths are decoded in ascending order, so this keeps the lowest path using the summary, which
    // complete() will have finished before the later ones.
    if (m_firstSegment[number].path < 0) m_firstSegment[number] = SegmentRef{int16_t(path), uint16_t(i)};
  }

  // Shares its byte with the destination direction: 0x0E means direction 2 and 3 jams. Each jam
  // takes 9 bytes, two 4-byte coordinates and a value.
  const int jamCount = (direction >> 2) & 3;
  tag_JamInfo* jams = nullptr;
  if (jamCount != 0 && r.need(size_t(jamCount) * 9)) {
    jams = new tag_JamInfo[jamCount];
    for (int k = 0; k < jamCount; ++k) {
      jams[k].lon = raz::ToDegrees(r.u32());
      jams[k].lat = raz::ToDegrees(r.u32());
      jams[k].value = r.u8();
    }
  }
  route->SetJamInfo(jams, jams ? jamCount : 0);

  // The first word is read even when the count says 0.
  const uint16_t timeCount = r.u16();
  r.skip(1);
  const uint16_t minutes = r.u16();
  // Only the first time is used. With a count of 4, the other 3 words, 6 bytes, are passed over.
  r.skip(size_t(timeCount > 0 ? timeCount - 1 : 0) * 2);
  route->SetInitRouteTime(int(minutes) * 60);

  const uint8_t areaLength = r.u8();
  if (areaLength != 0) {
    ReplyReader a = r.sub(areaLength);
    a.skip(1);
    auto* area = new raz::AvoidJamArea_t;
    area->lon = float(raz::ToDegrees(a.u32()));
    area->lat = float(raz::ToDegrees(a.u32()));
    area->value = a.u16();
    area->valueByte = a.u8();
    uint8_t n = a.u8();
    const uint8_t* name = a.take(size_t(n) * 2);
    // Checked before the name is copied, so a cut-off block leaves only the area itself to free.
    if (!a.ok()) {
      delete area;
      return 0;
    }
    area->name = wire::OwnedText(name, n);
    area->nameLength = area->name ? n : 0;
    route->SetAvoidJamArea(area);
  }

  const uint16_t noticeLength = r.u16();
  if (noticeLength != 0) {
    ReplyReader d = r.sub(noticeLength);
    uint8_t t1 = d.u8();
    uint8_t t2 = d.u8();
    if (t1 != 0 || t2 != 0) {
      const uint8_t* title = d.take(size_t(t1) * 2);
      const uint8_t* text = d.take(size_t(t2) * 2);
      if (!d.ok()) return 0;
      // The type byte is optional. With 4 and 10 units the texts and their two length bytes take
      // 30 bytes, so a notice of 31 has a type and one of 30 gets type 0.
      int type = (2u * (t1 + t2) + 2 < noticeLength) ? d.u8() : 0;
      // Title and text lie back to back with no zero between them, hence the separate lengths
      // passed on below. The extra unit leaves a zero after the text.
      std::vector<char16_t> units(size_t(t1) + t2 + 1);
      wire::CopyUnits(units.data(), title, t1);
      wire::CopyUnits(units.data() + t1, text, t2);
      auto* notice = new raz::RouteRestrictionInfo_t;
      notice->SetData(units.data(), t1, units.data() + t1, t2);
      notice->SetType(type);
      route->SetRestrictionInfo(notice);
    }
  }
  return r.ok() ? 1 : 0;
}

// Ascending order matters: when route k is initialised, the first route and the other
// lower-numbered ones are already done and can lend their results.
void CPathDecoder::complete() {
  raz::IRoute* first = m_routes[0];
  // Routes whose shapes in degrees (GetSegCoor) were built by this completion
  // from the shapes they have now. A route that was complete before keeps the
  // degrees of its earlier shapes, so none are taken from it.
  bool freshDegrees[kMaxPaths] = {};
  auto degreesOf = [&](int path, uint32_t segment) -> const double* {
    return freshDegrees[path] ? m_routes[path]->GetSegCoor(segment) : nullptr;
  };
  // Their owners, where the route is the engine's own, so that they are shared.
  auto sharedOf = [&](int path, uint32_t segment) -> std::shared_ptr<const double[]> {
    auto* donor = freshDegrees[path] ? dynamic_cast<raz::CRoute*>(m_routes[path]) : nullptr;
    return donor != nullptr ? donor->SharedSegCoor(segment) : nullptr;
  };
  for (int k = 0; k < m_pathCount; ++k) {
    raz::IRoute* route = m_routes[k];
    // The engine's own routes copy their shared tail inside InitWithMeasured,
    // one segment at a time; any other route takes it here, all at once.
    auto* own = dynamic_cast<raz::CRoute*>(route);
    if (k > 0 && own == nullptr) {
      const uint32_t total = route->GetSegmentNum();
      for (uint32_t i = m_ownSegments[k], from = m_firstShared[k]; i < total; ++i, ++from) {
        raz::CRouteSegment* src = first->GetSegment(from);
        raz::CRouteSegment* dst = route->GetSegment(i);
        // Runs before Init, so that the route is initialised with its full set of segments.
        if (src != nullptr && dst != nullptr && src != dst) *dst = *src;
      }
    }
    // Segments whose shape an earlier, completed route already measured
    // (the copied tail, and segments of a shared summary) take its link
    // lengths instead of measuring the same shape again; the route checks
    // that the shapes match.
    if (own != nullptr && k > 0) {
      const uint32_t total = route->GetSegmentNum();
      // Refilled with null for each route; an entry left null means that no earlier segment is
      // offered and the shape has no donor.
      m_measured.assign(total, nullptr);
      m_measuredDegrees.assign(total, nullptr);
      m_measuredShared.assign(total, nullptr);
      for (uint32_t i = 0; i < total; ++i) {
        if (i >= m_ownSegments[k]) {
          // Continuing the example of 12 own segments and firstShared 30: segment 12 maps to
          // segment 30 of the first route, and segment 21 to segment 39.
          const uint32_t from = m_firstShared[k] + (i - m_ownSegments[k]);
          m_measured[i] = first->GetSegment(from);
          m_measuredDegrees[i] = degreesOf(0, from);
          m_measuredShared[i] = sharedOf(0, from);
          continue;
        }
        const raz::CRouteSegment* seg = route->GetSegment(i);
        if (seg == nullptr || seg->summaryIndex >= m_firstSegment.size()) continue;
        const SegmentRef ref = m_firstSegment[seg->summaryIndex];
        // Strictly earlier paths only. A summary first used by this same route has no finished
        // donor yet.
        if (ref.path >= 0 && ref.path < k && m_routes[ref.path] != nullptr) {
          m_measured[i] = m_routes[ref.path]->GetSegment(ref.segment);
          m_measuredDegrees[i] = degreesOf(ref.path, ref.segment);
          m_measuredShared[i] = sharedOf(ref.path, ref.segment);
        }
      }
      own->InitWithMeasured(m_measured.data(), m_measuredDegrees.data(), m_ownSegments[k], m_measuredShared.data());
      m_measuredShared.clear();  // holds no route's degrees past its completion
    } else {
      route->Init();
    }
    route->SetNaviID(m_naviId);
    // Must be read before the route is marked OK on the next line; afterwards a newly completed
    // route would look like one that was complete before, and its degrees would not be shared.
    freshDegrees[k] = route->IsRouteOK() == 0;
    route->SetIsRouteOK(1);
  }
}

namespace {
CPathDecoder* g_decoder = nullptr;
}

// Callers share one decoder, created on first use. It carries the preview state that a later
// details-only reply depends on.
CPathDecoder* CPathDecoderFactory::GetInstance() {
  if (g_decoder == nullptr) g_decoder = new CPathDecoder();
  return g_decoder;
}

// Destroys that state together with the decoder, so pointers obtained earlier become invalid.
// Clearing the pointer lets the next GetInstance create a new decoder, and calling this with none
// is harmless.
void CPathDecoderFactory::Release() {
  delete g_decoder;
  g_decoder = nullptr;
}
