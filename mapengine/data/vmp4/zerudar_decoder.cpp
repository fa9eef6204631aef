#include "mapengine/data/vmp4/zerudar_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/building_mesh_chapter.hpp"
#include "mapengine/data/vmp4/coastline_chapter.hpp"
#include "mapengine/data/vmp4/label_chapter.hpp"
#include "mapengine/data/vmp4/point_chapter.hpp"
#include "mapengine/data/vmp4/point_characteristics_chapter.hpp"
#include "mapengine/data/vmp4/polygon_chapter.hpp"
#include "mapengine/data/vmp4/road_chapter.hpp"
#include "mapengine/data/vmp4/tile_chapters.hpp"
#include "mapengine/data/vmp4/vertex_pool_chapter.hpp"

namespace telvoran {
namespace {

// How many sections ahead the assembly loops ask for the section records
// they will share next: the records were written while the vertex pool was
// read and have mostly left the cache by now.
constexpr std::uint32_t kSectionLookahead = 12;
// How many roads ahead the road loop asks for the text of a road's first
// label: the texts are looked up by position, all over the label pool.
constexpr std::uint32_t kLabelLookahead = 4;

const char kLengthMessage[] = "Decode error! length check failed \n";
constexpr std::size_t kKeptScratchBytes = 4u << 20;

std::uint32_t le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The four magic bytes as printable text: the log line must not carry raw
// data, so anything outside printable ASCII (and the backslash) is escaped.
void escapeMagic(const std::uint8_t* magic, char (&out)[17]) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = magic[i];
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out[n++] = static_cast<char>(c);
    } else {
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    }
  }
  out[n] = 0;
}

bool isPool(const Chapter& c) {
  return c.getChapterId() == Chapter::eVertex_Pool_Chapter ||
         c.getChapterId() == Chapter::ePrecise_Vertex_Pool_Chapter;
}

bool isPointCharacteristics(const Chapter& c) {
  switch (c.getChapterId()) {
    case Chapter::eLine_Point_Characteristic_Chapter:
    case Chapter::ePolygon_Point_Characteristic_Chapter:
    case Chapter::ePrecise_Line_Point_Characteristic_Chapter:
    case Chapter::ePrecise_Polygon_Point_Characteristic_Chapter:
      return true;
    default:
      return false;
  }
}

template <class T>
const T* lastOf(const ZerudarDecoder::ChapterList& chapters, int id) {
  const T* found = nullptr;
  for (const SmartPointer<Chapter>& c : chapters) {
    if (c->getChapterId() == id) found = static_cast<const T*>(c.get());
  }
  return found;
}

template <class T>
const T* firstOf(const ZerudarDecoder::ChapterList& chapters, int id) {
  for (const SmartPointer<Chapter>& c : chapters) {
    if (c->getChapterId() == id) return static_cast<const T*>(c.get());
  }
  return nullptr;
}

// Makes a label for each reference of `span` in `refs` (a chapter's list)
// whose text the label pool holds, in order, with its text and language, and
// appends it to `out`, a new feature's list; the labels and the list's
// storage come from `pool` when one is given. A reference whose
// position holds no text makes no label (the look-up logs why).
template <class L>
void makeSomeLabels(const std::vector<LabelReference>& refs, LabelSpan span,
                    vector<SmartPointer<L>>& out, const LabelChapter& labels,
                    const LocalizationDataChapter* languages, MemoryPool* pool) {
  const LabelReference* const first = refs.data() + span.m_first;
  const std::uint32_t n = span.m_count;
  // The texts lie all over the pool: the later ones are asked for before the
  // first is copied, so their misses overlap.
  for (std::uint32_t j = 1; j < n; ++j) labels.prefetchLabel(first[j].m_pool_offset);
  for (std::uint32_t i = 0; i < n; ++i) {
    const LabelReference& ref = first[i];
    const char* text = nullptr;
    const std::uint64_t length = labels.findLabel(static_cast<std::int32_t>(ref.m_pool_offset), &text);
    if (length == 0) continue;
    // Room for this label and the rest of the record's, at the first one.
    if (out.empty()) out.reserveOptPooled(pool, n - i);
    L& label = *out.emplace_back_made([pool] { return makeSmartPointerOptIn<L>(pool); });
    label.m_pool_offset = ref.m_pool_offset;
    if constexpr (std::is_same_v<L, Shield>) {
      label.m_shield_kind = ref.m_value;
    } else {
      label.m_label_attr = ref.m_value;
    }
    // A label made in the pool that holds the label pool's bytes looks at its
    // text there (its block keeps that pool alive); any other gets a copy.
    if (pool != nullptr && pool == labels.textPool()) {
      label.m_text.view(text, static_cast<std::uint32_t>(length));
    } else {
      label.m_text.assign(text, length);
    }
    label.m_language = languages ? languages->getLanguageCodeByOffset(ref.m_pool_offset) : 0;
  }
}

// makeSomeLabels for a record with label references; no call for the many
// without.
template <class L>
inline void makeLabels(const std::vector<LabelReference>& refs, LabelSpan span,
                       vector<SmartPointer<L>>& out, const LabelChapter& labels,
                       const LocalizationDataChapter* languages, MemoryPool* pool) {
  if (span.m_count != 0) makeSomeLabels(refs, span, out, labels, languages, pool);
}

// For a builder at record `at` of `records`: asks for the text of the first
// label of the record kLabelLookahead on, so that it is at hand in time.
template <class Info>
void prefetchLabelsAhead(const vector<Info>& records, std::uint32_t at,
                         const std::vector<LabelReference>& refs, const LabelChapter& labels) {
  if (at + kLabelLookahead < records.size()) {
    const LabelSpan near = records[at + kLabelLookahead].m_labels;
    if (near.m_count != 0) labels.prefetchLabel(refs[near.m_first].m_pool_offset);
  }
}

// A copy of `from` in one block of `pool`: the map, its count and its
// entries together, one allocation and one pool reference for all three.
SmartPointer<StyleMap> copyStyleIn(MemoryPool& pool, const StyleMap& from) {
  void* entries = nullptr;
  SmartPointer<StyleMap> copy =
      makeSmartPointerWithTailIn<StyleMap>(pool, StyleMap::copyBytes(from), &entries, StyleMap::NoStorage{});
  copy->copyInto(from, entries);
  return copy;
}

}  // namespace

void ZerudarDecoder::applyStyleDelta(SmartPointer<StyleMap>& style, SmartPointer<StyleMap>& running,
                                     const pair<int, int>* style_set, std::uint32_t set_size,
                                     const int* style_remove, std::uint32_t remove_size,
                                     MemoryPool* pool) {
  SmartPointer<StyleMap> next =
      pool != nullptr ? copyStyleIn(*pool, *running) : makeSmartPointer<StyleMap>(*running);
  next->setEach(style_set, set_size);
  for (std::uint32_t i = 0; i < remove_size; ++i) next->remove(style_remove[i]);
  // The new map takes the running map's place (the old one's reference goes
  // with `next`), and the record shares it.
  running.swap(next);
  style = running;
}

int ZerudarDecoder::decodeTile(MapTile& tile, const std::uint8_t* data, int length) {
  if (data == nullptr || length < 8) {
    callback(kLengthMessage);
    return -1;
  }
  // The caller's bytes are read in place (they only need to outlive the call).
  const std::uint8_t* bytes = data;
  const std::uint64_t size = static_cast<std::uint64_t>(length);
  if (std::memcmp(bytes, "VMP4", 4) != 0) {
    char shown[17];
    escapeMagic(bytes, shown);
    callback("Decode error! %s\n", shown);
    return -1;
  }
  if (le16(bytes + 4) != 0) {
    callback("Tile type is not 0! Data ends here.");
    return -1;
  }
  const std::uint32_t count = le16(bytes + 6);

  // The table. Entries without a class are dropped; their sizes still count
  // towards telling whether their data are present (see below).
  struct Entry {
    SmartPointer<Chapter> chapter;
    std::uint32_t size;
  };
  std::vector<Entry> entries;
  entries.reserve(count);
  std::uint64_t pos = 8;
  std::uint64_t all_sizes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - pos < 10) {
      callback(kLengthMessage);
      return -1;
    }
    const std::uint8_t* e = bytes + pos;
    pos += 10;
    Entry entry{Chapter::getChapter(static_cast<int>(le16(e))), le32(e + 6)};
    all_sizes += entry.size;
    if (entry.chapter) {
      entry.chapter->m_table_value = le32(e + 2);
      entry.chapter->m_size = entry.size;
    }
    entries.push_back(entry);
  }
  // When the sizes of all entries, dropped ones included, add up to exactly
  // the bytes after the table, the dropped chapters' data are there and are
  // stepped over; otherwise only listed chapters have data, back to back.
  const bool skip_dropped = all_sizes == size - pos;

  DecodeBudget budget;
  // One inflate buffer per thread, reused from chapter to chapter and tile to
  // tile; a large one is given back after the tile so that one big tile does
  // not pin its memory.
  thread_local std::vector<std::uint8_t> scratch;
  struct ScratchTrim {
    ~ScratchTrim() {
      if (scratch.capacity() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(scratch);
    }
  } trim;
  // The chapters and the running style maps of the assembly let go of
  // thousands of pooled blocks when they are dropped at the end of the
  // decode: their pool reference drops are gathered into one step. Declared
  // before the pool and the chapters, so it ends after them.
  const MemoryPool::ReleaseBatch release_batch;
  // The tile's records come from one pool, which lives as long as any of
  // them (each block holds a reference); this one is dropped at the end.
  const MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  // The chapters' own arrays (their record lists, style deltas, the vertex
  // pool's list of sections) come from a second pool, which goes with the
  // chapters: the tile's pool keeps only what the tile keeps.
  const MemoryPoolRef records = MemoryPoolRef::adopt(MemoryPool::create());
  ChapterList chapters;
  chapters.reallocate(count);
  std::int32_t version = 2;
  for (const Entry& entry : entries) {
    if (!entry.chapter) {
      if (skip_dropped) pos += entry.size;
      continue;
    }
    Chapter& chapter = *entry.chapter;
    chapter.m_version = version;
    chapter.setBudget(&budget);
    chapter.setScratch(&scratch);
    chapter.setPool(pool.get());
    chapter.setRecordPool(records.get());
    if (size - pos < chapter.m_size) {
      callback(kLengthMessage);
      return -1;
    }
    const int rc = chapter.decodeChapterData(bytes + pos, static_cast<int>(chapter.m_size));
    pos += chapter.m_size;
    if (rc != 0) {
      callback("Decode chapter: %s failed!", Chapter::getChapterDesp(chapter.getChapterId()));
      return -1;
    }
    if (chapter.getChapterId() == Chapter::eGlobal_Tile_Attribute_Chapter) {
      version = static_cast<std::int32_t>(
          static_cast<const GlobalTileAttributeChapter&>(chapter).m_tile_version);
    }
    chapters.push_back(entry.chapter);
  }

  // Assemble straight into the caller's tile when it comes in empty (the
  // usual case) and empty it again on failure; otherwise into a fresh tile
  // that replaces it only on success. Either way a failure leaves the tile as
  // it was.
  const bool empty = tile.m_roads.size() == 0 && !tile.m_points && !tile.m_areas &&
                     !tile.m_buildings && !tile.m_meshes && tile.m_tile_references.size() == 0;
  MapTile fresh;
  fresh.m_tile_type = tile.m_tile_type;
  MapTile& out = empty ? tile : fresh;
  const std::uint32_t x = tile.m_x, y = tile.m_y;
  const std::int32_t level = tile.m_level;
  const std::uint8_t curve_flags = tile.m_curve_flags;
  if (empty) {
    out.m_x = out.m_y = 0;
    out.m_level = 0;
    out.m_curve_flags = 0;
  }
  const auto fail = [&] {
    if (empty) {
      tile.m_roads.clear();
      tile.m_points.reset();
      tile.m_areas.reset();
      tile.m_buildings.reset();
      tile.m_meshes.reset();
      tile.m_tile_references.clear();
      tile.m_x = x;
      tile.m_y = y;
      tile.m_level = level;
      tile.m_curve_flags = curve_flags;
    }
    return -1;
  };
  // The features made below stay in `out` until the decode ends (a failure
  // empties it only after the last of them is made), so the vertex pools
  // and the point characteristic chapters can hand their sections' and
  // records' references to them.
  for (const SmartPointer<Chapter>& c : chapters) {
    if (isPool(*c)) static_cast<const VertexPoolChapter&>(*c).handOverSections(records.get());
    if (isPointCharacteristics(*c)) {
      static_cast<const PointCharacteristicsChapter&>(*c).handOverGroups(records.get());
    }
  }
  doInfoChapter(chapters, out);
  if (doRoadChapters(chapters, out, false, pool.get()) != 0) return fail();
  if (doPointChapters(chapters, out, pool.get()) != 0) return fail();
  if (doPolygonChapters(chapters, out, false, pool.get()) != 0) return fail();
  do3DBuildingMesh(chapters, out, pool.get());
  doTileReferences(chapters, out);
  if (doRoadChapters(chapters, out, true, pool.get()) != 0) return fail();
  if (doPolygonChapters(chapters, out, true, pool.get()) != 0) return fail();
  if (doPOIExpansionChapters(chapters, out, pool.get()) != 0) return fail();
  if (doWrappingCoastlines(chapters, out) != 0) return fail();
  if (!empty) tile = fresh;
  return 0;
}

int ZerudarDecoder::doInfoChapter(const ChapterList& chapters, MapTile& tile) {
  const auto* info =
      firstOf<GlobalTileAttributeChapter>(chapters, Chapter::eGlobal_Tile_Attribute_Chapter);
  if (info != nullptr) {
    tile.m_x = info->m_tile_x;
    tile.m_y = info->m_tile_y;
    tile.m_level = static_cast<std::int32_t>(info->m_tile_level);
  }
  return 0;
}

int ZerudarDecoder::doTileReferences(const ChapterList& chapters, MapTile& tile) {
  const auto* refs = firstOf<TileReferencesChapter>(chapters, Chapter::eTile_References_Chapter);
  if (refs != nullptr && refs->isValid()) {
    tile.m_tile_references.clear();
    tile.m_tile_references = refs->m_references;
  }
  return 0;
}

int ZerudarDecoder::doRoadChapters(const ChapterList& chapters, MapTile& tile, bool precise,
                                   MemoryPool* memory) {
  const int road_id = precise ? Chapter::ePrecise_Line_Chapter : Chapter::eLine_Chapter;
  const int pool_id = precise ? Chapter::ePrecise_Vertex_Pool_Chapter : Chapter::eVertex_Pool_Chapter;
  const int points_id = precise ? Chapter::ePrecise_Line_Point_Characteristic_Chapter
                                : Chapter::eLine_Point_Characteristic_Chapter;
  const LabelChapter* labels = nullptr;
  const LocalizationDataChapter* languages = nullptr;
  const PointCharacteristicsChapter* points = nullptr;
  const RoadFeatureChapter* roads = nullptr;
  const VertexPoolChapter* pool = nullptr;
  for (const SmartPointer<Chapter>& c : chapters) {
    const int id = c->getChapterId();
    if (id == Chapter::eLabel_Data_Chapter) labels = static_cast<const LabelChapter*>(c.get());
    if (id == Chapter::eLabel_Localization_Data_Chapter)
      languages = static_cast<const LocalizationDataChapter*>(c.get());
    if (id == points_id) points = static_cast<const PointCharacteristicsChapter*>(c.get());
    if (id != road_id) continue;
    const auto* road = static_cast<const RoadFeatureChapter*>(c.get());
    if (road->m_vertex_pool_index >= chapters.size()) {
      callback("ZerudarDecoder doRoadChapter vertexPoolIndex out of range : %d",
               static_cast<int>(road->m_vertex_pool_index));
      return -1;
    }
    const Chapter& target = *chapters[road->m_vertex_pool_index];
    if (target.getChapterId() == pool_id) {
      roads = road;
      pool = static_cast<const VertexPoolChapter*>(&target);
    }
  }
  if (roads == nullptr) return 0;

  const std::uint32_t section_count = pool->m_sections.size();
  std::uint32_t k = roads->m_first_section;
  std::uint32_t r = 0;
  std::size_t points_cursor = 0;  // r rises by one per road
  SmartPointer<StyleMap> running = makeSmartPointerOptIn<StyleMap>(memory);
  tile.m_roads.reallocate(tile.m_roads.size() + roads->m_roads.size(), false);
  for (const RoadInfo& info : roads->m_roads) {
    // Made in its place in the tile (which has room for it); a failure below
    // empties or drops the tile.
    RoadFeature<int>& road = *tile.m_roads.emplace_back_made(
        [&] { return makeSmartPointerOptIn<RoadFeature<int>>(memory, SharedStyle{running}); });
    road.m_id = info.m_id;
    road.m_road_attr1 = info.m_road_attr1;
    road.m_road_attr2 = info.m_road_attr2;
    road.m_road_attr3 = info.m_road_attr3;
    road.m_road_attr4 = info.m_road_attr4;
    road.m_min_level = info.m_min_level;
    road.m_coord_bits = pool->m_coord_bits;
    if (roads->m_version >= 3) road.m_max_level = info.m_max_level;
    road.m_road_extra = -1.0;
    if (labels != nullptr) {
      prefetchLabelsAhead(roads->m_roads, r, roads->m_label_references, *labels);
      makeLabels(roads->m_label_references, info.m_labels, road.m_labels, *labels, languages, memory);
      makeLabels(roads->m_label_references, info.m_shields, road.m_shields, *labels, languages, memory);
    }
    if (info.m_section_count > 0) road.m_sections.reserveOptPooled(memory, static_cast<std::uint32_t>(
        std::min<std::int64_t>(info.m_section_count, section_count)));
    for (std::int32_t s = 0; s < info.m_section_count; ++s) {
      if (k >= section_count) {
        callback("ZerudarDecoder doRoadChapter curSection out of range : %d", static_cast<int>(k));
        return -1;
      }
      pool->appendSection(k, road.m_sections);
      ++k;
    }
    if (points != nullptr) {
      points->getFeaturePoints(road.m_point_characteristics, r, memory, points_cursor);
    }
    getStyleFromIncrementalStyle(road.m_style, running, roads->m_styles, info, memory);
    tile.m_curve_flags = pool->m_curve_flags;
    ++r;
  }
  return 0;
}

int ZerudarDecoder::doPointChapters(const ChapterList& chapters, MapTile& tile, MemoryPool* pool) {
  const auto* chapter = lastOf<PointFeatureChapter>(chapters, Chapter::ePoint_Chapter);
  if (chapter == nullptr) return 0;
  const auto* languages =
      lastOf<LocalizationDataChapter>(chapters, Chapter::eLabel_Localization_Data_Chapter);
  const auto* labels = lastOf<LabelChapter>(chapters, Chapter::eLabel_Data_Chapter);
  if (chapter->m_vertex_pool_index >= chapters.size()) {
    callback("ZerudarDecoder doPointChapters vertexPoolIndex out of range : %d",
             static_cast<int>(chapter->m_vertex_pool_index));
    return -1;
  }
  const Chapter& target = *chapters[chapter->m_vertex_pool_index];
  if (!isPool(target)) return 0;
  if (!tile.m_points) tile.m_points.reset(new vector<PointFeature<int>>);
  // A build that stops early keeps the POIs made so far; the tile still decodes.
  buildPOIFromChapter(*tile.m_points, *chapter, labels, languages,
                      static_cast<const VertexPoolChapter&>(target), pool);
  return 0;
}

int ZerudarDecoder::buildPOIFromChapter(vector<PointFeature<int>>& out,
                                        const PointFeatureChapter& chapter,
                                        const LabelChapter* labels,
                                        const LocalizationDataChapter* languages,
                                        const VertexPoolChapter& pool, MemoryPool* memory) {
  const std::uint32_t section_count = pool.m_sections.size();
  if (chapter.m_poi_count != section_count) {
    callback("v4decoder buildPOIFromChapter assert failed!");
    return -1;
  }
  std::uint32_t k = chapter.m_first_section;
  SmartPointer<StyleMap> running = makeSmartPointerOptIn<StyleMap>(memory);
  if (out.empty() && memory != nullptr) {
    out.reservePooled(*memory, chapter.m_pois.size());
  } else {
    out.reallocate(out.size() + chapter.m_pois.size(), false);
  }
  const std::uint32_t poi_count = chapter.m_pois.size();
  for (std::uint32_t p = 0; p < poi_count; ++p) {
    const POIInfo& info = chapter.m_pois[p];
    if (labels != nullptr) prefetchLabelsAhead(chapter.m_pois, p, chapter.m_label_references, *labels);
    // The feature and its labels are made before its section is looked for,
    // so a POI beyond the pool's sections logs its label look-ups first (and
    // is then taken back).
    PointFeature<int>& poi = out.emplace_back(SharedStyle{running});
    poi.m_id = info.m_id;
    poi.m_poi_id = info.m_poi_id;
    poi.m_min_level = info.m_min_level;
    poi.m_poi_attr1 = info.m_poi_attr1;
    poi.m_poi_attr2 = info.m_poi_attr2;
    poi.m_coord_bits = pool.m_coord_bits;
    if (chapter.m_version >= 3) poi.m_max_level = info.m_max_level;
    if (labels != nullptr) {
      makeLabels(chapter.m_label_references, info.m_labels, poi.m_labels, *labels, languages, memory);
    }
    if (k >= section_count) {
      callback("ZerudarDecoder buildPOIFromChapter curSection out of range : %d",
               static_cast<int>(k));
      out.erase(out.size() - 1);
      return -1;
    }
    poi.m_sections.reserveOptPooled(memory, 1);
    pool.appendSection(k, poi.m_sections);
    ++k;
    getStyleFromIncrementalStyle(poi.m_style, running, chapter.m_styles, info, memory);
  }
  return 0;
}

int ZerudarDecoder::doPolygonChapters(const ChapterList& chapters, MapTile& tile, bool precise,
                                      MemoryPool* pool) {
  const int area_id = precise ? Chapter::ePrecise_Polygon_Chapter : Chapter::ePolygon_Chapter;
  const int building_id =
      precise ? Chapter::ePrecise_Building_Footprint_Chapter : Chapter::eBuilding_Footprint_Chapter;
  const int points_id = precise ? Chapter::ePrecise_Polygon_Point_Characteristic_Chapter
                                : Chapter::ePolygon_Point_Characteristic_Chapter;
  const auto* labels = lastOf<LabelChapter>(chapters, Chapter::eLabel_Data_Chapter);
  const auto* languages =
      lastOf<LocalizationDataChapter>(chapters, Chapter::eLabel_Localization_Data_Chapter);
  const auto* points = lastOf<PointCharacteristicsChapter>(chapters, points_id);
  const auto* areas = lastOf<PolygonFeatureChapter>(chapters, area_id);
  const auto* buildings = lastOf<PolygonFeatureChapter>(chapters, building_id);

  const std::pair<const PolygonFeatureChapter*, SmartPointer<vector<PolygonFeature<int>>>*> kinds[] =
      {{areas, &tile.m_areas}, {buildings, &tile.m_buildings}};
  for (const auto& [chapter, list] : kinds) {
    if (chapter == nullptr) continue;
    if (chapter->m_vertex_pool_index >= chapters.size()) {
      callback("ZerudarDecoder doPolygonChapters vertexPoolIndex out of range : %d",
               static_cast<int>(chapter->m_vertex_pool_index));
      return -1;
    }
    const Chapter& target = *chapters[chapter->m_vertex_pool_index];
    if (!isPool(target)) continue;
    if (!*list) list->reset(new vector<PolygonFeature<int>>);
    // A build that stops early keeps what it made; the tile still decodes.
    buildPolygonFromChapter(**list, *chapter, labels, languages,
                            static_cast<const VertexPoolChapter&>(target), points, pool);
  }
  return 0;
}

int ZerudarDecoder::buildPolygonFromChapter(vector<PolygonFeature<int>>& out,
                                            const PolygonFeatureChapter& chapter,
                                            const LabelChapter* labels,
                                            const LocalizationDataChapter* languages,
                                            const VertexPoolChapter& pool,
                                            const PointCharacteristicsChapter* points,
                                            MemoryPool* memory) {
  const bool building = chapter.m_is_building != 0;
  const std::uint64_t section_count = pool.m_sections.size();
  std::uint64_t k = chapter.m_first_section;
  std::uint32_t r = 0;
  std::size_t points_cursor = 0;  // r rises by one per polygon
  SmartPointer<StyleMap> running = makeSmartPointerOptIn<StyleMap>(memory);
  if (out.empty() && memory != nullptr) {
    out.reservePooled(*memory, chapter.m_polygons.size());
  } else {
    out.reallocate(out.size() + chapter.m_polygons.size(), false);
  }
  for (const PolygonInfo& info : chapter.m_polygons) {
    if (labels != nullptr) prefetchLabelsAhead(chapter.m_polygons, r, chapter.m_label_references, *labels);
    PolygonFeature<int>& polygon = out.emplace_back(SharedStyle{running});
    polygon.m_id = info.m_id;
    polygon.m_area_attr = info.m_area_attr;
    polygon.m_min_level = info.m_min_level;
    // A record without a name leaves the feature's name without a block,
    // which reads as empty.
    if (info.m_has_name != 0) {
      const char* const name = chapter.m_name_bytes.data() + info.m_name_first;
      if (memory != nullptr) {
        polygon.m_name.assignPooled(*memory, name, info.m_name_length);
      } else {
        polygon.m_name.assign(name, info.m_name_length);
      }
    }
    std::memcpy(polygon.m_extra_bytes, info.m_extra_bytes, sizeof polygon.m_extra_bytes);
    polygon.m_coord_bits = pool.m_coord_bits;
    polygon.m_has_extra_id = info.m_extra_id != 0 ? 1 : 0;
    polygon.m_extra_id = info.m_extra_id;
    polygon.m_extra_value = info.m_extra_value;
    if (chapter.m_version >= 3) polygon.m_max_level = info.m_max_level;
    if (labels != nullptr) {
      makeLabels(chapter.m_label_references, info.m_labels, polygon.m_labels, *labels, languages, memory);
    }

    const std::int64_t rings = info.m_ring_count;
    if ((building && rings > static_cast<std::int64_t>(info.m_ring_values_count)) ||
        rings > static_cast<std::int64_t>(section_count) ||
        (rings > 0 && k + static_cast<std::uint64_t>(rings) > section_count)) {
      callback("ZerudarDecoder buildPolygonFromChapter section_cnt out of range : %d",
               static_cast<int>(info.m_ring_count));
      out.erase(out.size() - 1);
      return -1;
    }
    if (rings > 0) polygon.m_sections.reserveOptPooled(memory, static_cast<std::uint32_t>(rings));
    for (std::int64_t i = 0; i < rings; ++i) {
      if (k + i + kSectionLookahead < section_count) {
        pool.m_sections[static_cast<std::uint32_t>(k + i + kSectionLookahead)].prefetch();
      }
      const std::uint32_t at = static_cast<std::uint32_t>(k + i);
      pool.m_sections[at]->m_ring_value =
          building ? chapter.m_ring_value_list[info.m_ring_values_first + static_cast<std::size_t>(i)] : -1;
      pool.appendSection(at, polygon.m_sections);
    }
    if (rings > 0) k += static_cast<std::uint64_t>(rings);
    if (points != nullptr) {
      points->getFeaturePoints(polygon.m_point_characteristics, r, memory, points_cursor);
    }
    getStyleFromIncrementalStyle(polygon.m_style, running, chapter.m_styles, info, memory);
    ++r;
  }
  return 0;
}

int ZerudarDecoder::do3DBuildingMesh(const ChapterList& chapters, MapTile& tile, MemoryPool* pool) {
  const auto* chapter = lastOf<BuildingMeshChapter>(chapters, Chapter::e3DBuilding_Mesh_Chapter);
  if (chapter == nullptr) return 0;
  SmartPointer<StyleMap> running = makeSmartPointerOptIn<StyleMap>(pool);
  for (const MeshInfo& info : chapter->m_meshes) {
    if (!tile.m_meshes) tile.m_meshes.reset(new vector<MeshFeature>);
    tile.m_meshes->push_back(MeshFeature());
    MeshFeature& mesh = tile.m_meshes->getLast();
    mesh.m_id = info.m_id;
    mesh.m_mesh.decode(info.m_data.get(), info.m_size);
    getStyleFromIncrementalStyle(mesh.m_style, running, chapter->m_styles, info, pool);
  }
  return 0;
}

int ZerudarDecoder::doPOIExpansionChapters(const ChapterList& chapters, MapTile& tile, MemoryPool* memory) {
  const auto* chapter = lastOf<POIExpansionChapter>(chapters, Chapter::ePOI_Expansion_Chapter);
  if (chapter == nullptr || !chapter->isValid() || !tile.m_points || tile.m_points->size() == 0)
    return 0;
  vector<PointFeature<int>>& pois = *tile.m_points;
  const std::uint32_t count = pois.size();
  for (const MRTStationInfo& info : chapter->m_station_infos) {
    if (static_cast<std::uint32_t>(info.m_poi_index) >= count) {
      callback("mrtStationInfo.m_poi_index : %d out of size!", info.m_poi_index);
      return -1;
    }
    // A POI's first record takes room for its ids from the tile's pool; a
    // later record of the same POI (rare) grows that to the heap.
    vector<std::int64_t>& ids = pois[static_cast<std::uint32_t>(info.m_poi_index)].m_station_ids;
    if (info.m_id_count == 0) continue;
    if (ids.empty()) {
      ids.reserveOptPooled(memory, info.m_id_count);
    } else {
      ids.reallocate(ids.size() + info.m_id_count, false);
    }
    const std::uint64_t* const first = chapter->m_station_ids.data() + info.m_first_id;
    for (std::uint32_t k = 0; k < info.m_id_count; ++k) ids.push_back(static_cast<std::int64_t>(first[k]));
  }
  for (const IndoorBusinessIDInfo& info : chapter->m_indoor_business_ids) {
    if (static_cast<std::uint32_t>(info.m_poi_index) >= count) {
      callback("mrtStationInfo.m_poi_index : %d out of size!", info.m_poi_index);
      return -1;
    }
    pois[static_cast<std::uint32_t>(info.m_poi_index)].m_indoor_business_id = info.m_id;
  }
  for (const ParentIDInfo& info : chapter->m_parent_ids) {
    if (static_cast<std::uint32_t>(info.m_poi_index) >= count) {
      callback("parentIDInfo.m_poi_index : %d out of size!", info.m_poi_index);
      return -1;
    }
    PointFeature<int>& poi = pois[static_cast<std::uint32_t>(info.m_poi_index)];
    poi.m_has_parent = 1;
    poi.m_parent_id = info.m_parent_id;
  }
  return 0;
}

int ZerudarDecoder::doWrappingCoastlines(const ChapterList& chapters, MapTile& tile) {
  const auto* chapter =
      lastOf<WrappingCoastlinesChapter>(chapters, Chapter::eWrapping_Coastline_Chapter);
  if (chapter == nullptr || !tile.m_areas || tile.m_areas->size() == 0) return 0;

  // Rings numbered across every area, in order.
  std::vector<Section<int>*> rings;
  std::size_t ring_count = 0;
  for (const PolygonFeature<int>& area : *tile.m_areas) ring_count += area.m_sections.size();
  rings.reserve(ring_count);
  for (PolygonFeature<int>& area : *tile.m_areas) {
    for (SmartPointer<Section<int>>& section : area.m_sections) rings.push_back(section.get());
  }
  // Runs per ring, in chapter order; each run marks the edges between its
  // consecutive points, p from first to first + count - 2.
  struct Run {
    std::uint32_t ring;
    std::int64_t first, last;
  };
  std::vector<Run> runs;
  runs.reserve(chapter->m_coasts.size());
  for (const Coast& coast : chapter->m_coasts) {
    if (coast.m_section >= rings.size()) continue;
    const std::int64_t first = coast.m_first_point;
    const std::int64_t last = first + static_cast<std::int64_t>(coast.m_point_count) - 2;
    if (last >= first) runs.push_back({coast.m_section, first, last});
  }
  // Checked ring by ring, as the marks are made, before anything is marked.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.ring < b.ring; });
  for (const Run& run : runs) {
    const std::int64_t n = rings[run.ring]->m_points.size();
    if (run.last > n) {
      callback("ZerudarDecoder doWrappingCoastlines out of range : %d",
               static_cast<int>(std::max(run.first, n + 1)));
      return -1;
    }
  }
  // Marks are idempotent: merge the runs of a ring so each point is visited
  // once however many runs overlap it.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.ring != b.ring ? a.ring < b.ring : a.first < b.first;
  });
  std::int64_t done = -1;
  std::uint32_t ring = 0xffffffffu;
  for (const Run& run : runs) {
    if (run.ring != ring) {
      ring = run.ring;
      done = -1;
    }
    vector<Telvoran::Point<int>>& points = rings[ring]->m_points;
    const std::int64_t end = std::min<std::int64_t>(run.last, points.size() - 1);
    for (std::int64_t p = std::max(run.first, done + 1); p <= end; ++p) {
      points[static_cast<std::uint32_t>(p)].m_coast_edge = 1;
    }
    done = std::max(done, end);
  }
  return 0;
}

}  // namespace telvoran
