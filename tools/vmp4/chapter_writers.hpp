#pragma once
// Payload writers for every chapter kind of a VMP4 tile, one record struct per
// chapter. Every field the format has is a plain member, counts included
// (left unset they follow the lists), so a test can write any value into any
// field, a wrong one too. The payloads are framed into a tile by TileWriter.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vmp4_test {

using Bytes = std::vector<std::uint8_t>;

struct LabelRef {
  std::uint32_t offset = 0;  // position in the label pool
  std::uint32_t attr = 0;    // label attribute, or shield kind for shields
};

struct StyleDeltaSpec {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> set;
  std::vector<std::uint32_t> remove;
  bool empty() const { return set.empty() && remove.empty(); }
};

struct LevelGroupSpec {
  std::uint32_t v = 0;  // the grouped records get level v - 1 (5 bits)
  std::vector<std::uint32_t> indices;
};
// Level groups (format version 3 and later): every record gets d - 1, then
// each group's records v - 1.
struct LevelGroupsSpec {
  std::uint32_t w = 15;  // index width - 1 (5 bits)
  std::uint32_t d = 0;   // 5 bits
  std::vector<LevelGroupSpec> groups;
  std::optional<std::int32_t> group_count;  // s5; default groups.size()
};

// --- tile-level chapters ---------------------------------------------------
struct GlobalAttributesSpec {
  std::uint32_t version = 3;
  std::uint32_t x = 0, y = 0;  // 26 bits each
  std::uint32_t level = 0;     // 6 bits
};
Bytes writeGlobalAttributes(const GlobalAttributesSpec& s);

struct TileReferenceSpec {
  std::uint32_t level = 0;  // also the bit width of x and y
  std::uint32_t x = 0, y = 0;
};
Bytes writeTileReferences(const std::vector<TileReferenceSpec>& refs,
                          std::optional<std::uint32_t> count = std::nullopt);

struct JunctionSpec {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};
Bytes writeConnectivity(std::uint32_t header, const std::vector<JunctionSpec>& junctions);

// --- pools -----------------------------------------------------------------
struct PoolPoint {
  std::int64_t x = 0, y = 0;
  bool control = false;  // curve control bit (written when curve_flags is 1)
};
struct SectionSpec {
  SectionSpec() = default;
  SectionSpec(std::vector<PoolPoint> points_, std::optional<std::uint64_t> count_ = std::nullopt,
              std::optional<std::uint32_t> delta_bits_ = std::nullopt)
      : points(std::move(points_)), count(count_), delta_bits(delta_bits_) {}
  std::vector<PoolPoint> points;  // the first is absolute, the rest deltas
  std::optional<std::uint64_t> count;        // point count field; default size - 1
  std::optional<std::uint32_t> delta_bits;   // default: just wide enough
};
struct VertexPoolSpec {
  std::uint32_t header = 0;
  std::uint32_t coord_bits = 12;   // 6 bits
  std::uint32_t count_bits = 16;   // 6 bits
  std::uint32_t delta_width_bits = 6;  // 4 bits
  std::uint32_t curve_flags = 0;   // 1 bit
  std::vector<SectionSpec> sections;
  std::optional<std::uint32_t> section_count;
};
Bytes writeVertexPool(const VertexPoolSpec& s);

struct PointCharSpec {
  std::uint32_t point_index = 0;
  std::optional<std::uint32_t> section_index, value1, value2, value3;
  std::array<std::uint8_t, 7> flags{};
};
struct FeaturePointsSpec {
  std::uint32_t feature_index = 0;
  std::vector<PointCharSpec> items;
};
Bytes writePointCharacteristics(const std::vector<FeaturePointsSpec>& groups,
                                std::uint32_t header1 = 0, std::uint32_t header2 = 0);

// The label pool is the payload itself.
Bytes writeLabelPool(const std::string& pool);

struct LanguageRangeSpec {
  std::uint32_t start = 0, end = 0;  // inclusive pool positions
  std::string tag;
};
Bytes writeLocalization(const std::vector<LanguageRangeSpec>& ranges);

// --- features --------------------------------------------------------------
struct RoadRecordSpec {
  std::vector<LabelRef> labels;   // at most 15
  std::vector<LabelRef> shields;  // at most 15
  std::optional<std::uint32_t> section_count;  // b0
  std::optional<std::uint64_t> id;             // b1
  std::optional<std::array<std::uint32_t, 3>> attrs;  // b2: 4, 4 and 8 bits
  std::optional<std::uint32_t> attr4;          // b3
  std::optional<float> min_level;              // b4
  bool b5 = false, b7 = false;                 // carry nothing
  std::optional<StyleDeltaSpec> style;         // b6
};
struct RoadChapterSpec {
  std::uint32_t vertex_pool_index = 0;
  std::uint32_t first_section = 0;
  std::array<std::uint32_t, 3> headers{};
  std::vector<RoadRecordSpec> roads;
  std::optional<std::uint32_t> road_count;
  std::optional<LevelGroupsSpec> levels;  // written when set
};
Bytes writeRoads(const RoadChapterSpec& s);

struct PolygonRecordSpec {
  std::vector<LabelRef> labels;  // at most 255
  std::optional<std::uint32_t> ring_count;  // f0
  std::vector<std::uint32_t> ring_values;   // buildings: one per ring
  std::optional<std::uint64_t> id;          // f1
  std::optional<std::uint32_t> area_attr;   // f2
  std::optional<float> min_level;           // f3
  std::optional<StyleDeltaSpec> style;      // f4
  bool building_flag = false;
  std::optional<Bytes> name;                // buildings: the name bytes
};
struct ExtraIdSpec {
  std::uint32_t index = 0;
  std::uint64_t id = 0;
  std::uint32_t value = 0;  // 5 bits
};
struct PolygonChapterSpec {
  bool building = false;
  std::uint32_t vertex_pool_index = 0;
  std::uint32_t first_section = 0;
  std::uint32_t header = 0;
  std::vector<PolygonRecordSpec> polygons;
  std::optional<std::uint32_t> polygon_count;
  std::optional<LevelGroupsSpec> levels;
  // Version 4: the extension bit and its entries (written after the levels).
  std::optional<std::vector<ExtraIdSpec>> extra_ids;
  bool write_extension_bit = false;  // a 0 bit when extra_ids is unset
};
Bytes writePolygons(const PolygonChapterSpec& s);

struct PoiRecordSpec {
  std::vector<LabelRef> labels;
  std::optional<std::uint64_t> id;       // b0
  std::optional<std::uint64_t> poi_id;   // b1
  std::optional<float> min_level;        // b2
  std::optional<std::uint32_t> attr1;    // b3
  std::optional<std::uint32_t> attr2;    // b4
  std::optional<StyleDeltaSpec> style;   // b5
};
struct PointChapterSpec {
  std::uint32_t vertex_pool_index = 0;
  std::uint32_t first_section = 0;
  std::uint32_t header = 0;
  std::vector<PoiRecordSpec> pois;
  std::optional<std::uint32_t> poi_count;
  std::optional<LevelGroupsSpec> levels;
};
Bytes writePoints(const PointChapterSpec& s);

struct StationSpec {
  std::uint32_t poi_index = 0;
  std::vector<std::uint64_t> ids;
};
struct PoiIdSpec {
  std::uint32_t poi_index = 0;
  std::uint64_t id = 0;
};
struct PoiExpansionSpec {
  // Widths minus one, as stored: index (5 bits), count (3 bits), id (6 bits).
  std::uint32_t station_index_w = 15, station_count_w = 7, station_id_w = 63;
  std::optional<std::vector<StationSpec>> stations;    // list A when set
  std::uint32_t business_index_w = 15;
  std::optional<std::vector<PoiIdSpec>> business_ids;  // list B when set
  std::uint32_t parent_index_w = 15;
  std::optional<std::vector<PoiIdSpec>> parent_ids;    // list C when set
};
Bytes writePoiExpansion(const PoiExpansionSpec& s);

struct CoastSpec {
  std::uint32_t ring = 0, first_point = 0, point_count = 0;
  std::uint32_t must_be_zero = 0;
};
Bytes writeCoastlines(std::uint32_t vertex_pool_index, const std::vector<CoastSpec>& coasts,
                      std::optional<std::uint32_t> total_points = std::nullopt);

struct MeshRecordSpec {
  std::uint64_t id = 0;
  Bytes data;
  std::optional<std::uint32_t> size;  // default data.size()
  std::optional<StyleDeltaSpec> style;  // written with a flag of 1 when set
};
Bytes writeMeshes(const std::vector<MeshRecordSpec>& meshes);

// The bytes of one 3D mesh record: vertices of x, y, z (and five zero
// values), and sub-meshes with their indices and texture names and bytes.
struct MeshSubSpec {
  std::vector<std::uint16_t> indices;
  std::string texture_name;
  Bytes texture;
};
Bytes encodeMeshBlob(const std::vector<std::array<float, 3>>& vertices,
                     const std::vector<MeshSubSpec>& subs);

}  // namespace vmp4_test
