#pragma once
// Road records (line features): how many consecutive vertex pool sections
// make the road, its id, attributes, lowest level, labels, shields and style
// delta. The precise chapter has the same format under another id.

#include <cstdint>
#include <vector>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/chapter_encodings.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

// A road record; the values below stand when the record leaves a field out.
struct RoadInfo : StyleDelta {
  // Provided, so that the records a chapter makes by the thousand with T()
  // are not zero-filled first: every member has its value below.
  RoadInfo() {}
  std::int32_t m_section_count = 1;
  std::uint64_t m_id = ~std::uint64_t{0};
  std::int32_t m_road_attr1 = -1;
  std::int32_t m_road_attr2 = -1;
  std::int32_t m_road_attr3 = -1;
  std::int32_t m_road_attr4 = -1;
  float m_min_level = -1.0f;
  LabelSpan m_labels;   // in the chapter's m_label_references
  LabelSpan m_shields;  // likewise; a reference's value is the shield's kind
  std::int32_t m_max_level = -1;
};
using PreciseRoadInfo = RoadInfo;

class RoadFeatureChapter : public Chapter {
 public:
  RoadFeatureChapter() : RoadFeatureChapter(false) {}
  CHAPTER getChapterId() const override { return m_precise ? ePrecise_Line_Chapter : eLine_Chapter; }
  bool isValid() const override { return m_roads.size() != 0; }

  // Position of this chapter's vertex pool in the tile's chapter list.
  std::uint32_t m_vertex_pool_index = 0xffffffffu;
  std::uint32_t m_first_section = 0;  // section number of the first road's first section
  std::uint32_t m_header_values[3] = {};
  std::uint32_t m_road_count = 0;
  vector<RoadInfo> m_roads;
  // The style pairs and removed keys of all records.
  StyleDeltaLists m_styles;
  // The label and shield references of all roads, in the order read.
  std::vector<LabelReference> m_label_references;

 protected:
  explicit RoadFeatureChapter(bool precise) : Chapter(eCompress_Zlib), m_precise(precise) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  bool m_precise;
};

class PreciseRoadFeatureChapter : public RoadFeatureChapter {
 public:
  PreciseRoadFeatureChapter() : RoadFeatureChapter(true) {}
};

}  // namespace telvoran
