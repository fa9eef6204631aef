#include "mapengine/data/vmp4/point_characteristics_chapter.hpp"

#include "mapengine/data/vmp4/bit_reader.hpp"

#include <algorithm>
#include <cstring>

namespace telvoran {
namespace {

constexpr std::uint64_t kGroupBytes = kPointGroupBytes;
constexpr std::uint64_t kItemBytes = sizeof(PointCharacteristics) + 32;

// The seven flag bytes (0 or 1) of each value of the seven flag bits, the
// first flag the most significant bit.
struct FlagBytes {
  constexpr FlagBytes() : bytes() {
    for (int x = 0; x < 128; ++x) {
      for (int k = 0; k < 7; ++k) bytes[x][k] = static_cast<std::uint8_t>((x >> (6 - k)) & 1);
    }
  }
  std::uint8_t bytes[128][8];
};
constexpr FlagBytes kFlagBytes;

}  // namespace

int PointCharacteristicsChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_header_value1);
  reader.readVarint(m_header_value2);
  reader.readVarint(m_group_count);
  if (!admit(m_group_count, kGroupBytes)) return -1;
  m_groups.reserveOptPooled(recordPool(), m_group_count);
  for (std::uint32_t g = 0; g < m_group_count; ++g) {
    FeaturePoints& group = m_groups.emplace_back();
    reader.readVarint(group.m_feature_index);
    reader.readVarint(group.m_count);
    if (!admit(group.m_count, kItemBytes)) return -1;
    if (group.m_count != 0) group.m_items.reserveOptPooled(recordPool(), group.m_count);
    for (std::uint32_t i = 0; i < group.m_count; ++i) {
      PointCharacteristics* const item = group.m_items
                                             .emplace_back_made([this] {
                                               return makeSmartPointerOptIn<PointCharacteristics>(pool());
                                             })
                                             .get();
      std::uint32_t point_index = 0;
      reader.readVarint(point_index);
      item->m_point_index = static_cast<std::int32_t>(point_index);
      // Four presence bits, seven flags and five dropped bits in one read.
      std::uint32_t bits = 0;
      reader.readInt32(bits, 16);
      bool present[4];
      for (int k = 0; k < 4; ++k) present[k] = ((bits >> (15 - k)) & 1u) != 0;
      static_assert(sizeof item->m_char_flags == 7);
      std::memcpy(item->m_char_flags, kFlagBytes.bytes[(bits >> 5) & 0x7fu], 7);
      std::int32_t* const values[4] = {&item->m_section_index, &item->m_char_value1,
                                       &item->m_char_value2, &item->m_char_value3};
      for (int k = 0; k < 4; ++k) {
        if (!present[k]) continue;
        std::uint32_t v = 0;
        reader.readVarint(v);
        *values[k] = static_cast<std::int32_t>(v);
      }
    }
  }
  m_order.resize(m_groups.size());
  for (std::uint32_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
  // Groups come in feature order as a rule: then the order is the one read,
  // and the sort (which would keep it) is left out.
  m_sorted_indexes.resize(m_order.size());
  bool in_order = true;
  for (std::uint32_t i = 0; i < m_order.size(); ++i) {
    m_sorted_indexes[i] = m_groups[i].m_feature_index;
    in_order = in_order && (i == 0 || m_sorted_indexes[i - 1] <= m_sorted_indexes[i]);
  }
  if (!in_order) {
    std::stable_sort(m_order.begin(), m_order.end(), [this](std::uint32_t a, std::uint32_t b) {
      return m_groups[a].m_feature_index < m_groups[b].m_feature_index;
    });
    for (std::size_t i = 0; i < m_order.size(); ++i) {
      m_sorted_indexes[i] = m_groups[m_order[i]].m_feature_index;
    }
  }
  return 0;
}

bool PointCharacteristicsChapter::getFeaturePoints(vector<SmartPointer<PointCharacteristics>>& out,
                                                   std::uint32_t feature_index,
                                                   MemoryPool* pool) const {
  std::size_t cursor = 0;
  return getFeaturePoints(out, feature_index, pool, cursor);
}

// The records of groups handed over belong to their features: those groups
// let go of their slots without a drop.
PointCharacteristicsChapter::~PointCharacteristicsChapter() {
  const std::uint32_t n = m_handed.size();
  for (std::uint32_t g = 0; g < n; ++g) {
    if (m_handed[g] != 0) {
      m_groups[g].m_items.clearSkipping([](std::uint32_t) { return true; }, 0,
                                        [](const SmartPointer<PointCharacteristics>&) {});
    }
  }
}

void PointCharacteristicsChapter::handOverGroups(MemoryPool* records) const {
  const std::uint32_t n = m_groups.size();
  if (n == 0 || m_handed.size() != 0) return;
  m_handed.reserveOptPooled(records, n);
  m_handed.set_used(n);
}

void PointCharacteristicsChapter::copyGroup(vector<SmartPointer<PointCharacteristics>>& out,
                                            std::uint32_t group, MemoryPool* pool) const {
  out.clear();
  const vector<SmartPointer<PointCharacteristics>>& items = m_groups[group].m_items;
  if (pool == nullptr || items.empty()) {
    out = items;
    return;
  }
  out.reservePooled(*pool, items.size());
  const SmartPointer<PointCharacteristics>* const held = items.const_pointer();
  const std::uint32_t count = items.size();
  if (m_handed.size() != 0 && m_handed[group] == 0) {
    // The room is there, so nothing below fails; the group is marked once
    // the feature holds all of its records.
    for (std::uint32_t i = 0; i < count; ++i) {
      out.emplace_back_made([&] { return SmartPointer<PointCharacteristics>::takeOver(held[i]); });
    }
    m_handed[group] = 1;
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(held[i]);
}

}  // namespace telvoran
