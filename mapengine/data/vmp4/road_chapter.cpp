#include "mapengine/data/vmp4/road_chapter.hpp"

#include <type_traits>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

// The record and the heap blocks of its two style maps.
constexpr std::uint64_t kRoadBytes = sizeof(RoadInfo) + 2 * 160;
constexpr std::uint64_t kRoadLabelBytes = kShieldReferenceBytes;
static_assert(kSmartPointerPoolPayloadOffset + sizeof(Shield) <= kRoadLabelBytes);

}  // namespace

// Records hold no storage of their own, so dropping a chapter's records
// takes no pass over them.
static_assert(std::is_trivially_destructible_v<RoadInfo>);

int RoadFeatureChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_vertex_pool_index);
  reader.readVarint(m_first_section);
  for (std::uint32_t& v : m_header_values) reader.readVarint(v);
  reader.readVarint(m_road_count);
  if (!admit(m_road_count, kRoadBytes)) return -1;
  if (recordPool() != nullptr) m_roads.reservePooled(*recordPool(), m_road_count);
  m_roads.set_used(m_road_count);
  m_label_references.reserve(2 * std::size_t{m_road_count});
  m_styles.reserveFor(m_road_count);

  for (RoadInfo& road : m_roads) {
    // The two 4-bit counts from one read of 8 bits.
    std::uint32_t counts = 0;
    reader.readInt32(counts, 8);
    const std::uint8_t label_count = static_cast<std::uint8_t>(counts >> 4);
    const std::uint8_t shield_count = static_cast<std::uint8_t>(counts & 15u);
    if (!admit(label_count + shield_count, kRoadLabelBytes)) return -1;
    road.m_labels = readLabelReferences(reader, label_count, m_label_references);
    road.m_shields = readLabelReferences(reader, shield_count, m_label_references);
    // Eight presence bits, the first one read most significant.
    std::uint32_t bits = 0;
    reader.readInt32(bits, 8);
    // Bit k, each tested where it is needed.
    const auto b = [bits](int k) { return ((bits >> (7 - k)) & 1u) != 0; };
    if (b(0)) {
      std::uint32_t n = 0;
      reader.readVarint(n);
      road.m_section_count = static_cast<std::int32_t>(n);
    }
    if (b(1)) readWholeInt64(reader, road.m_id);
    if (b(2)) {
      // 4, 4 and 8 bits from one read of 16.
      std::uint32_t a = 0;
      reader.readInt32(a, 16);
      road.m_road_attr1 = static_cast<std::int32_t>(a >> 12);
      road.m_road_attr2 = static_cast<std::int32_t>((a >> 8) & 15u);
      road.m_road_attr3 = static_cast<std::int32_t>(a & 255u);
    }
    if (b(3)) {
      std::uint32_t a4 = 0;
      reader.readVarint(a4);
      road.m_road_attr4 = static_cast<std::int32_t>(a4);
    }
    if (b(4)) readWholeFloat(reader, road.m_min_level);
    if (b(6) && !readStyleDelta(reader, road, budget(), m_styles)) return overBudget();
  }

  if (m_version >= 3) {
    const LevelGroupsResult groups = readLevelGroups(
        reader, m_road_count,
        [this](std::int32_t level) {
          for (RoadInfo& road : m_roads) road.m_max_level = level;
        },
        [this](std::uint32_t i, std::int32_t level) { m_roads[i].m_max_level = level; });
    if (!groups.ok) {
      callback(m_precise ? "Precise Road feature_index out of range : %d"
                         : "Road feature_index out of range : %d",
               static_cast<int>(groups.bad_index));
      return -1;
    }
  }
  return 0;
}

}  // namespace telvoran
