/*
 * Decodes two chapter payloads: the POI records of a tile, and lists that add station, business
 * and parent ids to POIs by index. Both decoders walk the payload once with a BitReader, so the
 * order of the reads is the format itself. Counts taken from the payload go through admit() before
 * storage is sized by them. Variable-length data goes into lists shared by the whole chapter, and
 * the records keep only positions and counts into them.
 */
#include "mapengine/data/vmp4/point_chapter.hpp"

#include <type_traits>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

constexpr std::uint64_t kPoiBytes = sizeof(POIInfo) + 2 * 160;
constexpr std::uint64_t kPoiLabelBytes = kLabelReferenceBytes;
// Stops the build if Label outgrows the charge per label reference, which has to cover a pooled
// Label together with its smart pointer header.
static_assert(kSmartPointerPoolPayloadOffset + sizeof(Label) <= kPoiLabelBytes);

}  // namespace

// Records hold no storage of their own, so dropping a chapter's records
// takes no pass over them.
static_assert(std::is_trivially_destructible_v<POIInfo>);

int PointFeatureChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_vertex_pool_index);
  reader.readVarint(m_first_section);
  reader.readVarint(m_header_value);
  reader.readVarint(m_poi_count);
  // Must come before the three reservations below, which take their size from this count.
  if (!admit(m_poi_count, kPoiBytes)) return -1;
  m_pois.reserveOptPooled(recordPool(), m_poi_count);
  // Room for one label per POI; a record can bring up to 255, and the vector then grows.
  m_label_references.reserve(m_poi_count);
  m_styles.reserveFor(m_poi_count);
  // Each record is made as it is read, so its memory is written in one pass.
  // A chapter that fails part way fails the tile; one that is read to the
  // end has all its records.
  for (std::uint32_t p = 0; p < m_poi_count; ++p) {
    POIInfo& poi = m_pois.emplace_back();
    std::uint8_t label_count = 0;
    reader.readByte(label_count, 8);
    if (!admit(label_count, kPoiLabelBytes)) return -1;
    poi.m_labels = readLabelReferences(reader, label_count, m_label_references);
    // Eight presence bits, the first one read most significant.
    std::uint32_t bits = 0;
    reader.readInt32(bits, 8);
    // Bit k, each tested where it is needed.
    const auto b = [bits](int k) { return ((bits >> (7 - k)) & 1u) != 0; };
    // For example, bits 0xA0 (binary 10100000) sets b(0) and b(2): m_id and then m_min_level are
    // read, and the other fields keep their defaults.
    if (b(0)) readWholeInt64(reader, poi.m_id);
    if (b(1)) readWholeInt64(reader, poi.m_poi_id);
    if (b(2)) readWholeFloat(reader, poi.m_min_level);
    std::uint32_t v = 0;
    if (b(3)) {
      reader.readVarint(v);
      poi.m_poi_attr1 = static_cast<std::int32_t>(v);
    }
    if (b(4)) {
      reader.readVarint(v);
      poi.m_poi_attr2 = static_cast<std::int32_t>(v);
    }
    if (b(5) && !readStyleDelta(reader, poi, budget(), m_styles)) return overBudget();
  }
  // The level groups follow the last record, so both callbacks find every POI already in place:
  // the first sets one level on all POIs, the second on a single one.
  if (m_version >= 3) {
    const LevelGroupsResult groups = readLevelGroups(
        reader, m_poi_count,
        [this](std::int32_t level) {
          for (POIInfo& poi : m_pois) poi.m_max_level = level;
        },
        [this](std::uint32_t i, std::int32_t level) { m_pois[i].m_max_level = level; });
    if (!groups.ok) {
      callback("Point feature_index out of range : %d", static_cast<int>(groups.bad_index));
      // Fails the chapter, unlike the polygon decoder, which reports a bad index and still returns
      // 0.
      return -1;
    }
  }
  return 0;
}

int POIExpansionChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  bool has_stations = false, has_business = false, has_parents = false;
  reader.readBit(has_stations);
  reader.readBit(has_business);
  reader.readBit(has_parents);
  std::uint8_t dropped = 0;
  // These five bits fill up the byte begun by the three flags; they must be consumed to reach the
  // first section.
  reader.readByte(dropped, 5);

  if (has_stations) {
    std::uint8_t a = 0, b = 0, c = 0;
    reader.readByte(a, 5);
    reader.readByte(b, 3);
    reader.readByte(c, 6);
    // Widths are stored less one, so zero bits cannot be expressed: a = 9, b = 2, c = 63 mean
    // 10-bit indexes, 3-bit counts (at most 7 ids per station) and 64-bit ids.
    const int index_width = a + 1, count_width = b + 1, id_width = c + 1;
    std::uint32_t n = 0;
    reader.readVarint(n);
    if (!admit(n, sizeof(MRTStationInfo))) return -1;
    m_station_infos.reallocate(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      m_station_infos.push_back(MRTStationInfo());
      MRTStationInfo& info = m_station_infos.getLast();
      std::uint32_t index = 0, count = 0;
      reader.readInt32(index, index_width);
      reader.readInt32(count, count_width);
      info.m_poi_index = static_cast<std::int32_t>(index);
      if (!admit(count, sizeof(std::uint64_t))) return -1;
      // Within the budget just admitted, so the position cannot wrap.
      info.m_first_id = static_cast<std::uint32_t>(m_station_ids.size());
      info.m_id_count = count;
      // Grows the shared list by this record's ids, after m_first_id took the old size. Records
      // with 2 and 3 ids start at 0 and 2 and leave 5 ids in the list.
      m_station_ids.resize(m_station_ids.size() + count);
      for (std::size_t k = info.m_first_id; k < m_station_ids.size(); ++k) reader.readInt64(m_station_ids[k], id_width);
    }
  }
  if (has_business) {
    std::uint8_t a = 0;
    reader.readByte(a, 5);
    // Each section carries its own index width, from 1 to 32 bits.
    const int index_width = a + 1;
    std::uint32_t n = 0;
    reader.readVarint(n);
    if (!admit(n, sizeof(IndoorBusinessIDInfo))) return -1;
    m_indoor_business_ids.reallocate(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      IndoorBusinessIDInfo info;
      std::uint32_t index = 0;
      reader.readInt32(index, index_width);
      reader.readInt64(info.m_id, 64);
      info.m_poi_index = static_cast<std::int32_t>(index);
      m_indoor_business_ids.push_back(info);
    }
  }
  if (has_parents) {
    std::uint8_t a = 0;
    reader.readByte(a, 5);
    const int index_width = a + 1;
    std::uint32_t n = 0;
    reader.readVarint(n);
    if (!admit(n, sizeof(ParentIDInfo))) return -1;
    m_parent_ids.reallocate(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      ParentIDInfo info;
      std::uint32_t index = 0;
      reader.readInt32(index, index_width);
      reader.readInt64(info.m_parent_id, 64);
      info.m_poi_index = static_cast<std::int32_t>(index);
      m_parent_ids.push_back(info);
    }
  }
  // Also reached with all three flags clear: decoding succeeds, and isValid() then reports false
  // because the lists stayed empty.
  return 0;
}

}  // namespace telvoran
