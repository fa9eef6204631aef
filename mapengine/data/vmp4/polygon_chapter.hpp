#pragma once
// Area and building footprint records: how many consecutive vertex pool
// sections form the rings, ids, attributes, levels, labels, style delta, and
// for buildings one value per ring and an optional name. One class serves
// areas and buildings, told apart by m_is_building; the precise chapters have
// the same format under other ids.

#include <cstdint>
#include <vector>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/chapter_encodings.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

// A polygon record; the values below stand when the record leaves a field out.
struct PolygonInfo : StyleDelta {
  // Provided, so that the records a chapter makes by the thousand with T()
  // are not zero-filled first: every member has its value below.
  PolygonInfo() {}
  std::int32_t m_ring_count = 1;
  std::uint64_t m_id = 0;
  std::int32_t m_area_attr = -1;
  float m_min_level = -1.0f;
  std::int32_t m_max_level = -1;
  std::uint8_t m_building_flag = 0;
  LabelSpan m_labels;  // in the chapter's m_label_references
  // A building's values per ring, and its name (bytes up to the first zero
  // byte): runs of the chapter's m_ring_value_list and m_name_bytes.
  std::uint32_t m_ring_values_first = 0;
  std::uint32_t m_ring_values_count = 0;
  std::uint32_t m_name_first = 0;
  std::uint32_t m_name_length = 0;
  std::uint8_t m_has_name = 0;
  std::uint64_t m_extra_id = 0;
  std::uint8_t m_extra_bytes[3] = {};
  std::int32_t m_extra_value = 0;
};
using PrecisePolygonInfo = PolygonInfo;

class PolygonFeatureChapter : public Chapter {
 public:
  explicit PolygonFeatureChapter(bool is_building) : PolygonFeatureChapter(is_building, false) {}
  CHAPTER getChapterId() const override {
    if (m_precise) return static_cast<CHAPTER>(ePrecise_Polygon_Chapter + 3 * m_is_building);
    return static_cast<CHAPTER>(ePolygon_Chapter + m_is_building);
  }
  bool isValid() const override { return m_polygons.size() != 0; }

  std::uint32_t m_vertex_pool_index = 0xffffffffu;
  std::uint32_t m_first_section = 0;
  std::uint32_t m_header_value = 0;
  std::uint32_t m_polygon_count = 0;
  std::uint8_t m_is_building;
  vector<PolygonInfo> m_polygons;
  // The style pairs and removed keys of all records.
  StyleDeltaLists m_styles;
  // The ring values and the names of all building records.
  std::vector<std::int32_t> m_ring_value_list;
  std::vector<char> m_name_bytes;
  // The label references of all records, in the order read.
  std::vector<LabelReference> m_label_references;

 protected:
  PolygonFeatureChapter(bool is_building, bool precise)
      : Chapter(eCompress_Zlib), m_is_building(is_building ? 1 : 0), m_precise(precise) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  bool m_precise;
};

class PrecisePolygonFeatureChapter : public PolygonFeatureChapter {
 public:
  explicit PrecisePolygonFeatureChapter(bool is_building) : PolygonFeatureChapter(is_building, true) {}
};

}  // namespace telvoran
