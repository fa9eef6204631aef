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
  bool isValid() const override { return m_groups.size() != 0; }

  // The records of the first group for `feature_index` (shared) into `out`,
  // which is emptied first (its new storage from `pool` when one is given);
  // false and `out` untouched when there is none.
  bool getFeaturePoints(vector<SmartPointer<PointCharacteristics>>& out,
                        std::uint32_t feature_index, MemoryPool* pool = nullptr) const;
  // The same for callers that ask for rising feature indexes, one after
  // another: `cursor` (0 before the first call) keeps the place reached in the
  // sorted groups, so each call steps forward instead of searching.
  bool getFeaturePoints(vector<SmartPointer<PointCharacteristics>>& out, std::uint32_t feature_index,
                        MemoryPool* pool, std::size_t& cursor) const;

  std::uint32_t m_reserved = 0;
  std::uint32_t m_header_value1 = 0xffffffffu;
  std::uint32_t m_header_value2 = 0;
  std::uint32_t m_group_count = 0;
  vector<FeaturePoints> m_groups;

 protected:
  PointCharacteristicsChapter() : Chapter(eCompress_Zlib) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  // Group positions ordered by feature index (stable), for look-ups in
  // logarithmic time, and beside them the feature indexes in that order, so
  // a look-up searches one small array instead of reaching into the groups.
  std::vector<std::uint32_t> m_order;
  std::vector<std::uint32_t> m_sorted_indexes;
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
