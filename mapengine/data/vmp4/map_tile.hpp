#pragma once
// The decoded tile: plain records of roads, points of interest, areas,
// building footprints and 3D meshes, each with its geometry, labels and style
// map, as the tile decoder leaves them for the vector grid.
//
// Coordinates are tile-local integers: x grows east and y north from the
// tile's south-west corner, and the tile's side is 2^m_coord_bits units (a
// stored 2^m_coord_bits - 1 has already been moved to the far edge
// 2^m_coord_bits). Pools of 32 bits and more carry 32-bit coordinates, so
// their edge is 2^32. A coordinate is an int: values beyond its range (from
// widths of 31 bits and more, or deltas that run outside) are held at
// INT32_MAX or INT32_MIN.
//
// Copies share everything held through smart pointers (sections, labels, style
// maps, feature lists). A tile is filled on one worker and then only read; the
// records take no locks.
//
// The decoder takes the records of one tile (features, sections, labels, the
// label pool their texts are in, style maps, small arrays) from one MemoryPool; every such block
// keeps the pool alive, so a record kept after its tile is gone stays valid,
// and the pool's memory goes when the last of them goes. Arrays and strings
// that grow later move to heap storage of their own.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "mapengine/base/containers/telvoran_hashmap.hpp"
#include "mapengine/base/containers/telvoran_smart_pointer.hpp"
#include "mapengine/base/containers/telvoran_string.hpp"
#include "mapengine/base/containers/telvoran_vector.hpp"
#include "mapengine/data/vmp4/a3d.hpp"
#include "mapengine/data/vmp4/language_code.hpp"

namespace Telvoran {

template <class T>
struct Point {
  T m_x = 0;
  T m_y = 0;
  T m_z = 0;
  std::uint8_t m_curve_control = 0;  // a control point of a curve
  std::uint8_t m_point_reserved = 0;
  std::uint8_t m_coast_edge = 0;  // the edge to the next point is coastline
};

}  // namespace Telvoran

namespace telvoran {

// Style keys to values of one feature, often shared by consecutive features.
using StyleMap = Hashmap<int, int>;

template <class T>
struct Section {
  vector<Telvoran::Point<T>> m_points;
  // 3 as read from the vertex pool; -1 once used as an area ring; a building
  // ring's value once used by a building.
  std::int32_t m_ring_value = 3;
};

// The text of a label: its bytes, always followed by a zero byte. A decoded
// label looks at its text where the tile's label pool holds it: the pool's
// bytes live in the tile's memory pool, which the label's own block keeps
// alive. A text assigned or copied holds its own heap copy. A new text has no
// bytes and reads as empty.
class LabelText {
 public:
  LabelText() = default;
  LabelText(const LabelText& other) { assign(other.m_data, other.m_length); }
  LabelText& operator=(const LabelText& other) {
    if (this != &other) {
      LabelText copy(other);
      swap(copy);
    }
    return *this;
  }
  ~LabelText() {
    if (m_owned != 0) delete[] m_data;
  }

  // Looks at the n bytes at `text`, which are followed by a zero byte and
  // outlive this text.
  void view(const char* text, std::uint32_t n) {
    if (m_owned != 0) delete[] m_data;
    m_data = text;
    m_length = n;
    m_owned = 0;
  }
  // Becomes a copy of the n bytes (and keeps what it held when no memory can
  // be had for them).
  void assign(const char* bytes, std::uint64_t n) {
    if (bytes == nullptr || n > kMaxLength) return;
    char* copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) return;
    std::memcpy(copy, bytes, n);
    copy[n] = 0;
    release();
    m_data = copy;
    m_length = static_cast<std::uint32_t>(n);
    m_owned = 1;
  }
  void swap(LabelText& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_length, other.m_length);
    std::swap(m_owned, other.m_owned);
  }

  std::uint64_t length() const { return m_length; }
  std::uint64_t size() const { return m_length; }
  bool empty() const { return m_length == 0; }
  // True once it was given bytes (a view or a copy), even none.
  bool hasBlock() const { return m_data != nullptr; }
  // Never null: an empty text for a text without bytes.
  const char* c_str() const { return m_data == nullptr ? "" : m_data; }
  const char* data() const { return c_str(); }

  bool operator==(const char* text) const {
    const std::size_t n = std::strlen(text);
    return n == m_length && std::memcmp(c_str(), text, n) == 0;
  }
  bool operator!=(const char* text) const { return !(*this == text); }

 private:
  static constexpr std::uint64_t kMaxLength = 0xffffffffu - 1;
  void release() {
    if (m_owned != 0) delete[] m_data;
    m_data = nullptr;
    m_length = 0;
    m_owned = 0;
  }

  const char* m_data = nullptr;
  std::uint32_t m_length = 0;
  std::uint32_t m_owned = 0;
};

struct Label {
  virtual ~Label() = default;
  LabelText m_text;
  std::uint8_t m_valid = 1;
  Telvoran::LanguageCode m_language = 0;
  std::int64_t m_reserved = 0;
  std::uint32_t m_pool_offset = 0;  // position of the text in the label pool
  std::uint32_t m_label_attr = 0;
};

struct Shield : Label {
  std::uint32_t m_shield_kind = 0;
};

struct PointCharacteristics {
  std::int32_t m_section_index = 0;
  std::int32_t m_point_index = -1;
  std::int32_t m_char_value1 = -1;
  std::int32_t m_char_value2 = 0;
  std::int32_t m_char_value3 = -1;
  std::uint8_t m_char_flags[7] = {};
};

struct TileReference {
  std::uint32_t m_x = 0;
  std::uint32_t m_y = 0;
  std::uint32_t m_level = 0;
};

// For the decoder's feature builders, which give every feature its style map
// themselves: a new feature starts sharing the chapter's running map instead
// of making an empty one.
struct SharedStyle {
  const SmartPointer<Hashmap<int, int>>& map;
};

template <class T>
struct Feature {
  Feature() : m_style(makeSmartPointer<StyleMap>()) {}
  explicit Feature(SharedStyle style) : m_style(style.map) {}

  std::uint64_t m_id = 0;
  // Integer part: the lowest zoom level that draws the feature.
  float m_min_level = -1.0f;
  vector<SmartPointer<Label>> m_labels;  // for a road, label i names section i
  // Polyline pieces of a road, rings of an area or building, the one location
  // of a point of interest.
  vector<SmartPointer<Section<T>>> m_sections;
  vector<SmartPointer<PointCharacteristics>> m_point_characteristics;
  SmartPointer<StyleMap> m_style;  // a new empty map unless made with SharedStyle
  std::int32_t m_coord_bits = 10;
  std::int32_t m_max_level = 20;
};

template <class T>
struct RoadFeature : Feature<T> {
  RoadFeature() = default;
  explicit RoadFeature(SharedStyle style) : Feature<T>(style) {}
  std::int32_t m_road_attr1 = -1;  // 4-bit attribute
  std::int32_t m_road_attr2 = -1;  // 4-bit attribute
  std::int32_t m_road_attr3 = -1;  // 8-bit attribute
  std::int32_t m_road_attr4 = -1;  // varint attribute
  double m_road_extra = -1.0;
  vector<SmartPointer<Shield>> m_shields;  // shield i belongs to section i
};

template <class T>
struct PointFeature : Feature<T> {
  PointFeature() = default;
  explicit PointFeature(SharedStyle style) : Feature<T>(style) {}
  std::uint64_t m_poi_id = 0;
  std::int32_t m_poi_attr1 = -1;
  std::int32_t m_poi_attr2 = -1;
  vector<std::int64_t> m_station_ids;
  std::uint64_t m_indoor_business_id = 0;
  std::uint8_t m_has_parent = 0;
  std::uint64_t m_parent_id = 0;
};

template <class T>
struct PolygonFeature : Feature<T> {
  PolygonFeature() = default;
  explicit PolygonFeature(SharedStyle style) : Feature<T>(style) {}
  std::int32_t m_area_attr = -1;
  std::uint8_t m_area_flag = 0;
  string m_name;  // building name; parts separated by "|"
  string m_name2;
  std::uint8_t m_has_extra_id = 0;
  std::uint64_t m_extra_id = 0;
  std::uint8_t m_extra_bytes[3] = {};
  std::int32_t m_extra_value = -1;
};

struct MeshFeature {
  std::uint64_t m_id = 0;
  A3D m_mesh;
  SmartPointer<StyleMap> m_style = makeSmartPointer<StyleMap>();
};

struct MapTile {
  MapTile() = default;
  MapTile(const MapTile&) = default;
  MapTile(MapTile&&) = default;
  MapTile& operator=(const MapTile&) = default;
  MapTile& operator=(MapTile&&) = default;
  // A decoded tile's records hold tens of thousands of references to their
  // memory pool: their drops are gathered and made at once when the last
  // member is gone (see m_teardown).
  ~MapTile() {
    MemoryPool::openReleaseBatch();
    m_teardown.m_open = true;
    // The roads are records of their own, spread over the pool and cold by
    // the time a tile goes: each is asked for a few roads ahead of its drop.
    m_roads.clearLookingAhead(kRoadLookahead,
                              [](const SmartPointer<RoadFeature<int>>& road) { road.prefetch(); });
  }

  // Closes the release batch that ~MapTile opens. Declared first, so it is
  // destroyed after every other member (and, when a later member's
  // construction throws, without a batch to close). Copies and moves carry
  // nothing.
  struct Teardown {
    Teardown() = default;
    Teardown(const Teardown&) {}
    Teardown& operator=(const Teardown&) { return *this; }
    ~Teardown() {
      if (m_open) MemoryPool::closeReleaseBatch();
    }
    bool m_open = false;
  };
  Teardown m_teardown;
  static constexpr std::uint32_t kRoadLookahead = 6;

  std::uint32_t m_x = 0;
  std::uint32_t m_y = 0;
  std::int32_t m_level = 0;
  std::int32_t m_tile_type = 0;  // set by the vector grid; the decoder ignores it
  std::uint8_t m_curve_flags = 0;  // the last road's vertex pool has curve bits
  vector<SmartPointer<RoadFeature<int>>> m_roads;  // plain roads, then precise
  SmartPointer<vector<PointFeature<int>>> m_points;  // null without a point chapter
  SmartPointer<vector<PolygonFeature<int>>> m_areas;
  SmartPointer<vector<PolygonFeature<int>>> m_buildings;
  SmartPointer<vector<MeshFeature>> m_meshes;
  vector<TileReference> m_tile_references;
};

}  // namespace telvoran
