#pragma once
// Points of interest: one record per POI (ids, lowest level, attributes,
// labels, style delta); POI i stands at the single point of vertex pool
// section i. The POI expansion chapter adds station ids, indoor business ids
// and parent ids by POI index.

#include <cstdint>
#include <vector>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/chapter_encodings.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

// A POI record; the values below stand when the record leaves a field out.
struct POIInfo : StyleDelta {
  // Provided, so that the records a chapter makes by the thousand with T()
  // are not zero-filled first: every member has its value below.
  POIInfo() {}
  std::uint64_t m_id = 0;
  std::uint64_t m_poi_id = 0;
  float m_min_level = -1.0f;
  std::int32_t m_poi_attr1 = -1;
  std::int32_t m_poi_attr2 = -1;
  LabelSpan m_labels;  // in the chapter's m_label_references
  std::int32_t m_max_level = -1;
};

class PointFeatureChapter : public Chapter {
 public:
  PointFeatureChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return ePoint_Chapter; }
  bool isValid() const override { return m_pois.size() != 0; }

  std::uint32_t m_vertex_pool_index = 0xffffffffu;
  std::uint32_t m_first_section = 0;
  std::uint32_t m_header_value = 0;
  std::uint32_t m_poi_count = 0;
  vector<POIInfo> m_pois;
  // The style pairs and removed keys of all records.
  StyleDeltaLists m_styles;
  // The label references of all records, in the order read.
  std::vector<LabelReference> m_label_references;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

// The station ids of one POI: m_id_count ids from m_first_id on in the
// chapter's list of all station ids.
struct MRTStationInfo {
  std::int32_t m_poi_index = -1;
  std::uint32_t m_first_id = 0;
  std::uint32_t m_id_count = 0;
};
struct IndoorBusinessIDInfo {
  std::int32_t m_poi_index = -1;
  std::uint64_t m_id = 0;
};
struct ParentIDInfo {
  std::int32_t m_poi_index = -1;
  std::uint64_t m_parent_id = 0;
};

class POIExpansionChapter : public Chapter {
 public:
  POIExpansionChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return ePOI_Expansion_Chapter; }
  bool isValid() const override {
    return m_station_infos.size() != 0 || m_indoor_business_ids.size() != 0 ||
           m_parent_ids.size() != 0;
  }

  vector<MRTStationInfo> m_station_infos;
  // The ids of every station record, in the order read (one array for all,
  // instead of one per record).
  std::vector<std::uint64_t> m_station_ids;
  vector<IndoorBusinessIDInfo> m_indoor_business_ids;
  vector<ParentIDInfo> m_parent_ids;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

}  // namespace telvoran
