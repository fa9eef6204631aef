#pragma once
// The render context every drawing routine of a frame receives. It owns the
// live camera, a snapshot of the previous frame's camera (change detection)
// and an untilted working copy; the GL drawing state switcher; the built-in
// texture names; the clear, ground and indoor background colours; the shared
// GL buffer manager (when VBOs are on at surface preparation); the label
// spans per zoom, the map mode values and the selected subway lines; it
// counts the GL bytes that ready grids and raster textures hold, keeps the
// frame's reference set (the "%s-%d" keys, grid name and data kind, of every
// grid the viewport lists name) and frees cached GL resources that the frame
// no longer references.
//
// GL (main) thread only. The engine core's caches are told the context when
// the GL surface is created and call back into it when they release items;
// the context must outlive those caches or be detached from them first
// (vmap_map_setRenderContext with none). Its destruction deletes GL objects
// (buffers, textures), so it runs with the GL context current.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapengine/render/context/tg_data_buffer_manager.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/layer/tg_arrow_road_manager.hpp"
#include "mapengine/render/map_state.hpp"

struct VmapEngine;
struct GridsDescription;
class CLabelMaker;
class MapLabelsManager;
class TgLineBand;

// Built-in texture slots and the ids under which the host hands their images.
enum TgTextureSlot : int {
  kTexWideLine = 0,      // id 3
  kTexRoadArrow = 1,     // id 2
  kTexGridBackground = 2,// id 1
  kTexIcons = 3,         // id 0
  kTexSky = 4,           // id 41
  kTexIndoorIcons = 5,   // id 31
  kTexSpare = 6,         // id 20
  kTexTraffic0 = 7,      // ids 6, 5, 4, 7, 18 in slots 7..11
  kTexDash34 = 12,       // id 8
  kTexDash891112 = 13,   // id 9
  kTexDash5 = 14,        // id 10
  kTexSpareTraffic = 15, // id 21
  kTexSlotCount = 16,
};

// A point of the line clipper (GL units).
struct TgClipPoint {
  float x = 0;
  float y = 0;
};

class TgRenderContext {
 public:
  TgRenderContext();
  ~TgRenderContext();
  TgRenderContext(const TgRenderContext&) = delete;
  TgRenderContext& operator=(const TgRenderContext&) = delete;

  // Keeps the engine core (not owned), sets the camera's creation values and
  // the minimum building zoom (16, 18 on a tablet).
  void Init(VmapEngine* engine);
  VmapEngine* GetEngine() const { return m_engine; }
  // Once per surface: with VBOs on, makes the shared buffer manager and its
  // two GL buffers. (The label maker joins here with the labels.)
  void PrepareSurfaceResource(VmapEngine* engine, const char* fontSignature);

  MapState& GetMapState() { return m_camera; }
  const MapState& GetMapState() const { return m_camera; }
  MapState& GetUntiltedMapState() { return m_untilted; }
  const MapState* GetPreviousMapState() const { return m_previous.get(); }

  TgDrawingState& GetDrawingState() { return m_drawingState; }
  void CommitDrawingState(int32_t state) { m_drawingState.CommitDrawingState(state); }
  void ResetDrawingState() { m_drawingState.ResetDrawingState(); }

  TgDataBufferManager* GetBufferManager() { return m_buffers.get(); }
  // With VBOs on and a manager: binds its buffers as the array and element
  // array buffers, or binds 0 to both.
  void SetBufferDataBindState(bool bind);

  // Vertex and index bytes that ready grids hold in the shared GL buffers,
  // plus the pixel bytes of raster textures.
  int64_t GetGLBytesInUse() const { return m_glBytesInUse; }
  void AddGLBytes(int64_t delta) { m_glBytesInUse += delta; }
  int64_t GetTextureBytes() const { return m_textureBytes; }
  void AddTextureBytes(int64_t delta) { m_textureBytes += delta; }

  // This frame's camera values; counts the frames since the camera last
  // changed and records what changed.
  void SetMapState(int32_t x, int32_t y, float zoom, float tilt, float rotation);
  int32_t GetStationaryCount() const { return m_stationary; }
  // A newly installed grid sets the counter back to 1, so its lines are
  // rebuilt once the camera rests.
  void SetStationaryCount(int32_t count) { m_stationary = count; }
  int32_t GetChangeMask() const { return m_changeMask; }
  int32_t GetZoomChanged() const { return m_zoomChanged; }

  // The reference set of this frame: emptied at the frame start, then filled
  // from the viewport lists of the POI kind and, without satellite imagery,
  // the road map, standard map and building kinds, or with it the satellite
  // and road map kinds.
  void ResetReferenceGridList();
  void SetReferenceGridList(VmapEngine* engine);
  void AddReferenceGridKey(const char* key);
  bool IsReferenceGridKey(const char* key) const;
  size_t ReferenceGridCount() const { return m_reference.size(); }

  // Deletes every ready vector grid whose grid is not referenced this frame;
  // the deletion gives the grid's GL blocks back. Takes the cache's lock.
  void ReleaseNoRequiredGLBufferData(VmapEngine* engine);
  // Frees raster textures whose tiles are not referenced this frame: unless
  // forced only once the cache is full. Called by the raster texture cache
  // with its lock held (the lock is recursive).
  void ReleaseGLBitmapResource(bool force);
  // Empties the ready vector grid cache.
  void ReleaseFullGLBufferData(VmapEngine* engine);

  bool IsTmcLayerEnabled() const;
  uint8_t GetLabelSpanH() const;
  uint8_t GetLabelSpanV() const;
  bool IsRecalLabelsRequired() const;
  bool IsRecallIndoorActivityRequired();

  bool isInSelectedSubwayIds(int64_t id) const;
  bool isInSelectedSubwayIds(const std::vector<int64_t>* ids) const;
  // 0: 1 when the third mode value is 2. 1: 3 for the subway selection on a
  // plain map, 2 once a selected line was drawn. 3: 1 for the third value 4
  // at zoom 17 or more in the sky mode. Other queries 0.
  int isInMapMode(int query) const;

  // Cohen-Sutherland outcode against (min x, min y, max x, max y).
  static int encodePoint(const float rect[4], const TgClipPoint& p);
  // Clips p1-p2 to the rectangle in place; false when nothing lies inside.
  static bool ClipLineByRect(const float rect[4], TgClipPoint* p1, TgClipPoint* p2, int code1, int code2);
  static float getGLX(const TgClipPoint& p1, const TgClipPoint& p2, float y);
  static float getGLY(const TgClipPoint& p1, const TgClipPoint& p2, float x);

  // The background tile under the grid-background grids of `list`, repeated
  // 8 times per grid each way. The caller has committed states 1 and 2.
  void DrawAllGridBK(const GridsDescription* list);
  // The same background tile under one grid, repeated 8 times each way;
  // nothing for a null or empty name. The caller has committed states 1 and 2.
  void DrawGridBK(const char* gridName);

  // Built-in texture names (0 = not loaded).
  uint32_t textures[kTexSlotCount] = {};
  // How the line texture (slot kTexWideLine) reads across a road band; null
  // when it is not loaded or not known. Grids take it into their parameters
  // to build their road bands.
  std::shared_ptr<const TgLineBand> lineBand;
  float clearColor[4] = {0.95f, 0.95f, 0.95f, 1.0f};
  float groundColor[3] = {0.95f, 0.95f, 0.95f};
  float indoorBelowGround[4] = {};
  float indoorAboveGround[4] = {};
  int32_t buildingPhase = 0;
  int32_t minBuildingZoom = 16;
  // The label maker and the labels manager (not owned; set by their owner).
  CLabelMaker* labelMaker = nullptr;
  MapLabelsManager* labelsManager = nullptr;
  float screenScale = 2.0f;
  uint8_t labelRefresh = 1;
  // Boxes of the window that no label may cover (the host's controls over
  // the map): x, y, width, height in window pixels, four floats each.
  std::vector<float> labelFreeRects;
  // Boxes of markers over the map that move with it (a car, a pin): like
  // the boxes above, but a change lays nothing out again; names under them
  // are not drawn and layouts place none there.
  std::vector<float> labelFreeMarks;
  uint8_t arrowPrepare = 0;
  uint8_t referenceChanged = 0;
  uint8_t labelSpanH[21] = {};
  uint8_t labelSpanV[21] = {};
  uint8_t useVBO = 0;         // parameter 1001
  uint8_t satelliteMode = 0;  // parameter 2011
  int32_t mapParameterValue = 1;
  uint8_t lineRelayout = 0;   // parameter 4001
  int32_t mapMode[3] = {0, 0, 0};  // parameter 2013
  std::vector<int64_t> subwayIds;
  uint8_t subwayLineDrawn = 0;
  uint8_t subwaySelection = 0;
  TgArrowRoadManger arrowRoads;  // the road arrows of this frame

  // Quads drawn by DrawAllGridBK (for tests of the block it builds).
  int32_t lastBackgroundColumns = 0, lastBackgroundRows = 0;

 private:
  // One fan over the level-20 block (x, y, width, height) with the grid
  // background texture, 8 repeats per column and per row.
  void DrawBackgroundBlock(int64_t x, int64_t y, int64_t width, int64_t height, int32_t columns, int32_t rows);

  VmapEngine* m_engine = nullptr;
  TgDrawingState m_drawingState;
  std::unique_ptr<TgDataBufferManager> m_buffers;
  std::unique_ptr<MapState> m_previous;
  MapState m_camera;
  MapState m_untilted;
  int64_t m_glBytesInUse = 0;
  int64_t m_textureBytes = 0;
  int32_t m_stationary = 0;
  int32_t m_changeMask = 0;
  int32_t m_zoomChanged = 0;
  std::unordered_set<std::string> m_reference;
};
