/*
 * Turns plain spec structs into chapter payload bytes. The bit-packed writers each fill their own
 * BitWriter from front to back and return its data, so the order of the statements is the layout
 * and a count must be known before its records. An optional count in a spec changes only the
 * number written; the records in the list still follow in full. Label references, style deltas and
 * level groups have shared helpers that continue at the caller's bit position. encodeMeshBlob
 * instead builds a byte vector and goes back to fill in offsets.
 */
#include "tools/vmp4/chapter_writers.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tools/vmp4/bit_writer.hpp"

namespace vmp4_test {
namespace {

// Writes no count: the caller has already put it in its own width, 4 bits for roads and 8 for
// polygons and points.
void labelRefs(BitWriter& w, const std::vector<LabelRef>& refs) {
  for (const LabelRef& r : refs) {
    w.varint(r.offset);
    w.varint(r.attr);
  }
}

// An empty delta still writes its two zero counts, so callers signal absence with a flag before it
// and skip the call.
void styleDelta(BitWriter& w, const StyleDeltaSpec& s) {
  w.varint(static_cast<std::uint32_t>(s.set.size()));
  for (const auto& [k, v] : s.set) {
    w.varint(k);
    w.varint(v);
  }
  w.varint(static_cast<std::uint32_t>(s.remove.size()));
  for (std::uint32_t k : s.remove) w.varint(k);
}

void levelGroups(BitWriter& w, const LevelGroupsSpec& s) {
  w.u(s.w, 5);
  w.u(s.d, 5);
  // Five signed bits hold -16 to 15, so a list of 16 groups would be written as the pattern for
  // -16.
  w.s(s.group_count.value_or(static_cast<std::int32_t>(s.groups.size())), 5);
  for (const LevelGroupSpec& g : s.groups) {
    w.u(g.v, 5);
    w.varint(static_cast<std::uint32_t>(g.indices.size()));
    // The stored width is one less than the real one: w = 15 gives 16-bit indices, most
    // significant bit first. At w = 31 the index fills its type and goes out as four little-endian
    // bytes.
    for (std::uint32_t i : g.indices) w.field(i, static_cast<int>(s.w) + 1, 32);
  }
}

// Signed width that holds every delta of the section (0 when all are 0).
std::uint32_t deltaWidth(const SectionSpec& s) {
  std::int64_t most = 0;
  for (std::size_t i = 1; i < s.points.size(); ++i) {
    most = std::max<std::int64_t>(most, std::llabs(s.points[i].x - s.points[i - 1].x));
    most = std::max<std::int64_t>(most, std::llabs(s.points[i].y - s.points[i - 1].y));
  }
  std::uint32_t bits = 0;
  while (most != 0 && (std::int64_t{1} << bits) <= most) ++bits;
  // The extra bit is for the sign. A largest step of 5 stops the loop at 3 bits, giving width 4,
  // which holds -8 to 7.
  return most == 0 ? 0 : bits + 1;
}

}  // namespace

// With version 3 this is 8 + 26 + 26 + 6 = 66 bits, so the payload is 9 bytes with six zero bits
// at the end.
Bytes writeGlobalAttributes(const GlobalAttributesSpec& s) {
  BitWriter w;
  w.varint(s.version);
  w.u(s.x, 26);
  w.u(s.y, 26);
  w.u(s.level, 6);
  return w.data();
}

Bytes writeTileReferences(const std::vector<TileReferenceSpec>& refs,
                          std::optional<std::uint32_t> count) {
  BitWriter w;
  w.varint(count.value_or(static_cast<std::uint32_t>(refs.size())));
  for (const TileReferenceSpec& r : refs) {
    w.u(r.level, 5);
    // The level doubles as the coordinate width: a level 12 reference takes 5 + 12 + 12 = 29 bits,
    // and level 0 writes no coordinates. References are packed without padding between them.
    w.field(r.x, static_cast<int>(r.level), 32);
    w.field(r.y, static_cast<int>(r.level), 32);
  }
  return w.data();
}

Bytes writeConnectivity(std::uint32_t header, const std::vector<JunctionSpec>& junctions) {
  BitWriter w;
  w.varint(header);
  w.varint(static_cast<std::uint32_t>(junctions.size()));
  for (const JunctionSpec& j : junctions) {
    w.varint(static_cast<std::uint32_t>(j.pairs.size()));
    for (const auto& [a, b] : j.pairs) {
      w.varint(a);
      w.varint(b);
    }
  }
  return w.data();
}

Bytes writeVertexPool(const VertexPoolSpec& s) {
  BitWriter w;
  w.varint(s.section_count.value_or(static_cast<std::uint32_t>(s.sections.size())));
  w.varint(s.header);
  w.u(s.coord_bits, 6);
  w.u(s.count_bits, 6);
  w.u(s.delta_width_bits, 4);
  w.u(s.curve_flags, 1);
  for (const SectionSpec& sec : s.sections) {
    const PoolPoint first = sec.points.empty() ? PoolPoint{} : sec.points[0];
    w.field(static_cast<std::uint64_t>(first.x), static_cast<int>(s.coord_bits), 32);
    w.field(static_cast<std::uint64_t>(first.y), static_cast<int>(s.coord_bits), 32);
    // The first point is not counted, so three points give 2. An empty section also gives 0 and
    // has a zero first point, just like a section with a single point at the origin.
    const std::uint64_t n = sec.count.value_or(sec.points.empty() ? 0 : sec.points.size() - 1);
    w.field(n, static_cast<int>(s.count_bits), 32);
    const std::uint32_t delta_bits = sec.delta_bits.value_or(deltaWidth(sec));
    w.field(delta_bits, static_cast<int>(s.delta_width_bits), 32);
    // Only the width used for the deltas is capped; the field above keeps the requested value.
    // Without the cap a huge width could turn negative as an int, and field would then write no
    // deltas.
    const int width = static_cast<int>(std::min<std::uint32_t>(delta_bits, 32));
    for (std::size_t i = 1; i < sec.points.size(); ++i) {
      // The cast keeps the two's-complement low bits, so -3 at width 4 is written as 1101. When
      // all points coincide the default width is 0 and the deltas take no bits.
      w.field(static_cast<std::uint64_t>(sec.points[i].x - sec.points[i - 1].x), width, 32);
      w.field(static_cast<std::uint64_t>(sec.points[i].y - sec.points[i - 1].y), width, 32);
      // Follows both deltas of its point, even when they have width 0. The first point's control
      // value is not written.
      if (s.curve_flags == 1) w.bit(sec.points[i].control);
    }
  }
  return w.data();
}

Bytes writePointCharacteristics(const std::vector<FeaturePointsSpec>& groups, std::uint32_t header1,
                                std::uint32_t header2) {
  BitWriter w;
  w.varint(header1);
  w.varint(header2);
  w.varint(static_cast<std::uint32_t>(groups.size()));
  for (const FeaturePointsSpec& g : groups) {
    w.varint(g.feature_index);
    w.varint(static_cast<std::uint32_t>(g.items.size()));
    for (const PointCharSpec& p : g.items) {
      w.varint(p.point_index);
      const std::optional<std::uint32_t>* values[4] = {&p.section_index, &p.value1, &p.value2,
                                                       &p.value3};
      // Four presence bits, seven flags and five zero bits make exactly two bytes, so the varints
      // after them start on a byte boundary. The values must follow in the order of their presence
      // bits.
      for (auto* v : values) w.bit(v->has_value());
      for (std::uint8_t f : p.flags) w.bit(f != 0);
      w.u(0, 5);
      for (auto* v : values) {
        if (v->has_value()) w.varint(**v);
      }
    }
  }
  return w.data();
}

// Copies the string byte for byte, embedded zeros included, and adds neither a length nor a
// terminator.
Bytes writeLabelPool(const std::string& pool) { return Bytes(pool.begin(), pool.end()); }

Bytes writeLocalization(const std::vector<LanguageRangeSpec>& ranges) {
  BitWriter w;
  w.varint(static_cast<std::uint32_t>(ranges.size()));
  for (const LanguageRangeSpec& r : ranges) {
    w.varint(r.start);
    w.varint(r.end);
    w.bytes(r.tag.data(), r.tag.size());
    // The tag has no length field; this zero byte ends it, so a tag must not contain a zero
    // itself.
    w.u(0, 8);
  }
  return w.data();
}

Bytes writeRoads(const RoadChapterSpec& s) {
  BitWriter w;
  w.varint(s.vertex_pool_index);
  w.varint(s.first_section);
  for (std::uint32_t h : s.headers) w.varint(h);
  w.varint(s.road_count.value_or(static_cast<std::uint32_t>(s.roads.size())));
  for (const RoadRecordSpec& r : s.roads) {
    // The two counts share one byte. A list of 16 would write 0 here while its references still
    // followed, shifting everything after them for a reader.
    w.u(r.labels.size(), 4);
    w.u(r.shields.size(), 4);
    labelRefs(w, r.labels);
    labelRefs(w, r.shields);
    // All eight flags come before any value, first flag in the top bit: a record with only
    // section_count and style set writes 0x82. The values below must keep the flag order.
    w.bit(r.section_count.has_value());
    w.bit(r.id.has_value());
    w.bit(r.attrs.has_value());
    w.bit(r.attr4.has_value());
    w.bit(r.min_level.has_value());
    w.bit(r.b5);
    w.bit(r.style.has_value());
    w.bit(r.b7);
    if (r.section_count) w.varint(*r.section_count);
    if (r.id) w.le64(*r.id);
    if (r.attrs) {
      w.u((*r.attrs)[0], 4);
      w.u((*r.attrs)[1], 4);
      w.u((*r.attrs)[2], 8);
    }
    if (r.attr4) w.varint(*r.attr4);
    if (r.min_level) w.f32(*r.min_level);
    if (r.style) styleDelta(w, *r.style);
  }
  if (s.levels) levelGroups(w, *s.levels);
  return w.data();
}

Bytes writePolygons(const PolygonChapterSpec& s) {
  BitWriter w;
  w.varint(s.vertex_pool_index);
  w.varint(s.first_section);
  w.varint(s.header);
  w.varint(s.polygon_count.value_or(static_cast<std::uint32_t>(s.polygons.size())));
  for (const PolygonRecordSpec& p : s.polygons) {
    w.u(p.labels.size(), 8);
    labelRefs(w, p.labels);
    w.bit(p.ring_count.has_value());
    w.bit(p.id.has_value());
    w.bit(p.area_attr.has_value());
    w.bit(p.min_level.has_value());
    w.bit(p.style.has_value());
    // Outside building chapters this bit and the next are forced to 0, so a building_flag or name
    // left in the spec has no effect there.
    w.bit(s.building && p.building_flag);
    w.bit(s.building && p.name.has_value());
    w.bit(false);
    if (p.ring_count) w.varint(*p.ring_count);
    if (s.building) {
      // These have no count of their own and sit between the ring count and the id, so their
      // number has to agree with the ring count.
      for (std::uint32_t v : p.ring_values) w.varint(v);
    }
    if (p.id) w.le64(*p.id);
    if (p.area_attr) w.varint(*p.area_attr);
    if (p.min_level) w.f32(*p.min_level);
    if (p.style) styleDelta(w, *p.style);
    if (s.building && p.name) {
      w.varint(static_cast<std::uint32_t>(p.name->size()));
      w.bytes(p.name->data(), p.name->size());
    }
  }
  // The extension depends on the level groups: its index width comes from levels->w, so without
  // levels neither the extra ids nor the bit is written.
  if (s.levels) {
    levelGroups(w, *s.levels);
    if (s.extra_ids) {
      w.bit(true);
      w.varint(static_cast<std::uint32_t>(s.extra_ids->size()));
      for (const ExtraIdSpec& e : *s.extra_ids) {
        // With w = 15 an entry takes 16 + 64 + 5 = 85 bits, so later entries generally start
        // inside a byte.
        w.field(e.index, static_cast<int>(s.levels->w) + 1, 32);
        w.le64(e.id);
        w.u(e.value, 5);
      }
    } else if (s.write_extension_bit) {
      w.bit(false);
    }
  }
  return w.data();
}

Bytes writePoints(const PointChapterSpec& s) {
  BitWriter w;
  w.varint(s.vertex_pool_index);
  w.varint(s.first_section);
  w.varint(s.header);
  w.varint(s.poi_count.value_or(static_cast<std::uint32_t>(s.pois.size())));
  for (const PoiRecordSpec& p : s.pois) {
    w.u(p.labels.size(), 8);
    labelRefs(w, p.labels);
    w.bit(p.id.has_value());
    w.bit(p.poi_id.has_value());
    w.bit(p.min_level.has_value());
    w.bit(p.attr1.has_value());
    w.bit(p.attr2.has_value());
    w.bit(p.style.has_value());
    // Two unused zero bits fill the flags up to a whole byte.
    w.bit(false);
    w.bit(false);
    if (p.id) w.le64(*p.id);
    if (p.poi_id) w.le64(*p.poi_id);
    if (p.min_level) w.f32(*p.min_level);
    if (p.attr1) w.varint(*p.attr1);
    if (p.attr2) w.varint(*p.attr2);
    if (p.style) styleDelta(w, *p.style);
  }
  if (s.levels) levelGroups(w, *s.levels);
  return w.data();
}

Bytes writePoiExpansion(const PoiExpansionSpec& s) {
  BitWriter w;
  w.bit(s.stations.has_value());
  w.bit(s.business_ids.has_value());
  w.bit(s.parent_ids.has_value());
  w.u(0, 5);
  if (s.stations) {
    w.u(s.station_index_w, 5);
    w.u(s.station_count_w, 3);
    w.u(s.station_id_w, 6);
    w.varint(static_cast<std::uint32_t>(s.stations->size()));
    for (const StationSpec& st : *s.stations) {
      // Each width is stored minus one. With station_count_w = 7 the count has 8 bits, so a
      // station can list up to 255 ids.
      w.field(st.poi_index, static_cast<int>(s.station_index_w) + 1, 32);
      w.field(st.ids.size(), static_cast<int>(s.station_count_w) + 1, 32);
      // At station_id_w = 63 the id is eight little-endian bytes; any narrower id goes most
      // significant bit first.
      for (std::uint64_t id : st.ids) w.field(id, static_cast<int>(s.station_id_w) + 1, 64);
    }
  }
  // Captures the writer by reference, so each list starts at the very bit where the previous one
  // ended, with no padding.
  const auto idList = [&w](std::uint32_t index_w, const std::vector<PoiIdSpec>& list) {
    w.u(index_w, 5);
    w.varint(static_cast<std::uint32_t>(list.size()));
    for (const PoiIdSpec& e : list) {
      w.field(e.poi_index, static_cast<int>(index_w) + 1, 32);
      w.le64(e.id);
    }
  };
  if (s.business_ids) idList(s.business_index_w, *s.business_ids);
  if (s.parent_ids) idList(s.parent_index_w, *s.parent_ids);
  return w.data();
}

Bytes writeCoastlines(std::uint32_t vertex_pool_index, const std::vector<CoastSpec>& coasts,
                      std::optional<std::uint32_t> total_points) {
  BitWriter w;
  // The total precedes the records, so it is summed in a pass of its own: coasts of 4 and 6 points
  // give 10.
  std::uint32_t total = 0;
  for (const CoastSpec& c : coasts) total += c.point_count;
  w.varint(vertex_pool_index);
  w.varint(total_points.value_or(total));
  w.varint(static_cast<std::uint32_t>(coasts.size()));
  for (const CoastSpec& c : coasts) {
    w.varint(c.ring);
    w.varint(c.first_point);
    w.varint(c.point_count);
    w.varint(c.must_be_zero);
  }
  return w.data();
}

Bytes writeMeshes(const std::vector<MeshRecordSpec>& meshes) {
  BitWriter w;
  w.varint(static_cast<std::uint32_t>(meshes.size()));
  for (const MeshRecordSpec& m : meshes) {
    w.le64(m.id);
    // An override leaves the data alone: all of its bytes are still written.
    w.varint(m.size.value_or(static_cast<std::uint32_t>(m.data.size())));
    w.bytes(m.data.data(), m.data.size());
    w.u(m.style ? 1 : 0, 8);
    if (m.style) styleDelta(w, *m.style);
  }
  return w.data();
}

Bytes encodeMeshBlob(const std::vector<std::array<float, 3>>& vertices,
                     const std::vector<MeshSubSpec>& subs) {
  // The fixed header is 14 bytes plus 145 per sub-mesh, so two sub-meshes put the vertices at 304.
  // Zero-filling it up front supplies the name padding and the bytes that are not set below.
  const std::size_t head = 14 + 145 * subs.size();
  Bytes out(head, 0);
  // Indexes through the vector on each call, so it stays valid after the appends below reallocate
  // the storage.
  const auto put32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Must run before the vertices are appended, while the size is still their starting offset.
  // Offsets count from the start of the blob.
  put32(4, static_cast<std::uint32_t>(out.size()));
  put32(8, static_cast<std::uint32_t>(vertices.size() * 32));
  out[12] = static_cast<std::uint8_t>(subs.size());
  out[13] = static_cast<std::uint8_t>(subs.size() >> 8);
  for (const auto& v : vertices) {
    std::uint8_t raw[32] = {};
    std::memcpy(raw, v.data(), 12);
    out.insert(out.end(), raw, raw + 32);
  }
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const std::size_t h = 14 + 145 * i;
    // The current size is where this sub-mesh's indices will start, so it is stored before they
    // are appended; the texture offset below works the same way.
    put32(h, static_cast<std::uint32_t>(out.size()));
    put32(h + 4, static_cast<std::uint32_t>(subs[i].indices.size() * 2));
    for (std::uint16_t x : subs[i].indices) {
      out.push_back(static_cast<std::uint8_t>(x));
      out.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    put32(h + 9, static_cast<std::uint32_t>(out.size()));
    put32(h + 13, static_cast<std::uint32_t>(subs[i].texture.size()));
    out.insert(out.end(), subs[i].texture.begin(), subs[i].texture.end());
    // The name field fills bytes 17 to 144 of the sub-mesh header. Longer names are cut at 128
    // bytes, and a name of 128 or more leaves no terminating zero.
    std::memcpy(&out[h + 17], subs[i].texture_name.data(),
                std::min<std::size_t>(128, subs[i].texture_name.size()));
  }
  return out;
}

}  // namespace vmp4_test
