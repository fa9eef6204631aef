#pragma once
// The VMP4 tile decoder: a tile's bytes in, a MapTile out.
//
// A tile is "VMP4", a 16-bit tile type (0), a 16-bit chapter count and a table
// of 10-byte entries (16-bit id, 32-bit table value, 32-bit size; all
// little-endian), followed by the chapters' data in table order. Every known
// chapter is decoded, then the tile is assembled from the chapter list in a
// fixed order: position, plain roads, POIs, plain areas and buildings, 3D
// meshes, tile references, precise roads, precise areas and buildings, POI
// expansion, coastline marks.
//
// Failures are logged through the engine's log hook with a fixed message and
// give -1. The decoder has no state; any thread may call it, one tile per
// call.

#include <cstdint>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/chapter_encodings.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

class LabelChapter;
class LocalizationDataChapter;
class PointCharacteristicsChapter;
class PointFeatureChapter;
class PolygonFeatureChapter;
class VertexPoolChapter;

class ZerudarDecoder {
 public:
  using ChapterList = vector<SmartPointer<Chapter>>;

  // Decodes `length` bytes of `data` (the caller keeps its buffer). On
  // success (0) `tile` holds exactly the decoded content, its m_tile_type
  // kept; on failure (-1) `tile` is left as it was.
  static int decodeTile(MapTile& tile, const std::uint8_t* data, int length);

  // Assembly steps over a decoded chapter list; each returns 0 or -1. The
  // features they make, with their arrays and style maps, come from `pool`
  // when one is given (the decode's pool), else from the heap.
  static int doInfoChapter(const ChapterList& chapters, MapTile& tile);
  static int doRoadChapters(const ChapterList& chapters, MapTile& tile, bool precise,
                            MemoryPool* pool = nullptr);
  static int doPointChapters(const ChapterList& chapters, MapTile& tile, MemoryPool* pool = nullptr);
  static int doPolygonChapters(const ChapterList& chapters, MapTile& tile, bool precise,
                               MemoryPool* pool = nullptr);
  static int do3DBuildingMesh(const ChapterList& chapters, MapTile& tile, MemoryPool* pool = nullptr);
  static int doTileReferences(const ChapterList& chapters, MapTile& tile);
  static int doPOIExpansionChapters(const ChapterList& chapters, MapTile& tile, MemoryPool* pool = nullptr);
  static int doWrappingCoastlines(const ChapterList& chapters, MapTile& tile);
  // Connectivity is decoded but not assembled.
  static int doConnectivityChapter(const ChapterList& /*chapters*/, MapTile& /*tile*/) { return 0; }

  static int buildPolygonFromChapter(vector<PolygonFeature<int>>& out,
                                     const PolygonFeatureChapter& chapter,
                                     const LabelChapter* labels,
                                     const LocalizationDataChapter* languages,
                                     const VertexPoolChapter& pool,
                                     const PointCharacteristicsChapter* points,
                                     MemoryPool* memory = nullptr);
  static int buildPOIFromChapter(vector<PointFeature<int>>& out, const PointFeatureChapter& chapter,
                                 const LabelChapter* labels,
                                 const LocalizationDataChapter* languages,
                                 const VertexPoolChapter& pool, MemoryPool* memory = nullptr);

  // The incremental style rule: a record without a delta shares the running
  // map; one with a delta gets a new map (running map, then the set pairs
  // written over it, then the removed keys taken out), which becomes the
  // running map. A new map is made in `pool` when one is given. Inline, so
  // that the common record without a delta makes no call.
  static void getStyleFromIncrementalStyle(SmartPointer<StyleMap>& style,
                                           SmartPointer<StyleMap>& running,
                                           const vector<pair<int, int>>& style_set,
                                           const vector<int>& style_remove,
                                           MemoryPool* pool = nullptr) {
    if (style_set.size() == 0 && style_remove.size() == 0) {
      style = running;
      return;
    }
    applyStyleDelta(style, running, style_set.const_pointer(), style_set.size(),
                    style_remove.const_pointer(), style_remove.size(), pool);
  }
  // The same for a chapter record's delta, whose pairs and keys are in its
  // chapter's `lists`.
  static void getStyleFromIncrementalStyle(SmartPointer<StyleMap>& style,
                                           SmartPointer<StyleMap>& running,
                                           const StyleDeltaLists& lists, const StyleDelta& delta,
                                           MemoryPool* pool = nullptr) {
    if (delta.m_set_size == 0 && delta.m_remove_size == 0) {
      style = running;
      return;
    }
    applyStyleDelta(style, running, lists.sets(delta), delta.m_set_size, lists.removes(delta),
                    delta.m_remove_size, pool);
  }

 private:
  // getStyleFromIncrementalStyle for a record with a delta.
  static void applyStyleDelta(SmartPointer<StyleMap>& style, SmartPointer<StyleMap>& running,
                              const pair<int, int>* style_set, std::uint32_t set_size,
                              const int* style_remove, std::uint32_t remove_size, MemoryPool* pool);
};

}  // namespace telvoran
