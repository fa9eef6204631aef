#pragma once
// A ready vector grid (data kinds 0, 1, 7, 8): what the ready vector grid
// cache holds and the viewport lists point at once the grid is ready. This
// record carries the grid's identity (name, key, data kind, levels), its
// empty flag and the two blocks it holds in the shared GL vertex and index
// buffers; the style layers and drawing grow on top of it.
//
// Built on the expansion worker from a decoded "VMP4" tile: roads become
// line layers (with curves flattened and overlap pieces in their own
// layers), areas and buildings area layers, each layer holding the GL
// drawables of one style item at the grid's style level. Then owned by its
// task result and, from the result's installation on, by the ready vector
// grid cache. GL work (upload into the grid's two blocks of the shared
// buffers, drawing, release) and block accounting run on the GL thread.
//
// The grid keeps the style sheet it was built with alive: its layers hold
// records of that sheet. The grid's point and road labels are made from its
// decoded tile by the labels manager (label/tile_labels.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/base/containers/telvoran_hashmap.hpp"
#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/render/bo_data_block_desc.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

class TgLayer;
struct TgRegionShape;
class TgRenderContext;
struct VmapEngine;
struct VmapGridData;

constexpr int kTgGridKeyField = 50;

class TgGrid;
// A new grid of `kind` built from the raw record (style level from the
// parameters' zoom); returned also when it came out empty.
TgGrid* tg_grid_new(VmapEngine* engine, TgRenderContext* context, const TgMapParameter& parameters, int kind,
                    VmapGridData* raw, bool useSharedBuffers);
// Decodes a raw record of `kind` into its tile when it holds bytes (the
// bytes are then freed); 0 when the record holds its tile, else the error
// codes of TgGrid::SetDataWithMapTile.
int tg_grid_decode_record(int kind, VmapGridData* raw);

class TgGrid : public TvGridObject {
 public:
  explicit TgGrid(bool useSharedBuffers);
  ~TgGrid() override;
  TgGrid(const TgGrid&) = delete;
  TgGrid& operator=(const TgGrid&) = delete;

  // Name (cut to 20 characters), data kind, level (the name's length), the
  // style level, and the key "%s-%s-%d-%d" (reference grid name, name, kind,
  // style level).
  void SetGrid(const char* reference, const char* name, int kind, int styleLevel);

  // Writes the grid's key again, into `buffer`: "%s-%s-%d-%d" of the map
  // parameters' reference grid name, the name, the kind and the style level,
  // cut to size - 1 characters; nothing for a null buffer or size 0.
  void SetGridKeyName(char* buffer, size_t size) const;
  // A vector grid takes its data from a decoded tile (SetDataWithMapTile);
  // this does nothing.
  void SetGridData(const uint8_t* /*stream*/, uint32_t /*length*/) {}
  // The crop flag of point `point` of ring `section` of a building: the
  // third characteristic flag of the first record of `characteristics` for
  // that ring and point, else 0. A crop point starts an edge without a wall.
  static int IsCropPoint(int section, int point,
                         const telvoran::vector<telvoran::SmartPointer<telvoran::PointCharacteristics>>& characteristics);
  // 1 when a station POI (style 10005 or 10006) of this sub-style takes the
  // common station record in map mode 0, 0 when it keeps its own: the kept
  // sub-styles are the even ones from 2 to 40 and 41, 42, 44, 46, 48, 50,
  // 52, 58 and 60; every other value, also outside 2 to 60, changes.
  static int CheckSubwaySationStyleChange(int subStyle);

  const char* GetGridName() const override { return m_name; }
  const char* GetKeyStr() const { return m_key; }
  int GetDataType() const { return m_kind; }
  int GetLevel() const { return m_level; }
  int GetStyleLevel() const { return m_styleLevel; }

  // Set from construction until the grid has content: an empty grid uploads,
  // draws and releases nothing.
  bool IsEmpty() const { return m_empty != 0; }
  void SetEmpty(bool empty) { m_empty = empty ? 1 : 0; }
  bool UsesSharedBuffers() const { return m_useSharedBuffers != 0; }
  // A locked grid's lines are never laid out again for a new zoom.
  bool IsLocked() const { return m_locked != 0; }
  void SetLocked(bool locked) { m_locked = locked ? 1 : 0; }

  // Takes one vertex and one index block of those sizes from the render
  // context's shared buffer manager, freeing the grids this frame does not
  // reference and growing the buffers when they are full, and counts them.
  // 1 with both blocks held (or for an empty grid, or nothing to hold); 0
  // when they do not fit, and the grid then holds no blocks.
  int AllocateGLBlocks(VmapEngine* engine, TgRenderContext* context, uint32_t vertexBytes, uint32_t indexBytes);
  // Takes the two blocks the upload filled and counts their bytes in the
  // context. Nothing for an empty grid.
  void SetGLBlocks(TgRenderContext* context, const BoDataBlockDesc& vertex, const BoDataBlockDesc& index);
  // Gives the vertex block, then the index block back to the context's
  // shared buffer manager (when it has one) and takes their bytes off the
  // context's count; the grid holds no blocks afterwards. Nothing for
  // an empty grid, a grid without blocks or without a context.
  void DeleteGLBuffer(TgRenderContext* context);

  const BoDataBlockDesc& GetVertexBlock() const { return m_vertexBlock; }
  const BoDataBlockDesc& GetIndexBlock() const { return m_indexBlock; }

  // Building. 0 built; -1 a record of 7 bytes or less; -2 no "VMP4" mark;
  // -3 the tile does not decode (the grid stays empty in the three cases).
  // A record that decodes keeps the decoded tile (its bytes are freed), so
  // later expansions of the grid reuse it.
  int SetDataWithMapTile(VmapEngine* engine, TgRenderContext* context, const TgMapParameter& parameters, int kind,
                         VmapGridData* raw);
  // The same from a record's decoded tile, shared with the record (the
  // record may go meanwhile); the map sheet of the engine.
  int SetDataWithSharedTile(VmapEngine* engine, const TgMapParameter& parameters, int kind, const char* rawName,
                            std::shared_ptr<const telvoran::MapTile> tile);
  // The same from a decoded tile (of any tile type) with a given sheet.
  int SetDataWithDecodedTile(VmapEngine* engine, const TgMapParameter& parameters, int kind, const char* name,
                             const telvoran::MapTile& tile, StyleSheetRef sheet);
  void AddRoadwithMapTile(const telvoran::MapTile& tile, VmapEngine* engine);
  void AddRegionwithMapTile(const telvoran::MapTile& tile, VmapEngine* engine, bool buildings);
  // The style record of a feature: its 10007 entry when preferred (or when
  // the record has no item at the level, or a draw order below 2000), else
  // the first entry of its style map that the sheet holds.
  static const VmapStyleRecord* findStyleRecord(const TvVmapV4StyleCache* sheet,
                                                const telvoran::Hashmap<int, int>& styles, bool prefer10007,
                                                int styleLevel);
  // The layer of `record`'s item at the style level in `list` (the main
  // list when null), made when the grid kind and record kind pair up.
  TgLayer* GetV4StyleLayer(VmapEngine* engine, const VmapStyleRecord* record, std::vector<std::unique_ptr<TgLayer>>* list);
  TgLayer* GetV4StyleLayerOverlap(VmapEngine* engine, const VmapStyleRecord* record, int level);
  void ProcessTgLines(VmapEngine* engine);
  // Retakes the map parameters from the render context, processes the lines
  // again at its zoom and, with shared buffers, gives the blocks back and
  // uploads anew (GL thread, shared buffers bound). The features drawn stay
  // those chosen at the zoom the grid was built for.
  void RelayoutLines(VmapEngine* engine, TgRenderContext* context);

  // Upload (GL thread, shared buffers bound).
  void GetGLPrepareBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const;
  // Takes the blocks and fills them from every layer; false when they do not fit.
  bool GenGLBuffer(VmapEngine* engine, TgRenderContext* context);
  // Gives the blocks back and lets every layer forget its upload.
  void ResetGLBuffer(TgRenderContext* context);
  // Writes `bytes` at the grid's running offset in its block of `type`; the
  // absolute buffer offset goes to *offset. false past the block's end.
  bool WriteGLData(TgRenderContext* context, int type, const void* data, uint32_t bytes, uint32_t* offset);

  // Drawing (GL thread).
  void DrawGrid(VmapEngine* engine, TgRenderContext* context, int pass);
  void DrawGridOverlap(VmapEngine* engine, TgRenderContext* context);
  void DrawGridAfterZlevelLines(VmapEngine* engine, TgRenderContext* context);
  void DrawGridSubwayPolygons(VmapEngine* engine, TgRenderContext* context, int pass);
  void PrepareLineArror(VmapEngine* engine, TgRenderContext* context);
  int GetLayerCount() const { return static_cast<int>(m_layers.size()); }
  TgLayer* GetLayerByIndex(int i) const { return m_layers[static_cast<size_t>(i)].get(); }
  const std::vector<std::unique_ptr<TgLayer>>& AboveLevelLayers() const { return m_aboveLevel; }
  const std::vector<std::unique_ptr<TgLayer>>* OverlapLayers(int level) const {
    return level >= 0 && level < 16 ? m_overlap[level].get() : nullptr;
  }
  const std::vector<std::unique_ptr<TgLayer>>& SubwayLayers() const { return m_subway; }
  const std::vector<std::string>& IndoorBuildingIds() const { return m_indoorIds; }

  const TgMapParameter& MapParameters() const { return m_parameters; }
  // The zoom the grid chose its features at (their lowest levels against it).
  float BuildZoom() const { return m_buildZoom; }
  GlfloatPointList& TempPointList() { return m_temp; }
  const tagGRQRECT& Area20() const { return m_area20; }
  // The decoded tile the grid was built from (its labels are made from it)
  // and the sheet that styled it.
  const std::shared_ptr<const telvoran::MapTile>& DecodedTile() const { return m_tile; }
  const StyleSheetRef& Sheet() const { return m_sheet; }
  // The most threads one grid's buildings are shaped on (tessellated before
  // they go into their layers in order), the expanding thread included: a
  // task manager's thread shares them with that manager's idle helpers
  // (TgAsyncTaskManager::RunSideBySide); 1 keeps them on that thread.
  // kDefaultShapeThreads at start; values below 1 count as 1.
  static constexpr int kDefaultShapeThreads = 7;
  static void SetMostShapeThreads(int threads);
  // Tile-local point to level-20 pixels; false when the tile's coordinate
  // width does not fit its level.
  static bool TileToP20(const tagGRQRECT& area, int level, int coordBits, int64_t x, int64_t y, int64_t* x20,
                        int64_t* y20);

 private:
  void AddSectionPoints(const void* section, int first, int last, int coordBits, bool move);
  void AddGLPoint(int64_t x20, int64_t y20, bool move);
  // Section `section` of an area feature as GL points into `list` (emptied
  // first, repeated points left out); for a building, the points that start
  // an edge without a wall go to `crops`. Reads only the grid's set-up.
  void AreaSectionPoints(const void* area, uint32_t section, bool building, GlfloatPointList& list,
                         std::vector<int>* crops) const;
  // Shapes (points and tessellation) of every section of the building
  // features, indexed by feature and section, made side by side on the
  // expanding task manager's helpers for a grid with many buildings; left
  // empty when one thread does as well or no manager runs this thread.
  void ShapeBuildings(const void* features, std::vector<std::vector<TgRegionShape>>* shapes) const;
  // Frees the shapes once added, side by side on the same helpers, in runs
  // of consecutive features as they were made.
  static void ReleaseShapes(std::vector<std::vector<TgRegionShape>>* shapes);
  void BuildOverlapPieces(const void* road, int section, const VmapStyleRecord* record, VmapEngine* engine);

  TgMapParameter m_parameters;
  StyleSheetRef m_sheet;
  std::shared_ptr<const telvoran::MapTile> m_tile;
  GlfloatPointList m_temp;
  std::vector<std::unique_ptr<TgLayer>> m_layers;
  std::vector<std::unique_ptr<TgLayer>> m_aboveLevel;
  std::unique_ptr<std::vector<std::unique_ptr<TgLayer>>> m_overlap[16];
  std::vector<std::unique_ptr<TgLayer>> m_subway;
  std::vector<std::string> m_indoorIds;
  tagGRQRECT m_area20;
  uint32_t m_vertexCursor = 0, m_indexCursor = 0;
  float m_lastX = 0, m_lastY = 0;
  bool m_hasLast = false;

 private:
  uint8_t m_empty = 1;  // first: read before anything else
  uint8_t m_useSharedBuffers = 0;
  uint8_t m_locked = 0;
  float m_buildZoom = 0;
  char m_name[kGridNameField] = {};
  char m_key[kTgGridKeyField] = {};
  int32_t m_kind = 0;
  int32_t m_level = 0;
  int32_t m_styleLevel = 0;
  BoDataBlockDesc m_vertexBlock;
  BoDataBlockDesc m_indexBlock;
};
