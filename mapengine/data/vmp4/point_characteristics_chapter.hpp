#pragma once
// Per-point extras of roads (ids 51, 132) and areas (ids 52, 133), in groups
// keyed by the feature's position within its chapter.

#include <cstdint>
#include <vector>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

struct FeaturePoints {
  std::uint32_t m_feature_index = 0;
  std::uint32_t m_count = 0;
  vector<SmartPointer<PointCharacteristics>> m_items;
};
using PreciseFeaturePoints = FeaturePoints;

class PointCharacteristicsChapter : public Chapter {
 public:
  ~PointCharacteristicsChapter() override;
  bool isValid() const override { return m_groups.size() != 0; }

  // The records of the first group for `feature_index` (shared) into `out`,
  // which is emptied first (its new storage from `pool` when one is given);
  // false and `out` untouched when there is none. After handOverGroups(), the
  // first copy of a group into pooled storage gives the chapter's own
  // references away instead, as the vertex pool hands over its sections (see
  // VertexPoolChapter::appendSection): no count is touched then, nor when the
  // chapter is dropped; later copies of that group share the first holder's
  // references, so the first holder must keep them until the chapter is done
  // with.
  bool getFeaturePoints(vector<SmartPointer<PointCharacteristics>>& out,
                        std::uint32_t feature_index, MemoryPool* pool = nullptr) const;
  // The same for callers that ask for rising feature indexes, one after
  // another: `cursor` (0 before the first call) keeps the place reached in the
  // sorted groups, so each call steps forward instead of searching.
  bool getFeaturePoints(vector<SmartPointer<PointCharacteristics>>& out, std::uint32_t feature_index,
                        MemoryPool* pool, std::size_t& cursor) const {
    // The first sorted place at or after `cursor` whose index is not below
    // feature_index: what a search of the whole list finds, when every earlier
    // call asked for a smaller index. Most features have no group: no call
    // for those.
    const std::size_t n = m_sorted_indexes.size();
    const std::uint32_t* const sorted = m_sorted_indexes.data();
    std::size_t at = cursor < n ? cursor : n;
    while (at < n && sorted[at] < feature_index) ++at;
    cursor = at;
    if (at == n || sorted[at] != feature_index) return false;
    copyGroup(out, m_order[at], pool);
    return true;
  }

  // Lets the copies hand the chapter's references over (see above); the
  // flags come from `records` when one is given.
  void handOverGroups(MemoryPool* records) const;

  std::uint32_t m_reserved = 0;
  std::uint32_t m_header_value1 = 0xffffffffu;
  std::uint32_t m_header_value2 = 0;
  std::uint32_t m_group_count = 0;
  vector<FeaturePoints> m_groups;

 protected:
  PointCharacteristicsChapter() : Chapter(eCompress_Zlib) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  // The records of group `group` (shared) into `out`, emptied first.
  void copyGroup(vector<SmartPointer<PointCharacteristics>>& out, std::uint32_t group,
                 MemoryPool* pool) const;

  // Group positions ordered by feature index (stable), for look-ups in
  // logarithmic time, and beside them the feature indexes in that order, so
  // a look-up searches one small array instead of reaching into the groups.
  std::vector<std::uint32_t> m_order;
  std::vector<std::uint32_t> m_sorted_indexes;
  // One per group: 1 once its references have been handed over.
  mutable vector<std::uint8_t> m_handed;
};

class LinePointCharacteristicsChapter : public PointCharacteristicsChapter {
 public:
  CHAPTER getChapterId() const override { return eLine_Point_Characteristic_Chapter; }
};
class PolygonPointCharacteristicsChapter : public PointCharacteristicsChapter {
 public:
  CHAPTER getChapterId() const override { return ePolygon_Point_Characteristic_Chapter; }
};

// The precise twins have the same format.
class PrecisePointCharacteristicsChapter : public PointCharacteristicsChapter {};
class PreciseLinePointCharacteristicsChapter : public PrecisePointCharacteristicsChapter {
 public:
  CHAPTER getChapterId() const override { return ePrecise_Line_Point_Characteristic_Chapter; }
};
class PrecisePolygonPointCharacteristicsChapter : public PrecisePointCharacteristicsChapter {
 public:
  CHAPTER getChapterId() const override { return ePrecise_Polygon_Point_Characteristic_Chapter; }
};

}  // namespace telvoran
