#pragma once
// A style layer of a grid: the features of one style item (a line or an
// area style at the grid's level), held in GL drawables. The layer picks the
// drawable for each road from its stroke types, tessellates areas (with
// holes, odd winding) into flat triangles or extruded buildings, turns style
// widths into GL widths, sizes and uploads its drawables into the grid's
// shared buffer blocks and draws them in the frame's passes.
//
// Filled and processed on the expansion worker; after the grid is handed to
// the GL thread only that thread touches it. The layer owns its drawables.
// Style records are the grid's sheet's (the grid keeps the sheet alive).

#include <cstdint>
#include <memory>
#include <vector>

#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/render/geometry/tg_mesh_records.hpp"
#include "mapengine/render/geometry/tv_tessellator.hpp"
#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

class GlfloatPointList;
class TgGrid;
class TgRenderContext;
class VmapStyleItem;
class VmapStyleRecord;
struct VmapEngine;

// An area made ready to go into a layer: its tessellation and its rings'
// point counts, and the edges that get no wall. Made without a layer (on any
// thread), added to its layer later.
struct TgRegionShape {
  bool tessellated = false;
  TvTessResult tessellation;
  std::vector<int> rings;
  std::vector<int> skipEdges;
  // The extruded building of the area, made beside its tessellation with
  // indices from vertex 0, for `extrudedHeight` (GL units); set when
  // `extruded`. Adding it to a drawable only shifts its indices.
  bool extruded = false;
  float extrudedHeight = 0;
  TgBuilding building;
};

enum TgLayerKind : int32_t {
  kLayerLines = 1,
  kLayerAreas = 2,
};

class TgLayer {
 public:
  TgLayer(TgGrid* grid, const VmapStyleRecord* record, const VmapStyleItem* item, int kind, int minLevel);
  ~TgLayer();
  TgLayer(const TgLayer&) = delete;
  TgLayer& operator=(const TgLayer&) = delete;

  // A drawable of `geo` that takes `count` more points: in groups 0 and 1
  // the first of that type with room (and, for record 20015 with a key, the
  // same key); otherwise a new one. Group 2 always gets a new one.
  TgGLDrawableItems* mallocTgGLDrawableItem(TgGeoType geo, int count, int group, uint64_t key);

  // One road (a polyline per part of `points`, or of the grid's shared list
  // when `points` is null). Labels of the name and shield are made by the
  // label maker, which is not part of the layer yet: they are accepted and
  // not kept. `levelFraction` is -1 for overlap pieces. The list is emptied.
  void AddRoadLine(VmapEngine* engine, int arrow, const char* name, const char* shieldText, int shieldKey,
                   float levelFraction, uint64_t roadId, bool indoor, GlfloatPointList* points);
  // One area (its parts are the outer ring and holes). A height above 0
  // makes an extruded building in an area layer; `skipEdges` are edges (by
  // their start point) that get no wall. The list is emptied. false when the
  // area added nothing (tessellation failed, no room, no points).
  bool AddRegion(VmapEngine* engine, float height, const std::vector<int>& skipEdges, const char* indoorBuildingId,
                 bool indoor, GlfloatPointList* points);
  // The area of `points` tessellated by `tess` into `shape` (its skipped
  // edges kept); the list stays as it is. A tessellator serves one area
  // after another (making one costs more than a small area's tessellation).
  static void ShapeRegion(const GlfloatPointList& points, TvTessellator& tess, TgRegionShape* shape);
  // The height in GL units of an area of height `height` (metres) in a grid
  // with parameters `p`; 0 or less for a flat area.
  static float ExtrusionHeight(const TgMapParameter& p, float height, bool indoor);
  // A tessellated area of an area layer with a height above 0 made into its
  // building record (any thread), so that AddRegionShape only appends it.
  static void ExtrudeRegion(const TgMapParameter& p, float height, TgRegionShape* shape);
  // AddRegion of an area shaped before (the same drawable contents).
  bool AddRegionShape(float height, const char* indoorBuildingId, bool indoor, const TgRegionShape& shape);

  void ProcessLines(VmapEngine* engine);
  void ProcessLinesPri(VmapEngine* engine, TgGLDrawableItems* drawable, bool indoor);
  void ProcessRegion(VmapEngine* engine, const TgMapParameter* parameters);
  void ProcessIndoor(VmapEngine* engine);

  // Road arrows of the wide and dashed lines (once the minimum level is
  // reached) into the render context's arrow manager.
  void PrepareLineLayerArror(VmapEngine* engine, TgRenderContext* context);
  void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const;
  void GenGLBuffer(VmapEngine* engine, TgRenderContext* context);
  void DeleteGLBuffer(TgRenderContext* context);
  // Lines draw in passes 2 and 4, flat areas in pass 1, extruded ones in
  // pass 8; nothing while the camera's integer zoom is below the minimum.
  void DrawLayer(VmapEngine* engine, TgRenderContext* context, int pass);
  void DrawIndoorLayer(TgRenderContext* context);

  int32_t kind;
  int32_t minLevel;
  uint8_t extruded = 0;
  uint8_t activeOutline = 0;
  const VmapStyleRecord* record;
  const VmapStyleItem* item;
  TgGrid* grid;  // null for an indoor floor layer
  TgMapParameter parameters;  // used without a grid

  const std::vector<std::unique_ptr<TgGLDrawableItems>>& Group(int g) const { return m_groups[g]; }
  // The style item's draw order (0 without an item).
  uint16_t DrawOrder() const;

 private:
  const TgMapParameter& Parameters() const;
  std::vector<std::unique_ptr<TgGLDrawableItems>> m_groups[3];
};

// Sorts layers by their draw order, ascending; equal orders keep their order.
void TgSortLayersByDrawOrder(std::vector<TgLayer*>* layers);
