/*
 * Turns declared routes into the bytes of a route reply and works out what decoding them must
 * give. Prepare first reduces the declarations to values the format can carry and builds route
 * objects from them; encode_reply and both expected functions start there, so bytes and
 * expectation share one source. The payload is collected in one Writer, optionally compressed, and
 * appended to a header held in a second Writer. Writers remember where breakable fields lie, and
 * the stage at which a Break is applied decides whether length and checksum still match. Sealing
 * therefore follows the other header and payload damage but precedes damage to length, checksum or
 * tail.
 */
#include "tools/raz_replies/route_reply_encoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "raz/baselib/checksum.hpp"
#include "raz/core/route/link_attribute.hpp"

namespace raz_test {
namespace {

constexpr uint32_t kGrid = 125;  // engine units; 8 shape units
constexpr char16_t kColon = 0xFF1A;
// Speeds in km/h indexed by road class. A zero entry cannot raise the maximum in FreeFlow, so a
// segment made up of such classes alone has no free-flow time and gets 0xFFFF.
constexpr uint32_t kClassSpeed[16] = {90, 60, 50, 40, 30, 30, 60, 45, 35, 30, 20, 0, 0, 0, 0, 0};

// Rounds to the nearest multiple of 125: 187 becomes 125 and 188 becomes 250. The sum is taken in
// 64 bits so that adding the half step cannot wrap for coordinates near the top of the 32-bit
// range.
uint32_t Snap(uint32_t u) { return uint32_t((uint64_t(u) + kGrid / 2) / kGrid * kGrid); }
tag_GeoPoint Snap(tag_GeoPoint p) { return {Snap(p.x), Snap(p.y)}; }
uint32_t Units(double deg) { return uint32_t(std::llround(deg * raz::kEngineUnitsPerDegree)); }
double Deg(uint32_t u) { return raz::ToDegrees(u); }
// The division drops any remainder, so the result is exact only for differences between snapped
// points. For example, -250 engine units give -2 * 8 = -16 shape units.
int32_t ShapeDelta(int64_t engine) { return int32_t(engine / int64_t(kGrid) * 8); }

// Values below 0x8000 are stored as they are. Larger ones set the top bit and count in steps of
// `scale`, rounded down and capped at 0x7FFF steps: with scale 32, both 40000 and 40010 become
// 1250 steps, stored as 0x84E2, which decodes to 40000.
uint16_t EncodeLength(uint32_t v, uint32_t scale) {
  if (v < 0x8000) return uint16_t(v);
  return uint16_t(0x8000 | std::min<uint32_t>(v / scale, 0x7FFF));
}
uint32_t DecodeLength(uint16_t v, uint32_t scale) { return (v & 0x8000) ? uint32_t(v & 0x7FFF) * scale : v; }

std::u16string IncidentText(const IncidentDecl& i) {
  return i.title.empty() ? i.text : i.title + kColon + i.text;
}

// One writer with marks for the fields that can be broken.
struct Writer {
  std::vector<uint8_t> bytes;
  // Maps a field and its occurrence number to the byte offset and width of that field in `bytes`.
  std::map<std::pair<ReplyField, int>, std::pair<size_t, int>> marks;
  std::map<ReplyField, int> seen;

  size_t size() const { return bytes.size(); }
  // Must be called right before the field is written, because it records the current end of the
  // buffer as the field's offset. Occurrences are numbered from 0 per field, in writing order.
  void mark(ReplyField f, int width) {
    int index = seen[f]++;
    marks[{f, index}] = {bytes.size(), width};
  }
  // Keeps the low 8 bits only. The wider writers are built on it, low byte first, so u16(0x1234)
  // writes 34 12, a negative number comes out in two's complement, and excess high bits are
  // dropped without an error.
  void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v); u8(v >> 8); }
  void u24(uint32_t v) { u16(v); u8(v >> 16); }
  void u32(uint32_t v) { u16(v); u16(v >> 16); }
  // The filler is the same on each run (A5, A4, A7, ...), so equal declarations encode to equal
  // bytes.
  void junk(size_t n) { for (size_t i = 0; i < n; ++i) u8(0xA5 ^ uint8_t(i)); }
  void text(const char16_t* s, size_t n) { for (size_t i = 0; i < n; ++i) u16(s[i]); }
  void text(const std::u16string& s) { text(s.data(), s.size()); }
  // Fills in a size that is known only after its block has been written. The two bytes must
  // already exist as a placeholder.
  void put16(size_t at, uint32_t v) { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); }
  void append(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

// Overwrites the marked bytes in place, low byte first, without changing the buffer size, so the
// fields behind a broken one keep their offsets. An occurrence that was not written is an error
// rather than a silent no-op.
void Apply(Writer& w, const Break& b) {
  auto it = w.marks.find({b.field, b.index});
  if (it == w.marks.end()) throw std::invalid_argument("no such field occurrence in this reply");
  auto [at, width] = it->second;
  for (int i = 0; i < width; ++i) w.bytes[at + i] = uint8_t(b.value >> (8 * i));
}

// Tells which Writer holds the mark of a field. Payload fields have to be broken before
// compression and checksum; the ones listed here belong to the header, the compressed stream or
// the end of the finished message.
bool InPayload(ReplyField f) {
  switch (f) {
    case ReplyField::Length: case ReplyField::Version: case ReplyField::Checksum: case ReplyField::ServiceError:
    case ReplyField::Flags: case ReplyField::InflatedSize: case ReplyField::CompressedByte: case ReplyField::Truncate:
      return false;
    default:
      return true;
  }
}

// Declarations snapped to what the wire carries (see the header).
RouteDecl SnapDecl(const RouteDecl& in) {
  RouteDecl d = in;
  d.start = Snap(in.start);
  // The points come from the unsnapped input, so each one is rounded from its true position and
  // rounding errors do not add up along the route.
  const std::vector<std::vector<tag_GeoPoint>> shapes = segment_shapes(in);
  for (size_t s = 0; s < in.segments.size(); ++s) {
    const std::vector<tag_GeoPoint>& pts = shapes[s];
    // Point 0 is the start of the segment, and each step then takes the next point. On entry to a
    // link, at - 1 is therefore the last point of the link before it, which is also the first
    // point of this one.
    size_t at = 1;
    for (LinkDecl& link : d.segments[s].links) {
      tag_GeoPoint first = Snap(pts[at - 1]);
      for (LinkDecl::Step& st : link.steps) {
        tag_GeoPoint p = Snap(pts[at++]);
        // The step now holds the snapped point itself with zero offsets, so rebuilding does not
        // depend on the original offsets.
        st = LinkDecl::Step{0, 0, degrees_point(Deg(p.x), Deg(p.y))};
      }
      for (CameraDecl& cam : link.cameras) {
        // A camera without a position is pinned to the first point of its link, so that the
        // declaration states the place the bytes will carry.
        tag_GeoPoint p = cam.at ? Snap(*cam.at) : first;
        cam.at = p;
        cam.type &= 7;
        cam.flag &= 1;
        // The limit travels in tens in four bits: 87 becomes 80, and 200 becomes 150.
        cam.speed_limit = uint8_t(std::min(cam.speed_limit / 10, 15) * 10);
      }
      link.link_flags &= 0x3F;
      // Both values follow from the flag bits that are sent, whatever was declared: flags of 0x21
      // give a branched link with in_out set to 1.
      link.is_branched = link.link_flags & 1;
      link.in_out = (link.link_flags >> 5) & 1;
    }
    for (IncidentDecl& i : d.segments[s].incidents) {
      // The text must be joined before the title is cleared. With the title empty, the later join
      // in WriteIncident leaves the text as it is and adds no second colon.
      i.text = IncidentText(i);
      i.title.clear();
      i.lon = Deg(Units(i.lon));
      i.lat = Deg(Units(i.lat));
    }
    for (auto& road : d.segments[s].icon) {
      road.attribute1 &= 7;
      road.attribute2 &= 0x1F;
    }
  }
  for (IncidentDecl& i : d.incidents) {
    // Route incidents go the other way: an untitled text is split at its first wide colon, because
    // on the wire it looks the same as a title and a text. A colon at the very start does not
    // split, as IncidentText writes none for an empty title.
    if (i.title.empty() && !i.text.empty() && i.text[0] != kColon && i.text.find(kColon) != std::u16string::npos) {
      size_t c = i.text.find(kColon);
      i.title = i.text.substr(0, c);
      i.text = i.text.substr(c + 1);
    }
    i.lon = Deg(Units(i.lon));
    i.lat = Deg(Units(i.lat));
  }
  for (JamDecl& j : d.jams) {
    j.lon = Deg(Units(j.lon));
    j.lat = Deg(Units(j.lat));
    j.value &= 0xFF;
  }
  // The jam count has two bits in the path head, so later jams are dropped here and the number of
  // written records agrees with that count.
  if (d.jams.size() > 3) d.jams.resize(3);
  if (d.avoid_area) {
    d.avoid_area->lon = float(Deg(Units(d.avoid_area->lon)));
    d.avoid_area->lat = float(Deg(Units(d.avoid_area->lat)));
  }
  // These masks match the bit widths used in the path heads. The minutes keep 15 bits because they
  // share a 16-bit word with the better_route bit.
  d.route_strategy &= 7;
  d.route_group &= 15;
  d.best_path = d.best_path ? 1 : 0;
  d.dest_direction &= 3;
  d.better_route &= 1;
  d.better_minutes &= 0x7FFF;
  return d;
}

// Both vectors have one entry per route in the same order. The routes are built last, after times
// and shared tails are settled in the declarations, so the two describe the same data.
struct Prepared {
  std::vector<RouteDecl> decls;                         // expected declarations
  std::vector<std::unique_ptr<raz::CRoute>> routes;     // built from them
};

// Takes the highest class speed among the segment's attribute words, converts it to whole metres
// per second and rounds the time up. At 60 km/h the speed is 60000 / 3600 = 16, and a length of
// 1000 gives (1000 + 15) / 16 = 63 seconds.
uint16_t FreeFlow(uint32_t length, const raz::CRouteSegment& seg) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < seg.attributeWordCount; ++i) {
    v = std::max(v, kClassSpeed[raz::link_attr::RoadClassOf(seg.attributeWords[i])]);
  }
  // Below this bound the whole-number speed would be 0 and the division further down would fail.
  if (v * 1000 < 3600) return 0xFFFF;
  uint32_t mps = v * 1000 / 3600;
  uint64_t t = (uint64_t(length) + mps - 1) / mps;
  return t > 0xFFFF ? 0xFFFF : uint16_t(t);
}

Prepared Prepare(const ReplyDecl& reply) {
  Prepared p;
  if (reply.routes.empty()) return p;
  const RouteDecl& first = reply.routes[0].decl;
  for (size_t k = 0; k < reply.routes.size(); ++k) {
    RouteDecl d = SnapDecl(reply.routes[k].decl);
    d.index_in_team = int(k);
    // The header has one place for each of the values up to bypass_limited, so each route takes
    // them from the first. Seconds are cut to full minutes: 119 becomes 60.
    d.data_version = first.data_version & 0xFFFF;
    d.navi_id = first.navi_id.substr(0, 32);
    d.normal_time_s = std::clamp(first.normal_time_s / 60, 0, 0xFFFF) * 60;
    d.bypass_limited = first.bypass_limited ? 1 : 0;
    // A trial build, used to read the times, topology ids and lengths that the builder works out.
    // It is discarded, since the declaration still changes below.
    auto plain = build_route(d, BuildOptions{true, false});
    int init = d.init_time_s ? *d.init_time_s : plain->GetInitRouteTime();
    // The route's Init may already have replaced the init time; use what the
    // reply would carry, the declared or summed time in minutes.
    if (!d.init_time_s) {
      auto raw = build_route(d, BuildOptions{false, false});
      init = raw->GetInitRouteTime();
    }
    d.init_time_s = std::clamp(init / 60, 0, 0xFFFF) * 60;
    for (size_t s = 0; s < d.segments.size(); ++s) {
      raz::CRouteSegment* seg = plain->GetSegment(unsigned(s));
      for (size_t j = 0; j < d.segments[s].links.size(); ++j) {
        LinkDecl& link = d.segments[s].links[j];
        link.time_s = std::min<uint32_t>(seg->links[j].replyTime, 0xFFFF);
        // Storing the id in the declaration lets the tail copy further down carry the first
        // route's ids into the other routes.
        link.topology_id = seg->links[j].topologyId;
      }
      // A decoder sees only the coarse length from the summary, so the free-flow time has to be
      // computed from the decoded value and not from the exact one.
      uint32_t wireLength = DecodeLength(EncodeLength(seg->length, 32), 32);
      if (!d.segments[s].links.empty()) d.segments[s].free_flow_s = FreeFlow(wireLength, *seg);
      d.segments[s].toll_length = DecodeLength(EncodeLength(d.segments[s].toll_length, 32), 32);
    }
    p.decls.push_back(std::move(d));
  }
  // Shared tails are copies of the first route's segments, topology ids too.
  for (size_t k = 1; k < p.decls.size(); ++k) {
    int tail = reply.routes[k].shared_tail;
    size_t n0 = p.decls[0].segments.size(), nk = p.decls[k].segments.size();
    // Counts backwards from the last segment and stops at the shorter route. A shared_tail larger
    // than either route copies what fits; zero or less copies nothing.
    for (int t = 0; t < tail && size_t(t) < n0 && size_t(t) < nk; ++t) {
      p.decls[k].segments[nk - 1 - t] = p.decls[0].segments[n0 - 1 - t];
    }
  }
  for (const RouteDecl& d : p.decls) p.routes.push_back(build_route(d, BuildOptions{true, false}));
  return p;
}

void WriteIncident(Writer& w, const IncidentDecl& i, bool joined) {
  w.u32(Units(i.lon));
  w.u32(Units(i.lat));
  w.u8(i.kind);
  std::u16string t = joined ? IncidentText(i) : i.text;
  // The count byte holds the number of 16-bit units, not bytes, so the text is cut to 255 units
  // before count and text are written.
  t.resize(std::min<size_t>(t.size(), 255));
  w.u8(uint32_t(t.size()));
  w.text(t);
}

std::vector<uint8_t> Summary(const raz::CRouteSegment& seg, const SegmentDecl& decl, bool shapes,
                             std::u16string& nameTable) {
  Writer w;
  w.u16(EncodeLength(seg.length, 32));
  w.u16(EncodeLength(seg.tollLength, 32));
  w.u16(seg.tollCost);
  w.u8(seg.tollPathNameLength);
  w.text(seg.tollPathName, seg.tollPathNameLength);
  if (seg.specialSectionKind != 0 || seg.specialSectionNameLength != 0) {
    // The size byte counts what follows it: kind, name length and two bytes per unit. A name of 3
    // units gives 2 + 6 = 8; a size of 0 in the other branch means there is no such section.
    w.u8(2u + 2u * seg.specialSectionNameLength);
    w.u8(seg.specialSectionKind);
    w.u8(seg.specialSectionNameLength);
    w.text(seg.specialSectionName, seg.specialSectionNameLength);
  } else {
    w.u8(0);
  }
  w.u8(seg.previewRoadNameLength);
  if (seg.previewRoadNameLength != 0) {
    std::u16string name(seg.previewRoadName, seg.previewRoadNameLength);
    // A name is stored as offset and length, so any match inside the table will do, even in the
    // middle of another name: with "ABCD" in the table, "BC" reuses offset 1.
    size_t at = nameTable.find(name);
    if (at == std::u16string::npos) {
      at = nameTable.size();
      nameTable += name;
    }
    w.u16(uint32_t(at));
  }
  tag_GeoPoint p0 = seg.previewPoints[0];
  w.u32(p0.x / kGrid * 8);
  w.u32(p0.y / kGrid * 8);
  if (shapes) {
    bool step = false;
    uint32_t dx = 0, dy = 0;
    if (seg.previewPointCount > 1) {
      tag_GeoPoint p1 = seg.previewPoints[seg.previewPointCount - 1];
      // Steps are unsigned, so one is sent only if the last preview point lies neither west nor
      // south of the first. Otherwise the record carries the first point alone.
      if (p1.x >= p0.x && p1.y >= p0.y) {
        dx = (p1.x - p0.x) / kGrid;  // in units of 8 shape units: shift 3
        dy = (p1.y - p0.y) / kGrid;
        step = dx <= 0xFFFF && dy <= 0xFFFF;
      }
    }
    w.u8(step ? 1 : 0);
    // The upper bits hold the shift of 3 for the steps. A distance of 1000 engine units is sent as
    // 8, and 8 << 3 = 64 shape units is 1000 engine units again.
    w.u8(3u << 5);
    if (step) {
      w.u16(dx);
      w.u16(dy);
    }
  }
  w.u8(uint32_t(std::min<size_t>(decl.incidents.size(), 255)));
  for (size_t i = 0; i < decl.incidents.size() && i < 255; ++i) WriteIncident(w, decl.incidents[i], true);
  return w.bytes;
}

// Writes sign and magnitude, not two's complement: bit 23 is the sign and the lower 23 bits are
// the size. A difference of -250 engine units becomes -16 and is written as 0x800010.
void Sign24(Writer& w, int64_t engine) {
  int32_t v = ShapeDelta(engine);
  uint32_t mag = uint32_t(v < 0 ? -v : v) & 0x7FFFFF;
  w.u24(mag | (v < 0 ? 0x800000u : 0));
}

// Link data of one segment (from the attribute group count on), into w.
void LinkData(Writer& w, const raz::CRouteSegment& seg, const ReplyDecl& reply) {
  // Leaves out the last previewRoadNameLength units of the pool, as the preview name already
  // travels in the shared name table. The minimum keeps the unsigned subtraction from wrapping
  // when the pool is the shorter one.
  uint32_t ownNames = seg.roadNamePoolLength - std::min<uint32_t>(seg.roadNamePoolLength, seg.previewRoadNameLength);
  w.u16(ownNames);
  w.text(seg.roadNamePool, ownNames);
  // Runs of links sharing one word.
  std::vector<std::pair<uint16_t, uint32_t>> runs;  // word index, first link
  // A new run starts whenever the index changes, so a word can head several runs: indexes 0, 0, 1,
  // 0 give runs starting at links 0, 2 and 3. Merging them would change the link order.
  for (uint32_t j = 0; j < seg.linkCount; ++j) {
    if (runs.empty() || seg.links[j].attributeIndex != runs.back().first) runs.push_back({seg.links[j].attributeIndex, j});
  }
  w.mark(ReplyField::GroupCount, 2);
  w.u16(uint32_t(runs.size()));
  for (size_t r = 0; r < runs.size(); ++r) {
    uint32_t begin = runs[r].second;
    uint32_t end = r + 1 < runs.size() ? runs[r + 1].second : seg.linkCount;
    // The link count of a run is written in one byte.
    if (end - begin > 255) throw std::invalid_argument("more than 255 links share one attribute word");
    uint64_t word = seg.attributeWords[runs[r].first];
    w.u8(raz::link_attr::FormWay(word) << 4 | raz::link_attr::RoadClassOf(word));
    w.u8(raz::link_attr::Type(word) | uint32_t((word >> 10) & 0x3F) << 2);
    w.mark(ReplyField::NameBits, 2);
    w.u16(uint32_t(word >> 16));
    w.u8(raz::link_attr::Ownership(word) | uint32_t((word >> 51) & 1) << 3 | uint32_t((word >> 52) & 0xF) << 4);
    w.u16(uint32_t(word >> 32));
    w.u8(end - begin);
    for (uint32_t j = begin; j < end; ++j) {
      const raz::CLinkSeg& l = seg.links[j];
      const uint32_t firstPoint = seg.linkFirstPoints[j];
      const uint32_t lastPoint = seg.LinkEndPoint(j);
      w.u32(l.topologyId);
      w.junk(8);
      w.u16(EncodeLength(l.length, 10));
      const bool many = l.cameraCount > 1;
      // These bits announce what follows, so they must agree with the branches below: 0x10 for
      // cameras, 0x08 for a service area, and 0x80 for the count byte that is written only with
      // more than one camera.
      uint8_t c = 0x01 | 0x02 | 0x04 | (l.cameraCount ? 0x10 : 0) | (l.serviceArea ? 0x08 : 0) |
                  uint8_t(l.fork << 5) | uint8_t(l.trafficLight << 6) | (many ? 0x80 : 0);
      w.u8(c);
      if (many) w.u8(1);
      w.u32(l.laneInfo);
      w.u32(l.laneSelect);
      w.u8(l.linkFlag);
      // The top two bits announce the extra byte and the extra point written next, which is why
      // they cannot carry declared flags.
      w.u8((l.linkFlags & 0x3F) | (reply.link_extras ? 0xC0 : 0));
      if (reply.link_extras) {
        w.u8(0x5A);
        w.u32(firstPoint < seg.pointCount ? seg.shapePoints[firstPoint].x : 0);
        w.u32(firstPoint < seg.pointCount ? seg.shapePoints[firstPoint].y : 0);
      }
      const bool tail = l.tailMainAction != 0 || l.tailAssistantAction != 0;
      if (reply.link_extras || tail) {
        uint8_t q = reply.link_extras ? 1 : 0;
        // Counts the bytes after itself: the item count, 9 bytes per item, the tail marker and,
        // with a tail, two action bytes. One item with a tail gives 1 + 9 + 1 + 2 = 13; a tail
        // alone gives 4.
        w.u8(1u + 9u * q + 1u + (tail ? 2u : 0u));
        w.u8(q);
        if (q) {
          w.u8(7);
          w.u32(seg.shapePoints[0].x);
          w.u32(seg.shapePoints[0].y);
        }
        w.u8(tail ? 1 : 0);
        if (tail) {
          w.u8(l.tailMainAction);
          w.u8(l.tailAssistantAction);
        }
      } else {
        w.u8(0);
      }
      w.u8(1);  // skipped text
      w.junk(2);
      if (l.cameraCount) {
        if (many) w.u8(l.cameraCount);
        tag_GeoPoint origin = seg.shapePoints[firstPoint];
        for (uint32_t k = 0; k < l.cameraCount; ++k) {
          const raz::LinkCamera_t& cam = l.cameras[k];
          // Camera positions are relative to the link's first point. Widening to 64 bits before
          // subtracting lets the offset go negative.
          Sign24(w, int64_t(uint32_t(cam.x)) - int64_t(origin.x));
          Sign24(w, int64_t(uint32_t(cam.y)) - int64_t(origin.y));
          w.u8((cam.type & 7) | (cam.flag & 1) << 3 | (cam.speedLimit / 10) << 4);
        }
      }
      if (l.serviceArea) {
        // The size is sent in bytes, so 127 units (254 bytes) is the most that fits.
        uint32_t units = uint32_t(std::min<int32_t>(l.serviceAreaNameLength, 127));
        w.u8(units * 2);
        w.text(l.serviceAreaName, units);
      }
      w.u8(7);
      w.u8(l.trafficStatus.load());
      w.u8(l.speed.load());
      w.u16(std::min<uint32_t>(l.replyTime, 0xFFFF));
      uint32_t steps = lastPoint - firstPoint;
      // One step that does not fit a signed byte switches the whole link to 16-bit steps. As steps
      // are multiples of 8 shape units, 1875 engine units east (120) still fits, while 2000 (128)
      // does not; 2000 west (-128) does.
      bool compact = true;
      for (uint32_t p = firstPoint; p < lastPoint; ++p) {
        int32_t dx = ShapeDelta(int64_t(seg.shapePoints[p + 1].x) - seg.shapePoints[p].x);
        int32_t dy = ShapeDelta(int64_t(seg.shapePoints[p + 1].y) - seg.shapePoints[p].y);
        if (dx < -128 || dx > 127 || dy < -128 || dy > 127) compact = false;
        if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) throw std::invalid_argument("link step too long");
      }
      w.mark(ReplyField::ShapeWord, 2);
      // The step count and the 0x4000 bit for byte-sized steps share the word: three short steps
      // give 0x4003.
      w.u16(steps | (compact ? 0x4000 : 0));
      for (uint32_t p = firstPoint; p < lastPoint; ++p) {
        int32_t dx = ShapeDelta(int64_t(seg.shapePoints[p + 1].x) - seg.shapePoints[p].x);
        int32_t dy = ShapeDelta(int64_t(seg.shapePoints[p + 1].y) - seg.shapePoints[p].y);
        if (compact) {
          w.u8(uint32_t(dx));
          w.u8(uint32_t(dy));
        } else {
          w.u16(uint32_t(dx));
          w.u16(uint32_t(dy));
        }
      }
    }
  }
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  // `cap` goes in as the worst-case size and comes back from compress2 as the real one, to which
  // the buffer is then cut.
  uLongf cap = compressBound(uLong(in.size()));
  std::vector<uint8_t> out(cap);
  if (compress2(out.data(), &cap, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(cap);
  return out;
}

}  // namespace

std::vector<RouteDecl> expected_routes(const ReplyDecl& reply) { return Prepare(reply).decls; }

std::vector<std::unique_ptr<raz::CRoute>> expected_built(const ReplyDecl& reply) {
  std::vector<std::unique_ptr<raz::CRoute>> out;
  for (const RouteDecl& d : Prepare(reply).decls) {
    auto route = build_route(d);
    for (unsigned s = 0; s < route->GetSegmentNum(); ++s) {
      raz::CRouteSegment* seg = route->GetSegment(s);
      if (seg->previewPointCount < 2) continue;
      tag_GeoPoint p0 = seg->previewPoints[0], p1 = seg->previewPoints[seg->previewPointCount - 1];
      // Applies the same west-or-south test as Summary, so the built route keeps its second
      // preview point only where a step could be sent.
      if (!reply.shapes || p1.x < p0.x || p1.y < p0.y) seg->previewPointCount = 1;
    }
    out.push_back(std::move(route));
  }
  return out;
}

void seal_reply(std::vector<uint8_t>& m) {
  // Anything shorter than the 50-byte header is left unchanged.
  if (m.size() < 50) return;
  uint32_t n = uint32_t(std::min<size_t>(m.size(), 0xFFFFFF));
  m[0] = uint8_t(n);
  m[1] = uint8_t(n >> 8);
  m[2] = uint8_t(n >> 16);
  // Only the low 16 bits of the CRC are kept, taken over the bytes behind the header. A message
  // with no payload gets 0 without a CRC call.
  uint16_t crc = n == 50 ? 0 : uint16_t(RAZ_BaseLib::CRC32(m.data() + 50, int(n - 50)));
  m[4] = uint8_t(crc);
  m[5] = uint8_t(crc >> 8);
}

std::vector<uint8_t> error_reply(uint8_t service_error) {
  std::vector<uint8_t> m(50, 0);
  m[3] = 5;
  m[6] = service_error;
  seal_reply(m);
  return m;
}

std::vector<uint8_t> encode_reply(const ReplyDecl& reply, std::optional<Break> broken) {
  Prepared prep = Prepare(reply);
  const size_t P = prep.routes.size();
  Writer w;

  // Summaries: one per distinct record.
  std::u16string nameTable;
  std::vector<std::vector<uint8_t>> summaries;
  std::map<std::vector<uint8_t>, uint16_t> summaryIndex;
  // numbers[k][s] is the summary number of segment s of route k, with entries for the route's own
  // segments only.
  std::vector<std::vector<uint16_t>> numbers(P);
  std::vector<uint16_t> own(P), firstShared(P);
  for (size_t k = 0; k < P; ++k) {
    raz::CRoute& route = *prep.routes[k];
    uint32_t T = route.GetSegmentNum();
    // The tail is limited by both routes. If the first route has 10 segments and this one has 8
    // with a shared tail of 3, it has 5 segments of its own and continues at segment 7 of the
    // first.
    uint32_t tail = k == 0 ? 0 : uint32_t(std::clamp(reply.routes[k].shared_tail, 0, int(T)));
    tail = std::min<uint32_t>(tail, prep.routes[0]->GetSegmentNum());
    own[k] = uint16_t(T - tail);
    firstShared[k] = uint16_t(k == 0 ? 0 : prep.routes[0]->GetSegmentNum() - tail);
    for (uint32_t s = 0; s < own[k]; ++s) {
      // Summaries are built ahead of the payload because each may add to the name table, which is
      // written before them.
      std::vector<uint8_t> bytes = Summary(*route.GetSegment(s), prep.decls[k].segments[s], reply.shapes, nameTable);
      auto it = reply.share ? summaryIndex.find(bytes) : summaryIndex.end();
      if (it == summaryIndex.end()) {
        uint16_t n = uint16_t(summaries.size());
        summaries.push_back(bytes);
        if (reply.share) summaryIndex[bytes] = n;
        numbers[k].push_back(n);
      } else {
        numbers[k].push_back(it->second);
      }
    }
  }

  if (reply.preview && P > 0) {
    const RouteDecl& d0 = prep.decls[0];
    w.mark(ReplyField::PreviewLength, 2);
    w.u16(0);
    w.mark(ReplyField::PathCount, 1);
    w.u8(uint32_t(P));
    w.u8((reply.shapes ? 0x01 : 0) | (reply.end_poi ? 0x04 : 0) | 0x08 | 0x10 | 0x20 | (d0.bypass_limited ? 0x40 : 0) |
         0x80);
    if (reply.end_poi) {
      // Each coordinate is sent as decimal text in a field of 16 bytes padded with zeros; a 32-bit
      // number has at most 10 digits, so it fits.
      for (uint32_t v : {reply.end_poi->x, reply.end_poi->y}) {
        char field[16] = {};
        std::snprintf(field, sizeof field, "%u", v);
        for (char ch : field) w.u8(uint8_t(ch));
      }
      w.u8(uint32_t(reply.end_poi->name.size()));
      w.text(reply.end_poi->name);
    }
    for (const RouteDecl& d : prep.decls) {  // segment groups
      w.u8(uint32_t(d.groups.size()));
      for (const GroupDecl& g : d.groups) {
        w.u8((g.crucial & 1) | 0x02 | 0x04);
        w.u8(uint32_t(g.name.size()));
        w.text(g.name);
        w.u16(g.first_segment);
        w.u8(g.segment_count);
        w.u8(g.status);
        w.u8(g.speed);
        w.u8(2);
        w.junk(2);
      }
    }
    for (const RouteDecl& d : prep.decls) {  // route incidents
      w.u8(uint32_t(d.incidents.size()));
      for (const IncidentDecl& i : d.incidents) WriteIncident(w, i, true);
    }
    w.u8(1);  // one record to skip
    w.junk(8);
    w.u8(1);
    w.junk(2);

    w.u16(uint32_t(nameTable.size()));
    w.text(nameTable);
    w.mark(ReplyField::SummaryCount, 2);
    w.u16(uint32_t(summaries.size()));
    for (const auto& s : summaries) w.append(s);

    for (size_t k = 0; k < P; ++k) {
      const RouteDecl& d = prep.decls[k];
      raz::CRoute& route = *prep.routes[k];
      w.u8((d.route_strategy & 7) << 4 | (d.route_group & 15) | (d.best_path ? 0x80 : 0));
      if (reply.extended) {
        int detail = reply.routes[k].detail_segments < 0 ? int(route.GetSegmentNum()) : reply.routes[k].detail_segments;
        // Bit 0 is the divided flag and the segment count starts at bit 1: a divided path with
        // details for 5 segments gives 11.
        uint32_t u = (reply.routes[k].divided ? 1u : 0u) | uint32_t(detail) << 1;
        w.u16(u);
        w.junk(10);
      }
      w.mark(ReplyField::OwnSegments, 2);
      w.u16(own[k]);
      w.mark(ReplyField::FirstShared, 2);
      w.u16(firstShared[k]);
      w.u8((d.dest_direction & 3) | uint32_t(std::min<size_t>(d.jams.size(), 3)) << 2);
      w.u16((d.better_route & 1) | uint32_t(d.better_minutes) << 1);
      w.u8(3);
      w.junk(3);
      for (uint32_t s = 0; s < own[k]; ++s) {
        const raz::CRouteSegment& seg = *route.GetSegment(s);
        w.u8(seg.mainAction);
        w.u8(seg.assistantAction);
        w.u8(0);
        w.mark(ReplyField::SummaryNumber, 2);
        w.u16(numbers[k][s]);
        w.u8(1);
        w.junk(1);
      }
      for (const JamDecl& j : d.jams) {
        w.u32(Units(j.lon));
        w.u32(Units(j.lat));
        w.u8(uint32_t(j.value));
      }
      w.u16(2);  // time list: travel time, one more word
      w.junk(1);
      // Prepare has set init_time_s for each route by now, so the optional holds a value here.
      w.u16(uint32_t(*d.init_time_s / 60));
      w.u16(0);
      if (d.avoid_area) {
        const raz::AvoidJamArea_t& a = *d.avoid_area;
        // Size of the bytes that follow: 13 fixed ones plus two per name unit, so a name of 4
        // units gives 21.
        w.u8(1u + 4 + 4 + 2 + 1 + 1 + 2u * a.nameLength);
        w.junk(1);
        w.u32(Units(a.lon));
        w.u32(Units(a.lat));
        w.u16(a.value);
        w.u8(a.valueByte);
        w.u8(a.nameLength);
        w.text(a.name, a.nameLength);
      } else {
        w.u8(0);
      }
      if (d.restriction_title) {
        size_t t1 = std::min<size_t>(d.restriction_title->size(), 255);
        size_t t2 = std::min<size_t>(d.restriction_text.size(), 255);
        // Counts the two length bytes, both texts and the type byte: texts of 3 and 5 units give 2
        // + 16 + 1 = 19.
        w.u16(uint32_t(2 + 2 * (t1 + t2) + 1));
        w.u8(uint32_t(t1));
        w.u8(uint32_t(t2));
        w.text(d.restriction_title->data(), t1);
        w.text(d.restriction_text.data(), t2);
        w.u8(uint32_t(d.restriction_type));
      } else {
        w.u16(0);
      }
    }
    // The preview starts at offset 0, so the current size is its full length, these two bytes
    // included. This must happen before detail blocks are appended.
    w.put16(0, uint32_t(w.size()));
  }

  // Detail blocks, after the preview or alone for the routes of an earlier one.
  if (reply.detail) {
    // First segment per summary, in path order, and its link data.
    std::map<uint16_t, std::vector<uint8_t>> firstLinkData;
    for (size_t k = 0; k < P; ++k) {
      raz::CRoute& route = *prep.routes[k];
      uint32_t limit = own[k];
      if (reply.extended && reply.routes[k].detail_segments >= 0) {
        limit = std::min<uint32_t>(limit, uint32_t(reply.routes[k].detail_segments));
      }
      for (uint32_t s = 0; s < limit; ++s) {
        const raz::CRouteSegment& seg = *route.GetSegment(s);
        const SegmentDecl& sd = prep.decls[k].segments[s];
        // Scratch copy used for the comparison only; its marks are dropped.
        Writer links;
        if (seg.linkCount != 0) LinkData(links, seg, reply);
        auto first = firstLinkData.find(numbers[k][s]);
        // Link data is left out when the first segment with the same summary number had identical
        // link bytes. If they differ, the data is written in full although the summary is shared.
        bool copy = reply.share && first != firstLinkData.end() && first->second == links.bytes;
        if (first == firstLinkData.end()) firstLinkData[numbers[k][s]] = links.bytes;
        const bool withLinks = seg.linkCount != 0 && !copy;

        size_t start = w.size();
        w.mark(ReplyField::BlockLength, 2);
        w.u16(0);
        w.mark(ReplyField::BlockSegment, 2);
        w.u16(s);
        w.mark(ReplyField::BlockPath, 1);
        w.u8(uint32_t(k));
        // The flags must match the optional parts below: 0x06 for link data, 0x20 for the toll
        // gate name and 0x40 for the signpost text.
        uint8_t f = 0x01 | 0x08 | 0x10 | (withLinks ? 0x06 : 0) | (seg.tollGateNameLength ? 0x20 : 0) |
                    (seg.signpostTextLength ? 0x40 : 0) | (seg.endOfRoadFlag ? 0x80 : 0);
        w.u8(f);
        w.u8(0x01 | 0x02 | 0x04 | (seg.maneuverIcon ? 0x08 : 0));
        w.u8(seg.junctionFlags);
        if (f & 0x20) {
          w.u8(seg.tollGateNameLength);
          w.text(seg.tollGateName, seg.tollGateNameLength);
        }
        if (f & 0x40) {
          w.u8(seg.signpostTextLength);
          w.text(seg.signpostText, seg.signpostTextLength);
        }
        if (seg.maneuverIcon) {
          size_t iconStart = w.size();
          w.mark(ReplyField::IconSize, 2);
          w.u16(0);
          w.u8(seg.maneuverIcon->roadCount);
          w.junk(1);
          for (uint32_t r = 0; r < seg.maneuverIcon->roadCount; ++r) {
            const raz::ManeuverIconRoad& road = *seg.maneuverIcon->roads[r];
            w.u8(road.pointCount);
            for (uint32_t p = 0; p < road.pointCount; ++p) {
              w.u8(road.points[2 * p]);
              w.u8(255u - road.points[2 * p + 1]);
            }
            w.u8((road.attribute1 & 7) | (road.attribute2 & 0x1F) << 3);
            w.junk(1);
          }
          // The icon size, like the block length further down, includes its own two bytes.
          w.put16(iconStart, uint32_t(w.size() - iconStart));
        }
        w.u8(2);
        w.junk(2);
        if (withLinks) {
          // Re-write into w so the marks of the link data land in w.
          LinkData(w, seg, reply);
        }
        w.u16(3);
        w.junk(3);
        (void)sd;
        w.put16(start, uint32_t(w.size() - start));
      }
    }
  }

  // Done before compression and sealing, so the damaged payload still arrives under a matching
  // length and checksum.
  if (broken && InPayload(broken->field)) Apply(w, *broken);

  Writer m;
  m.mark(ReplyField::Length, 3);
  m.u24(0);
  m.mark(ReplyField::Version, 1);
  m.u8(5);
  m.mark(ReplyField::Checksum, 2);
  m.u16(0);
  m.mark(ReplyField::ServiceError, 1);
  m.u8(reply.service_error);
  m.u16(0);
  m.mark(ReplyField::Flags, 1);
  m.u8((reply.preview ? 0x01 : 0) | (reply.detail ? 0x02 : 0) | (reply.compressed ? 0x08 : 0) |
       (reply.extended ? 0x20 : 0));
  m.u8(0);
  const RouteDecl* d0 = prep.decls.empty() ? nullptr : &prep.decls[0];
  m.u16(d0 ? uint32_t(d0->data_version) : 0);
  char id[32] = {};
  if (d0) std::memcpy(id, d0->navi_id.data(), std::min<size_t>(d0->navi_id.size(), 32));
  for (char ch : id) m.u8(uint8_t(ch));
  m.u16(d0 ? uint32_t(d0->normal_time_s / 60) : 0);
  m.u8(0);
  m.u16(0);
  if (reply.compressed) {
    std::vector<uint8_t> plain = w.bytes;
    // The stated size includes 42 added zero bytes: a payload of 1000 bytes is announced as 1042,
    // and the real data is the first S - 42.
    plain.resize(plain.size() + 42, 0);
    m.mark(ReplyField::InflatedSize, 4);
    m.u32(uint32_t(plain.size()));
    std::vector<uint8_t> z = Deflate(plain);
    size_t zStart = m.size();
    m.append(z);
    // append records no marks, so each compressed byte is registered by hand under its index in
    // the stream.
    for (size_t i = 0; i < z.size(); ++i) m.marks[{ReplyField::CompressedByte, int(i)}] = {zStart + i, 1};
  } else {
    m.append(w.bytes);
  }
  if (broken && broken->field == ReplyField::CompressedByte) {
    auto it = m.marks.find({ReplyField::CompressedByte, broken->index});
    if (it == m.marks.end()) throw std::invalid_argument("no such compressed byte");
    // XOR with 0 would leave the byte as it was, so a value of 0 flips all its bits instead.
    m.bytes[it->second.first] ^= uint8_t(broken->value ? broken->value : 0xFF);
  } else if (broken && !InPayload(broken->field) && broken->field != ReplyField::Length &&
             broken->field != ReplyField::Checksum && broken->field != ReplyField::Truncate) {
    Apply(m, *broken);
  }
  seal_reply(m.bytes);
  // These two fields are written by seal_reply, so breaking them any earlier would be undone.
  if (broken && (broken->field == ReplyField::Length || broken->field == ReplyField::Checksum)) Apply(m, *broken);
  if (broken && broken->field == ReplyField::Truncate) {
    // Cutting after sealing leaves the length field at the full size. A value beyond the message
    // size gives an empty result.
    m.bytes.resize(m.bytes.size() - std::min<size_t>(broken->value, m.bytes.size()));
  }
  return m.bytes;
}

ReplyDecl reply_with_alternatives(const RouteDecl& base, int head, int tail, bool compressed) {
  ReplyDecl reply;
  reply.compressed = compressed;
  reply.route(base);
  const int segments = static_cast<int>(base.segments.size());
  for (int k = 1; k < 3; ++k) {
    RouteDecl alt = base;
    // Changes only the segments between head and tail: with 6 segments, head 1 and tail 2, these
    // are segments 1 to 3. The tail stays equal to the base, as sharing it requires. If head and
    // tail cover the route, the alternatives equal the base.
    for (int s = head; s < segments - tail; ++s) {
      for (LinkDecl& l : alt.segments[size_t(s)].links) l.road_class(uint32_t(k)).time(uint32_t(7 + k));
    }
    reply.route(alt, tail);
  }
  return reply;
}

}  // namespace raz_test
