#include "mapengine/data/vmp4/polygon_chapter.hpp"

#include <cstring>

#include <type_traits>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

constexpr std::uint64_t kPolygonBytes = sizeof(PolygonInfo) + 2 * 160;
constexpr std::uint64_t kPolygonLabelBytes = kLabelReferenceBytes;
static_assert(kSmartPointerPoolPayloadOffset + sizeof(Label) <= kPolygonLabelBytes);

}  // namespace

// Records hold no storage of their own, so dropping a chapter's records
// takes no pass over them.
static_assert(std::is_trivially_destructible_v<PolygonInfo>);

int PolygonFeatureChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_vertex_pool_index);
  reader.readVarint(m_first_section);
  reader.readVarint(m_header_value);
  reader.readVarint(m_polygon_count);
  if (!admit(m_polygon_count, kPolygonBytes)) return -1;
  m_polygons.reserveOptPooled(recordPool(), m_polygon_count);
  m_label_references.reserve(m_polygon_count);
  m_styles.reserveFor(m_polygon_count);
  const bool building = m_is_building != 0;
  if (building) {
    m_ring_value_list.reserve(m_polygon_count);
    m_name_bytes.reserve(std::size_t{m_polygon_count} * 16);
  }

  // Each record is made as it is read, so its memory is written in one pass.
  // A chapter that fails part way fails the tile; one that is read to the
  // end has all its records.
  for (std::uint32_t p = 0; p < m_polygon_count; ++p) {
    PolygonInfo& polygon = m_polygons.emplace_back();
    std::uint8_t label_count = 0;
    reader.readByte(label_count, 8);
    if (!admit(label_count, kPolygonLabelBytes)) return -1;
    polygon.m_labels = readLabelReferences(reader, label_count, m_label_references);
    // Five presence bits, the building flag, the name bit and a dropped bit.
    std::uint32_t bits = 0;
    reader.readInt32(bits, 8);
    bool f[5];
    for (int k = 0; k < 5; ++k) f[k] = ((bits >> (7 - k)) & 1u) != 0;
    const bool flag = ((bits >> 2) & 1u) != 0;
    bool has_name = ((bits >> 1) & 1u) != 0;
    if (!building) has_name = false;
    else polygon.m_building_flag = flag ? 1 : 0;

    if (f[0]) {
      std::uint32_t n = 0;
      reader.readVarint(n);
      polygon.m_ring_count = static_cast<std::int32_t>(n);
    }
    if (building && polygon.m_ring_count > 0) {
      const std::uint32_t rings = static_cast<std::uint32_t>(polygon.m_ring_count);
      if (!admit(rings, sizeof(std::int32_t))) return -1;
      polygon.m_ring_values_first = static_cast<std::uint32_t>(m_ring_value_list.size());
      polygon.m_ring_values_count = rings;
      for (std::uint32_t i = 0; i < rings; ++i) {
        std::uint32_t v = 0;
        reader.readVarint(v);
        m_ring_value_list.push_back(static_cast<std::int32_t>(v));
      }
    }
    if (f[1]) readWholeInt64(reader, polygon.m_id);
    if (f[2]) {
      std::uint32_t attr = 0;
      reader.readVarint(attr);
      polygon.m_area_attr = static_cast<std::int32_t>(attr);
    }
    if (f[3]) readWholeFloat(reader, polygon.m_min_level);
    if (f[4] && !readStyleDelta(reader, polygon, budget(), m_styles)) return overBudget();
    if (has_name) {
      std::uint32_t n = 0;
      reader.readVarint(n);
      if (!admit(n, 1)) return -1;
      const std::size_t first = m_name_bytes.size();
      m_name_bytes.resize(first + n);
      char* const text = m_name_bytes.data() + first;
      if (n != 0) readByteRun(reader, reinterpret_cast<std::uint8_t*>(text), n);
      const std::size_t len = n != 0 ? strnlen(text, n) : 0;
      m_name_bytes.resize(first + len);
      polygon.m_name_first = static_cast<std::uint32_t>(first);
      polygon.m_name_length = static_cast<std::uint32_t>(len);
      polygon.m_has_name = 1;
    }
  }

  if (m_version >= 3) {
    const LevelGroupsResult groups = readLevelGroups(
        reader, m_polygon_count,
        [this](std::int32_t level) {
          for (PolygonInfo& polygon : m_polygons) polygon.m_max_level = level;
        },
        [this](std::uint32_t i, std::int32_t level) { m_polygons[i].m_max_level = level; });
    const char* out_of_range = m_precise ? "Precise Polygon feature_index out of range : %d"
                                         : "Polygon feature_index out of range : %d";
    if (!groups.ok) {
      // An index out of range stops the chapter, which still succeeds.
      callback(out_of_range, static_cast<int>(groups.bad_index));
      return 0;
    }
    if (m_version >= 4) {
      bool extension = false;
      reader.readBit(extension);
      if (extension) {
        std::uint32_t n = 0;
        reader.readVarint(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          // Past the end every entry reads as index 0 with id 0 and value 0:
          // applying one applies them all.
          const bool rest_zero = reader.atEnd();
          std::uint32_t index = 0, value = 0;
          std::uint64_t id = 0;
          reader.readInt32(index, groups.index_width);
          if (index >= m_polygon_count) {
            callback(out_of_range, static_cast<int>(index));
            return 0;
          }
          reader.readInt64(id, 64);
          reader.readInt32(value, 5);
          m_polygons[index].m_extra_id = id;
          m_polygons[index].m_extra_value = static_cast<std::int32_t>(value);
          if (rest_zero) break;
        }
      }
    }
  }
  return 0;
}

}  // namespace telvoran
