/*
 * Encodes a WalkReply as the binary reply of the walking route service, and builds sample replies
 * to encode. The body is made first, an optional preview block followed by the detail blocks, and
 * is then wrapped in an envelope with length, version, flags and, from version 24, a check value.
 * Each block starts with a length that is filled in once its size is known. Overrides and deltas
 * in the input change the written counts and lengths but not the content, so inconsistent replies
 * can be produced too. Names are offsets into a shared pool, which must be complete before
 * encoding starts.
 */
#include "vudo/writer/walk_reply_encoder.hpp"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace vudo_writer {
namespace {

// Byte buffer that writes the low byte first and cuts values to the field's width: u24 of 0x123456
// gives 56 34 12.
class Out {
 public:
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u24(uint32_t v) {
    u16(v);
    u8(v >> 16);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  // Filler with a fixed pattern, A5 A4 A7 A6 and so on, so equal input encodes to equal bytes.
  void junk(size_t n) {
    for (size_t i = 0; i < n; ++i) u8(0xA5 ^ i);
  }
  void units(const std::u16string& s) {
    for (char16_t c : s) u16(c);
  }
  // An empty name is a single zero byte; the offset follows for other lengths.
  void name(const NameRef& r) {
    u8(r.length);
    if (r.length != 0) u16(r.offset);
  }
  // Unlike a name, an id has its offset left out above 128 as well: a length of 200 is written as
  // one byte.
  void id(const NameRef& r) {
    u8(r.length);
    if (r.length >= 1 && r.length <= 128) u16(r.offset);
  }
  // Overwrites two bytes already written, so the placeholder must exist before this is called.
  void put16(size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void append(const std::vector<uint8_t>& o) { b.insert(b.end(), o.begin(), o.end()); }
};

void Child(Out& o, const ChildPoint& c) {
  o.u32(c.at.x);
  o.u32(c.at.y);
  o.id(c.id);
  o.name(c.name);
  o.id(c.parentId);
  o.u8(c.typeCode);
  o.u8(c.floor);
}

std::vector<uint8_t> Preview(const WalkReply& r) {
  Out o;
  o.u16(0);  // block length, filled in below
  o.u8(r.pathCountOverride.value_or(static_cast<int>(r.paths.size())));
  // These bits announce the optional parts written below under the same conditions; a change to
  // one side needs the same change on the other.
  o.u8((r.tablePoints ? 1 : 0) | (r.extraList ? 2 : 0) | (r.startEnd ? 4 : 0) | (r.refExtraByte ? 8 : 0));
  if (r.startEnd) {
    o.junk(32);
    o.u8(r.endName.size());
    o.units(r.endName);
  }
  o.u16(r.pool.size());
  o.units(r.pool);
  o.u16(r.tableCountOverride.value_or(static_cast<int>(r.table.size())));
  for (const TableEntry& e : r.table) {
    o.u16(e.length);
    o.u16(e.length2);
    o.name(e.name);
    o.u32(e.first.x);
    o.u32(e.first.y);
    if (r.tablePoints) {
      // Thirteen bits of step count with the shift in the top three: 2 steps with shift 2 give
      // 0x4002.
      o.u16((e.steps.size() & 0x1FFF) | uint32_t(e.shift) << 13);
      for (const auto& [dx, dy] : e.steps) {
        o.u16(dx);
        o.u16(dy);
      }
    }
    if (r.extraList) {
      o.u8(e.extra);
      // A nonzero extra of 3 is followed by 13 filler bytes, while 0 still takes 2.
      o.junk(e.extra != 0 ? 4 * e.extra + 1 : 2);
    }
  }
  for (const WalkPath& p : r.paths) {
    o.u8(p.strategy);
    o.u16(p.ownCount.value_or(static_cast<int>(p.refs.size())));
    o.u16(p.rejoin);
    o.u8(p.startDirection);
    if (r.version >= 22) {
      o.u32(p.start.x);
      o.u32(p.start.y);
      o.id(p.startId);
      o.name(p.startName);
      o.u32(p.end.x);
      o.u32(p.end.y);
      o.id(p.endId);
      o.name(p.endName);
    }
    // The children come before the version 24 byte although they were added to the layout at a
    // higher version, so the order of these blocks does not follow the version numbers.
    if (r.version >= 25) {
      o.u8(p.startChildren.size());
      for (const ChildPoint& c : p.startChildren) Child(o, c);
      o.u8(p.endChildren.size());
      for (const ChildPoint& c : p.endChildren) Child(o, c);
    }
    if (r.version >= 24) o.junk(1);
    for (const SegRef& s : p.refs) {
      o.u8(s.main);
      o.u8(s.assist);
      if (r.version >= 20) {
        // The walk type keeps five bits and bit 5 says indoor. The floor is signed, so -1 goes out
        // as 0xFF.
        o.u8((s.walkType & 0x1F) | (s.indoor ? 0x20 : 0));
        o.u8(static_cast<uint8_t>(s.floor));
      }
      if (r.refExtraByte) o.junk(1);
      o.u16(s.table);
    }
  }
  // The block length includes its own two bytes.
  o.put16(0, o.b.size() + r.previewLengthDelta);
  return o.b;
}

void Link(Out& o, const WalkLink& l, int version) {
  // The lane, skipped and marked bits each announce data that follows in this order; service, io
  // and light are complete in their bit.
  const uint8_t b = (l.laneA ? 0x01 : 0) | (l.laneB ? 0x02 : 0) | (l.skippedLanes ? 0x04 : 0) |
                    (l.service ? 0x08 : 0) | (l.marked ? 0x10 : 0) | (l.io ? 0x20 : 0) | (l.light ? 0x40 : 0);
  o.u8(b);
  if (l.laneA) o.u32(*l.laneA);
  if (l.laneB) o.u32(*l.laneB);
  if (l.skippedLanes) {
    o.u8(l.skippedLanes);
    o.junk(2u * l.skippedLanes);
  }
  if (l.marked) {
    o.u16(static_cast<uint16_t>(l.marked->first));
    o.u16(static_cast<uint16_t>(l.marked->second));
    o.u8(l.markedKind);
  }
  if (version >= 23) {
    o.u8(l.pois.size());
    for (const LinkPoi& p : l.pois) {
      o.u8(p.kind);
      o.u16(p.nameOffset);
      o.f32(p.lon);
      o.f32(p.lat);
      o.u32(p.value);
      o.u8(p.b1);
      o.u8(p.b2);
      o.f32(p.f);
      o.u64(p.v8a);
      o.u64(p.v8b);
      o.junk(4);
    }
  }
  // Fourteen bits of count, then the step width and the new point flag: 5 byte-wide steps with a
  // new point give 0xC005. Byte steps must lie within -128 to 127, because the casts below cut off
  // anything larger.
  o.u16((l.steps.size() & 0x3FFF) | (l.byteSteps ? 0x4000 : 0) | (l.newPoint ? 0x8000 : 0));
  for (const auto& [dx, dy] : l.steps) {
    if (l.byteSteps) {
      o.u8(static_cast<uint8_t>(static_cast<int8_t>(dx)));
      o.u8(static_cast<uint8_t>(static_cast<int8_t>(dy)));
    } else {
      o.u16(static_cast<uint16_t>(static_cast<int16_t>(dx)));
      o.u16(static_cast<uint16_t>(static_cast<int16_t>(dy)));
    }
  }
}

std::vector<uint8_t> Detail(const WalkDetail& d, int version) {
  Out o;
  o.u16(0);
  o.u16(d.segment);
  o.u8(d.path);
  o.u8((d.pool ? 0x02 : 0) | (d.full ? 0x04 : 0) | (d.counted ? 0x10 : 0) | (d.trailingList ? 0x20 : 0));
  // Pool and groups are written for a full block; otherwise the block goes straight from the flags
  // to its optional tails.
  if (d.full) {
    if (d.pool) {
      o.u16(d.pool->size());
      o.units(*d.pool);
    }
    o.u16(d.groups.size());
    for (const WalkGroup& g : d.groups) {
      o.u32(g.attribute);
      o.u8(g.links.size());
      for (const WalkLink& l : g.links) Link(o, l, version);
    }
  }
  if (d.counted) {
    o.u16(d.counted->size());
    o.append(*d.counted);
  }
  if (d.trailingList) {
    o.u8(*d.trailingList);
    // The low four bits count two-byte items: 0x22 is followed by 4 filler bytes.
    o.junk((*d.trailingList & 0x0F) * 2u);
  }
  o.put16(0, o.b.size() + d.lengthDelta);
  return o.b;
}

}  // namespace

// Packs six fields into 32 bits, each masked so that it cannot spill into the next. Road class 3,
// form way 1, flags 1 and name length 2, with the rest 0, give 0x8413.
uint32_t WalkGroup::Attribute(int roadClass, int formWay, int linkType, int flags, int nameLength, int nameOffset) {
  return uint32_t(roadClass & 0xF) | uint32_t(formWay & 0xF) << 4 | uint32_t(linkType & 3) << 8 |
         uint32_t(flags & 0xF) << 10 | uint32_t(nameLength & 0x3F) << 14 | uint32_t(nameOffset & 0xFFF) << 20;
}

// Appends to the pool without looking for an equal text. Offsets count UTF-16 units: after a
// six-unit id in an empty pool, the next name starts at 6.
NameRef WalkReply::name(const std::u16string& text) {
  NameRef r{static_cast<uint8_t>(text.size()), static_cast<uint16_t>(pool.size())};
  pool += text;
  return r;
}

// The low 16 bits of the zlib CRC-32.
uint16_t walk_check_value(const uint8_t* bytes, size_t length) {
  return static_cast<uint16_t>(crc32(0L, bytes, static_cast<uInt>(length)) & 0xFFFF);
}

std::vector<uint8_t> encode_walk_reply(const WalkReply& r) {
  Out body;
  if (r.preview) body.append(Preview(r));
  if (r.detail) {
    for (const WalkDetail& d : r.details) body.append(Detail(d, r.version));
  }
  const bool checked = r.version >= 24;
  Out o;
  // Older envelopes end with two bytes inside L that are never read.
  const size_t total = (checked ? 10 : 8) + body.b.size() + (checked ? 0 : 2);
  o.u24(static_cast<uint32_t>(total + r.lengthFieldDelta));
  o.u8(r.version);
  // Placeholder at offset 4 for the check value, which can be computed once the body is in place.
  if (checked) o.u16(0);
  o.u8(r.error);
  o.u16(r.headerValue);
  o.u8((r.preview ? 1 : 0) | (r.detail ? 2 : 0) | (r.compressed ? 8 : 0) | (r.headerBits & 0x30));
  o.append(body.b);
  if (!checked) o.junk(2);
  if (checked) {
    // Covers the bytes after the 10-byte header, so header changes do not affect it, and an empty
    // body gives 0. The true size is used, not the length field with its delta.
    uint16_t check = total < 11 ? 0 : walk_check_value(o.b.data() + 10, total - 10);
    if (r.badCheck) check ^= 0x5A5A;
    o.put16(4, check);
  }
  return o.b;
}

// Builds a reply purely from its arguments, so the same call gives the same reply. Flags and
// optional parts vary with the segment and link number to exercise the different encodings.
WalkReply make_walk_reply(int segments, int links, int steps, int extraPaths, int stepMetres) {
  WalkReply r;
  r.endName = u"终点";
  r.extraList = true;
  r.refExtraByte = true;
  // About 0.37 m per reply unit east and 0.48 m north near 40 degrees.
  const int dx = std::max(1, stepMetres * 100 / 37);
  // A step of 10 gives dx 27 and dy 10; the minimum of 1 keeps very short steps from standing
  // still.
  const int dy = std::max(1, stepMetres * 100 / 96);
  WalkPoint at{26795520, 9192960};
  WalkPath main;
  main.strategy = 0x91;
  main.start = at;
  main.startId = r.name(u"B000A1");
  main.startName = r.name(u"起点");
  main.startChildren.push_back({at, r.name(u"C1"), r.name(u"入口"), r.name(u"B000A1"), 0x1D, 2});
  for (int s = 0; s < segments; ++s) {
    TableEntry e;
    const int metres = links * steps * stepMetres;
    // From 0x8000 metres up the top bit is set and the rest counts units of 32 m: 40000 m becomes
    // 0x84E2.
    e.length = static_cast<uint16_t>(metres < 0x8000 ? metres : 0x8000 | (metres / 32));
    e.length2 = e.length;
    e.name = r.name(s % 2 ? u"中关村大街" : u"知春路");
    e.first = at;
    e.shift = 2;
    e.steps = {{static_cast<uint16_t>(dx * links * steps / 8), static_cast<uint16_t>(dy * links * steps / 8)},
               {static_cast<uint16_t>(dx * links * steps / 8), static_cast<uint16_t>(dy * links * steps / 8)}};
    e.extra = static_cast<uint8_t>(s % 3);
    r.table.push_back(e);
    main.ref({static_cast<uint8_t>(s % 9), static_cast<uint8_t>(s % 4), static_cast<uint8_t>(s % 5),
              s % 7 == 0, static_cast<int8_t>(s % 3 - 1), static_cast<uint16_t>(s)});
    WalkDetail d;
    d.segment = static_cast<uint16_t>(s);
    d.path = 0;
    d.pool = u"辅路";
    const uint32_t a = WalkGroup::Attribute(s % 12, 1, 0, 1, 2, 0);
    WalkGroup g{a, {}};
    for (int l = 0; l < links; ++l) {
      WalkLink link;
      link.newPoint = l == 0 && s % 2 == 1;
      // Byte steps are chosen when both offsets fit a signed byte, and then on even links, so both
      // widths occur.
      link.byteSteps = dx < 128 && dy < 128 && l % 2 == 0;
      if (l % 4 == 1) link.laneA = 0x11223344;
      if (l % 4 == 2) link.laneB = 0x55667788;
      if (l % 5 == 3) link.skippedLanes = 2;
      if (l % 6 == 4) link.marked = std::make_pair(int16_t(3), int16_t(-2));
      link.markedKind = 1;
      link.service = l % 3 == 0;
      link.io = l % 7 == 0;
      link.light = l % 11 == 0;
      if (l % 50 == 7) link.pois.push_back({2, 0, 116.3f, 39.9f, 7, 1, 2, 1.5f, 9, 10});
      for (int k = 0; k < steps; ++k) link.step(dx, dy);
      // The link count is one byte, so a full group is closed and another opened with the same
      // attribute: 300 links make groups of 255 and 45.
      if (g.links.size() == 255) {
        d.group(std::move(g));
        g = WalkGroup{a, {}};
      }
      g.link(std::move(link));
    }
    d.group(std::move(g));
    if (s % 4 == 0) d.counted = std::vector<uint8_t>{1, 2, 3};
    if (s % 4 == 1) d.trailingList = 0x22;
    r.details.push_back(std::move(d));
    // Moves on by the sum of all link steps, so the next segment starts where this one ends.
    at.x += static_cast<uint32_t>(dx * links * steps);
    at.y += static_cast<uint32_t>(dy * links * steps);
  }
  main.end = at;
  main.endId = r.name(u"B000Z9");
  main.endName = r.name(u"终点");
  r.paths.push_back(main);
  for (int p = 0; p < extraPaths; ++p) {
    WalkPath other = main;
    other.strategy = static_cast<uint8_t>(0x10 * (p + 2));
    other.rejoin = segments / 2;
    // An extra path shares the first half of the main path's segments: with 5 segments it has 2
    // references and rejoin 2.
    other.refs.assign(main.refs.begin(), main.refs.begin() + segments / 2);
    r.paths.push_back(other);
    // The last path's own segments close the reply: send them again, copied.
    for (int s = 0; s < segments / 2; ++s) {
      WalkDetail d;
      d.segment = static_cast<uint16_t>(s);
      d.path = static_cast<uint8_t>(p + 1);
      // Without full, pool or tails the block is just 6 bytes: length, segment, path and flags.
      d.full = false;
      r.details.push_back(d);
    }
  }
  return r;
}

}  // namespace vudo_writer
