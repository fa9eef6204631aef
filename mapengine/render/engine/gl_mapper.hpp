#pragma once
// The engine object behind the vx_mapengine_* handle. It owns the engine core
// record (caches, viewport lists, disk stores), the render context with the
// camera, the grid request lists, the two tile request arrays, the two task
// managers with their worker threads, a copy of the setup block and the
// host's callback slots; and it draws the frame.
//
// Threads: the GL thread makes every call (creation, surface, frames,
// destruction) with the host's GL context current. The expansion and loader
// workers run the task managers' tasks; their results are applied only
// inside a frame on the GL thread.
//
// The frame (drawFrame) runs these steps in order: timing; the host's
// processevent; stage 0; the camera's per-frame recalculation and its
// untilted copy; the reference grid check; change detection; the camera's
// matrices into GL and stage 1; the map frame (viewport lists, reference
// set, results applied - at most 8 expansion and 20 loader results -,
// scheduling, the zoom limit and indoor announcement, stage 11, worker
// wake-ups, then - unless an unchanged picture is kept - the clear, grid
// backgrounds, the draw passes with stages 3 and 4 and the flat-camera host
// pass); stage 5; the GL thread's tile requests; the all-drawn check with
// stage 999.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/render/buildings_description.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/tg_render_context.hpp"

struct VmapEngine;
class TgAsyncTaskManager;
class VxEngineLabels;

// Draw passes of a frame, as bits of GLMapper::LastFramePasses.
enum GLMapperPass : uint32_t {
  kPassSatelliteTiles = 1u << 0,
  kPassGroundColour = 1u << 1,
  kPassPolygons = 1u << 2,
  kPassBackgroundLines = 1u << 3,
  kPassFrontLines = 1u << 4,
  kPassOverlapLines = 1u << 5,
  kPassAfterZLines = 1u << 6,
  kPassTraffic = 1u << 7,
  kPassRoadArrows = 1u << 8,
  kPassSubwayPolygons = 1u << 9,
  kPassSky = 1u << 10,
  kPassIndoorFloors = 1u << 11,
  kPassBuildingDepth = 1u << 12,
  kPassBuildingColour = 1u << 13,
  kPassLabels = 1u << 14,
  kPassOrtho = 1u << 15,
  kPassGridBackground = 1u << 16,
};

// What the label module does for the engine object; each hook is skipped
// while unset. `context` is handed back to every hook.
struct GLMapperLabelHooks {
  void* context = nullptr;
  // Empties the label items and the text texture cache.
  void (*clearLabels)(void* context) = nullptr;
  void (*clearSubwayLabels)(void* context) = nullptr;
  // A glyph cell bitmap for one code unit (copied by the hook).
  void (*putGlyph)(void* context, uint16_t code, const uint8_t* bitmap) = nullptr;
  // Loader worker: the glyph requests and the bitmap of one label job.
  void (*fillChars)(void* context, void* labelJob) = nullptr;
  // POI hit test at a window point: 1 and the record filled on a hit.
  int (*selectPoi)(void* context, int x, int y, int radius, vx_mappoi_struct* record) = nullptr;
  // Label items placed (the all-drawn check needs at least one).
  int (*labelItemCount)(void* context) = nullptr;
  // The feature-spot icon switch changed.
  void (*featureSpotChanged)(void* context, int show) = nullptr;
};

// Whether a GL_RENDERER string names one of Mesa's rasterisers that run on
// the CPU (llvmpipe, softpipe, swrast); false for null.
bool GLRendererRunsOnCpu(const char* renderer);

class GLMapper {
 public:
  // While the camera moves, the labels are laid out again after this many
  // frames of motion (see LabelsMayRefresh).
  static constexpr int kMovingLayoutFrames = 8;
  explicit GLMapper(const vx_mapenv_struct* env);
  virtual ~GLMapper();
  GLMapper(const GLMapper&) = delete;
  GLMapper& operator=(const GLMapper&) = delete;

  void SurfaceCreate();
  void SurfaceInitMap(int width, int height);
  void ChangeMapEnv(const vx_mapenv_struct* env);
  // One frame. With `keepUnchanged` the frame leaves the surface's picture
  // as it is when nothing the frame would draw changed since the last frame
  // drawn: the same camera and surface size, no change made through the
  // engine's interface, the same ready grids in every viewport list, no
  // worker result applied, no road lines or labels laid out again, no label
  // fading in or waiting for text, no indoor map or traffic layer. Its bookkeeping (results, scheduling,
  // tile requests, the all-drawn check) runs as in any frame; stages 3, 4
  // and 5 are left out. False when the picture was kept.
  bool drawFrame(bool keepUnchanged = false);
  // A change through the engine's interface (parameters, camera, style,
  // data, callbacks): the next frame draws.
  void NoteOutsideChange() { m_outsideChanges.fetch_add(1, std::memory_order_relaxed); }
  bool CanStopRenderMap() const;
  void SetGLEngineParameter(int id, const vx_parameter_struct& values);
  // Frames per second of the frame ratio; 0 or less means no cap (60).
  void SetFrameRate(int fps);
  // See vx_mapengine_set_context_programs and vx_mapengine_finish_programs.
  void SetContextPrograms(bool made) { m_contextPrograms = made; }
  bool FinishPrograms();

  vx_mapengine_callbacks callbacks;

  VmapEngine* GetEngine() { return m_engine; }
  TgRenderContext* GetRenderContext() { return m_context.get(); }
  TgAsyncTaskManager* GetExpansionManager() { return m_expansion.get(); }
  TgAsyncTaskManager* GetLoaderManager() { return m_loader.get(); }
  const vx_mapenv_struct& GetEnv() const { return m_env; }
  double GetFrameInterval() const { return m_frameInterval; }
  int GetTileRequestCapacity() const { return m_requestCapacity; }
  bool IsSurfaceCreated() const { return m_surfaceCreated != 0; }
  bool IsSurfaceResourcePrepared() const { return m_surfaceResources != 0; }
  // The passes the last frame drew.
  uint32_t LastFramePasses() const { return m_passes; }
  // Whether frames hand GL the ground of the picture before drawing the
  // roads on it (set by SurfaceCreate from the context's renderer).
  bool FlushesAfterGround() const { return m_flushAfterGround; }

  // Host data hand-over (vx_mapengine_putmapdata); 1 when used.
  int PutMapData(int kind, const uint8_t* record, size_t length);
  // Restyle: background colours again, labels refreshed and cleared, the
  // raster texture, ready vector grid, satellite and road map caches emptied.
  void ChangeStyleMode();
  // A built-in texture into its slot; false leaves the slot unchanged.
  bool SetInternalTexture(const uint8_t* bytes, size_t length, int id);
  void SetSearchedSubwayIds(const int64_t* ids, int count);
  void SetShowFeatureSpotIcon(bool show);
  void SetLabelFreeRects(const float* xywh, int count);
  // Whether the marks changed.
  bool SetLabelFreeMarks(const float* xywh, int count);
  bool IsShowFeatureSpotIcon() const { return m_showFeatureSpot; }
  // Clears the subway selection (and the subway labels when lines were
  // selected on the plain map).
  void ClearSubwaySelection();

  // The loader worker's hooks into the engine object.
  void AddToGridDesAync(const char* name, int kind, int state);
  void AddToIndoorBuildingDesAync(const char* building, int floor, int version, int state);
  void LoadMapDataInAync();
  void FillRequiredCharsAsync(void* labelJob);
  void AddToUpdateGridAync(const char* name, int kind, int state);
  void UpdateMapDataInAync();
  // Grids waiting in the request and update lists (loader worker; tests).
  const GridsDescription& RequestList(int kind) const { return m_requests[RequestSlot(kind)]; }
  const GridsDescription& UpdateList(int kind) const { return m_updates[RequestSlot(kind)]; }
  const BuildingsDescription& IndoorRequestList() const { return m_indoorRequests; }

  GLMapperLabelHooks labelHooks;

  // One label refresh of the frame's ready grids (GL thread, after a frame
  // drew them): the arrow manager reset, the host's road tips cleared, the
  // labels laid out with `mode` (the layout flags), the road arrows
  // prepared again and, when the map mode asks for them, the road tips sent.
  void RefreshLabels(int mode);

  // The all-drawn stage is armed for the whole process (parameter 2800).
  static void ArmAllDrawnCheck(bool armed);
  // Clear and ground colour from the map sheet (grey without one); GL thread.
  void ApplyBackgroundColour();

 private:
  static int RequestSlot(int kind);  // kinds 0, 1, 8, 7 -> 0..3; other kinds 0
  int PutVersionList(const uint8_t* record, size_t length);
  void ClearLabels();
  void drawMapFrame();
  // Clears the colour (to the clear colour), the depth and the stencil.
  void ClearSurface();
  void PaintGridBackground(const GridsDescription* list);
  // The kind (7 standard map, else 0 road map) whose ready grids' ground
  // colour will cover the whole flat view in this frame, or -1: the grid
  // background tile and the other kind's ground under it would be painted
  // over entirely.
  int GroundCoveringView(bool satellite) const;
  // The ground rectangle (GL units) outside of which the buildings of a flat
  // view cannot reach the window; false in tilted views.
  bool FlatViewCullRect(float rect[4]) const;
  void DrawSky();
  void DrawBuildings(bool buildings);
  void PrepareUntexturedStates();
  // The same for the road bands' textured states.
  void PrepareBandStates();
  void PrepareFirstFrameStates();
  void DrawNothingInColourStates(const float* nothing);
  // Waits, until `deadline` at the latest, for the workers to finish what
  // they were given (the loader's look-ups and the expansions they queued),
  // expanding queued grids itself beside the expansion worker meanwhile.
  void AwaitWorkers(std::chrono::steady_clock::time_point deadline);
  // Finished work of the workers applied (GL uploads with the shared
  // buffers bound); the number of results applied.
  int ApplyWorkerResults();
  // The vector grids of the view (buildings too when shown) marked ready,
  // pending or present in memory; those to expand or look for queued. The
  // number of expansions queued.
  int ScheduleViewportGrids(bool buildings);
  void DrawLabels(bool indoor);
  void PaintIndoorBackground(const float colour[4]);
  void DrawOrtho();
  void LoadCameraMatrices(const MapState& camera);
  void LoadMapDataFromGLThread();
  bool LabelsMayRefresh();
  // Whether this is the first frame of a camera that has stopped at a zoom
  // whose road names the labels laid out before do not draw (spaced for a
  // zoom too far off): they are laid out again at once.
  bool NamesStaleAtStop() const;
  // What this frame would draw, as one value: the camera, the surface, the
  // interface changes and every viewport list's grids with their states.
  uint64_t PictureKey() const;
  // Whether this frame, with `applied` worker results applied, draws the
  // picture the surface already shows; never while `moving` (indoor maps
  // and traffic, whose drawing changes by itself).
  bool PictureUnchanged(int applied, bool moving, uint64_t key) const;

  VmapEngine* m_engine = nullptr;
  std::unique_ptr<TgRenderContext> m_context;
  // The label maker and labels manager, made with the surface resources.
  std::unique_ptr<VxEngineLabels> m_labels;
  uint8_t m_surfaceResources = 0;
  uint8_t m_surfaceCreated = 0;
  uint8_t m_subwayLabelsChanged = 0;
  uint8_t m_featureSpotChanged = 0;
  int32_t m_firstFrame = 0;
  // The drawing states without texture have been drawn with once on this
  // surface (PrepareUntexturedStates).
  bool m_untexturedPrepared = false;
  // The white texture the states without texture draw through until their
  // programs are made (PrepareFirstFrameStates); 0 when there is none.
  uint32_t m_whiteTexture = 0;
  // This frame is the one that made them (and draws through it).
  bool m_firstPictureFrame = false;
  // The context has every program of the drawing states (an earlier
  // engine's); the first frame then draws each state as it is.
  bool m_contextPrograms = false;
  // A rasteriser on the CPU fills what it is handed only at a flush: handed
  // the ground (the areas or the imagery) once it is drawn, its threads fill
  // it while this thread goes on with the road passes, instead of waiting
  // for the whole frame. A GPU that bins the frame into tiles would pay a
  // tile store and load for it, so only those rasterisers get it.
  bool m_flushAfterGround = false;
  GridsDescription m_requests[4];  // kinds 0, 1, 8, 7
  BuildingsDescription m_indoorRequests;
  GridsDescription m_updates[4];   // kinds 0, 1, 8, 7
  int m_requestCapacity = 0;
  std::unique_ptr<vx_maptile_struct[]> m_glRequests;      // GL thread only
  std::unique_ptr<vx_maptile_struct[]> m_loaderRequests;  // loader worker only
  std::unique_ptr<TgAsyncTaskManager> m_expansion;
  vx_mapenv_struct m_env = {};
  std::unique_ptr<TgAsyncTaskManager> m_loader;
  double m_frameInterval = 1000000.0 / 60.0;
  double m_lastGLRequestMs = 0;
  bool m_timed = false;      // a frame time was taken
  bool m_requested = false;  // the GL thread asked the host for tiles
  // The ready vector grids of the frame being drawn.
  TgReadyGrids m_ready;
  uint32_t m_passes = 0;
  float m_lastLabelZoom = 0;
  // Frames the camera moved in since the last label layout.
  int m_movedSinceLayout = 0;
  bool m_showFeatureSpot = true;
  double m_lastLoaderRequestMs = 0;
  bool m_loaderRequested = false;
  // The render context's still-frame counter as the loader worker reads it.
  std::atomic<int32_t> m_stationary{0};
  // Keeping the picture of unchanged frames: asked for this frame, done in
  // it, and the key of the picture the surface shows (when one is known).
  bool m_keepAllowed = false;
  bool m_kept = false;
  bool m_pictureKnown = false;
  uint64_t m_pictureKey = 0;
  std::atomic<uint64_t> m_outsideChanges{0};
};
