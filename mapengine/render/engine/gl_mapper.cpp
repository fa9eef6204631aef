#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/label/vx_engine_labels.hpp"

#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/base/base_log.hpp"
#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/core/vmap_schedule.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"
#include "mapengine/render/indoor/tg_indoor_building.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/indoor/tg_indoor_tasks.hpp"
#include "platform/dispatch/cores.hpp"

namespace {

// Centre and zoom of a new surface.
constexpr int32_t kStartX = 221072480;
constexpr int32_t kStartY = 101633521;
constexpr float kStartZoom = 16.0f;

// Results applied per frame.
constexpr int kExpansionResultsPerFrame = 8;
constexpr int kExpansionHelpers = 6;
constexpr int kLoaderResultsPerFrame = 20;
constexpr int kLoaderResultsPerFrameFast = 100;

// The first frame that draws waits this long at most for the grids it asked
// for (counted from the request).
constexpr std::chrono::milliseconds kFirstGridsWait{30};

// GL-thread tile requests are spaced this far apart while the camera moves.
constexpr double kRequestSpacingMs = 200.0;

// Label spacing per integer zoom 0..20, in style pixels.
constexpr uint8_t kLabelSpacing[21] = {5, 7, 7, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 0};

std::atomic<bool> g_allDrawnArmed{true};

// Copies a NUL-terminated field into a fixed array, always terminated.
template <size_t N>
void CopyField(char (&out)[N], const char* in) {
  std::memset(out, 0, N);
  if (in == nullptr) return;
  size_t n = 0;
  while (n + 1 < N && in[n] != '\0') ++n;
  std::memcpy(out, in, n);
}

void BindBuffersHook(TgRenderContext* context, int state) {
  if (context != nullptr) context->SetBufferDataBindState(state != 0);
}

}  // namespace

void GLMapper::ArmAllDrawnCheck(bool armed) { g_allDrawnArmed.store(armed); }

GLMapper::GLMapper(const vx_mapenv_struct* env) {
  Vexabase_ResetLogReporter();
  if (env != nullptr) {
    CopyField(m_env.dataRoot, env->dataRoot);
    CopyField(m_env.fontSignature, env->fontSignature);
  }
  callbacks = {};
  m_firstFrame = 0;
  m_context = std::make_unique<TgRenderContext>();
  m_engine = vmap_map_create(m_env.dataRoot);
  m_context->Init(m_engine);
  MapState& camera = m_context->GetMapState();
  camera.tilt = 0;
  camera.rotation = 0;
  camera.zoom = kStartZoom;
  m_context->useVBO = 1;
  m_context->satelliteMode = 0;
  m_requestCapacity = CTvVexaTilesMgr::GetMaxSortedArrayUsingSize();
  m_glRequests = std::make_unique<vx_maptile_struct[]>(static_cast<size_t>(m_requestCapacity));
  m_loaderRequests = std::make_unique<vx_maptile_struct[]>(static_cast<size_t>(m_requestCapacity));
  AsyncTaskListSetBufferBindHook(&BindBuffersHook);
  SetFrameRate(60);
}

GLMapper::~GLMapper() {
  Vexabase_ResetLogReporter();
  if (m_expansion != nullptr) m_expansion->ExitTaskThread();
  if (m_loader != nullptr) m_loader->ExitTaskThread();
  // Queued work goes before the core it points into.
  if (m_expansion != nullptr) m_expansion->GetTaskList()->Reset();
  if (m_loader != nullptr) m_loader->GetTaskList()->Reset();
  m_labels.reset();
  if (m_whiteTexture != 0) glDeleteTextures(1, &m_whiteTexture);
  vmap_map_destory(m_engine);
  m_engine = nullptr;
  m_context.reset();
  m_expansion.reset();
  m_loader.reset();
}

void GLMapper::SetFrameRate(int fps) {
  // No cap (0 or less) keeps the ratio at 60 frames a second, so it stays finite.
  const int f = fps <= 0 ? 60 : std::min(fps, 60);
  m_frameInterval = 1000000.0 / f;
}

bool GLRendererRunsOnCpu(const char* renderer) {
  if (renderer == nullptr) return false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (std::strstr(renderer, name) != nullptr) return true;
  return false;
}

void GLMapper::SurfaceCreate() {
  m_flushAfterGround = GLRendererRunsOnCpu(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  MapState& camera = m_context->GetMapState();
  camera.SetCenterWithP20(kStartX, kStartY, kStartZoom);
  m_context->screenScale = scaleFactor();
  if (m_expansion == nullptr) {
    m_expansion = std::make_unique<TgAsyncTaskManager>(m_engine);
    // Vector grids expand on helpers beside the expansion worker, one core
    // kept for the GL thread and one for the loader: a first view of many
    // grids is built in a fraction of the time. The frame only wakes them.
    // Counted over the cores the process may use: on two, helpers would only
    // take turns with the GL thread.
    const int cores = platform::dispatch::usable_cores();
    m_expansion->SetHelperThreads(std::min(kExpansionHelpers, std::max(0, cores - 2)));
  }
  if (m_loader == nullptr) {
    m_loader = std::make_unique<TgAsyncTaskManager>(m_engine);
    m_loader->m_userData = this;
    TgLoaderHooks& hooks = m_loader->m_hooks;
    hooks.addToGridList = [](const char* name, int kind, int state, void* user) {
      static_cast<GLMapper*>(user)->AddToGridDesAync(name, kind, state);
    };
    hooks.addToIndoorList = [](const char* building, int floor, int version, int state, void* user) {
      static_cast<GLMapper*>(user)->AddToIndoorBuildingDesAync(building, floor, version, state);
    };
    hooks.loadMapData = [](void* user, TgAsyncTaskManager*) { static_cast<GLMapper*>(user)->LoadMapDataInAync(); };
    hooks.fillChars = [](void* user, void* job) { static_cast<GLMapper*>(user)->FillRequiredCharsAsync(job); };
    hooks.addToUpdateList = [](const char* name, int kind, int state, void* user) {
      static_cast<GLMapper*>(user)->AddToUpdateGridAync(name, kind, state);
    };
    hooks.updateMapData = [](void* user) { static_cast<GLMapper*>(user)->UpdateMapDataInAync(); };
  }
  vmap_map_setRenderContext(m_engine, m_context.get());
  m_engine->showTraffic = 0;
  m_expansion->CreateTaskThread();
  m_loader->CreateTaskThread();
  m_context->useVBO = 1;
  m_context->satelliteMode = 0;
  if (callbacks.mapcreate.fn != nullptr) callbacks.mapcreate.fn(callbacks.mapcreate.context);
  ApplyBackgroundColour();
  m_surfaceCreated = 1;
}

void GLMapper::ApplyBackgroundColour() {
  // The map sheet's ground (30001/1 at level 3); light grey without one.
  float rgba[4] = {0.95f, 0.95f, 0.95f, 1.0f};
  const StyleSheetRef sheet = vmap_style_get(m_engine, kStyleSheetMap);
  if (sheet != nullptr) {
    if (const auto* ground = dynamic_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30001, 1, 3))) {
      VmapStyleColorToRGBA(ground->fillColor, rgba);
    }
  }
  for (int i = 0; i < 3; ++i) m_context->clearColor[i] = m_context->groundColor[i] = rgba[i];
  m_context->clearColor[3] = 1.0f;
  glClearColor(rgba[0], rgba[1], rgba[2], 1.0f);
  // The indoor sheet's backgrounds: 30001/99 at or above ground, 30001/98
  // below, at level 19; the ground colour without them.
  const StyleSheetRef indoor = vmap_style_get(m_engine, kStyleSheetIndoor);
  for (int i = 0; i < 4; ++i) m_context->indoorAboveGround[i] = m_context->indoorBelowGround[i] = rgba[i];
  if (indoor != nullptr) {
    if (const auto* above = dynamic_cast<const VmapRegionStyleItem*>(indoor->GetStyleItem(30001, 99, 19))) {
      VmapStyleColorToRGBA(above->fillColor, m_context->indoorAboveGround);
    }
    if (const auto* below = dynamic_cast<const VmapRegionStyleItem*>(indoor->GetStyleItem(30001, 98, 19))) {
      VmapStyleColorToRGBA(below->fillColor, m_context->indoorBelowGround);
    }
  }
}

void GLMapper::SurfaceInitMap(int width, int height) {
  MapState& camera = m_context->GetMapState();
  camera.SetViewPort(0, 0, width, height);
  glScissor(0, 0, width, height);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, width, height);
  camera.SetCenterWithP20(camera.centerX, camera.centerY, camera.zoom);
  camera.ReCalGLCenter();
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  if (m_surfaceResources == 0) {
    m_context->PrepareSurfaceResource(m_engine, m_env.fontSignature);
    if (m_labels == nullptr) m_labels = std::make_unique<VxEngineLabels>(this);
    if (m_engine->bmpTextureCache != nullptr) m_engine->bmpTextureCache->PrepareTextures();
    m_surfaceResources = 1;
  }
  if (callbacks.initmapview.fn != nullptr) callbacks.initmapview.fn(callbacks.initmapview.context, width, height);
  const float scale = styleScaleFactor();
  for (int z = 0; z < 21; ++z) {
    const auto v = static_cast<uint8_t>(std::min(255.0f, kLabelSpacing[z] * scale));
    m_context->labelSpanH[z] = v;
    m_context->labelSpanV[z] = v;
  }
}

void GLMapper::ChangeMapEnv(const vx_mapenv_struct* env) {
  if (env == nullptr) return;
  // The font signature stays the one the labels were prepared with.
  CopyField(m_env.dataRoot, env->dataRoot);
  if (m_expansion != nullptr) m_expansion->ExitTaskThread();
  vmap_basedb_destory(m_engine);
  vmap_basedb_create(m_engine, m_env.dataRoot);
  if (m_expansion != nullptr) m_expansion->CreateTaskThread();
}

void GLMapper::SetGLEngineParameter(int id, const vx_parameter_struct& v) {
  VmapEngine* e = m_engine;
  auto on = [](int32_t value) -> uint8_t { return value != 0 ? 1 : 0; };
  switch (id) {
    case 1001: m_context->useVBO = on(v.value1); break;
    case 1021: e->showBuildings = on(v.value1); break;
    case 1022: e->show3DModels = on(v.value1); break;
    case 1023: e->showRoadArrows = on(v.value1); break;
    case 1024:
      e->showLabels = on(v.value1);
      if (v.value1 != 0) {
        m_context->labelRefresh = 1;
      } else if (labelHooks.clearLabels != nullptr) {
        labelHooks.clearLabels(labelHooks.context);
      }
      break;
    case 1025: e->drawMap = on(v.value1); break;
    case 1026: e->showIndoor = on(v.value1); break;
    case 1900:
      if (v.value3 != 0) {
        e->labelRefreshCount = e->labelRefreshLimit;
      } else {
        e->fastResults = on(v.value1);
        if (v.value2 != 0) e->labelRefreshLimit = v.value2;
        if (v.value1 != 0) e->labelRefreshCount = e->labelRefreshLimit;
      }
      break;
    case 2010: e->showTraffic = on(v.value1); break;
    case 2011:
      if (v.value2 == 1) ChangeStyleMode();
      m_context->satelliteMode = on(v.value1);
      break;
    case 2013: {
      int32_t* mode = m_context->mapMode;
      if (mode[0] == v.value1 && mode[1] == v.value2 && mode[2] == v.value3) break;
      if ((mode[2] == 2) != (v.value3 == 2)) {
        ClearLabels();
        if (e->tgGridCache != nullptr) e->tgGridCache->RemoveByGridType(8);
      }
      const bool keep = (v.value1 == 0 || v.value1 == 2) && v.value2 == 0 && v.value3 == 0;
      if (!keep) {
        m_context->subwayIds.clear();
        m_context->subwaySelection = 0;
        m_context->subwayLineDrawn = 0;
      }
      if (v.value1 == 2) {
        if (labelHooks.clearSubwayLabels != nullptr) labelHooks.clearSubwayLabels(labelHooks.context);
        m_subwayLabelsChanged = 1;
      }
      mode[0] = v.value1;
      mode[1] = v.value2;
      mode[2] = v.value3;
      break;
    }
    case 2014: ClearSubwaySelection(); break;
    case 2051: {
      m_context->GetMapState().distanceScale = static_cast<float>(v.value1) / 100.0f;
      e->labelScale = static_cast<float>(v.value2) / 100.0f;
      for (int z = 0; z < 21; ++z) {
        const float span = kLabelSpacing[z] * e->labelScale;
        const auto b = static_cast<uint8_t>(std::clamp(span, 0.0f, 255.0f));
        m_context->labelSpanH[z] = b;
        m_context->labelSpanV[z] = b;
      }
      m_context->screenScale = static_cast<float>(v.value3) / 100.0f;
      break;
    }
    case 2201: e->customTrafficColours = v.value1; break;
    case 2202: {
      const int32_t argb[4] = {v.value1, v.value2, v.value3, v.value4};
      for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<uint32_t>(argb[i]);
        e->trafficColours[i][0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
        e->trafficColours[i][1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
        e->trafficColours[i][2] = static_cast<float>(c & 0xFF) / 255.0f;
        e->trafficColours[i][3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
      }
      break;
    }
    case 2301: SetFrameRate(v.value1); break;
    case 2401:
      ChangeStyleMode();
      e->nightMode = on(v.value1);
      break;
    case 2501:
      if (m_expansion != nullptr && m_loader != nullptr) {
        if (v.value1 != 0) {
          m_expansion->CreateTaskThread();
          m_loader->CreateTaskThread();
        } else {
          m_expansion->ExitTaskThread();
          m_loader->ExitTaskThread();
        }
      }
      if (v.value2 != 0) ChangeStyleMode();
      break;
    case 2601:
      if (v.value1 != 0) {
        vmap_basedb_create(e, nullptr);
      } else {
        vmap_basedb_destory(e);
      }
      break;
    case 2800: ArmAllDrawnCheck(v.value1 != 0); break;
    case 4001: m_context->lineRelayout = on(v.value1); break;
    case 5001:
      Vexabase_LockMutex(e->diskMutex);
      if (e->tileStatus != nullptr) vmap_tilestatus_setCheckExpiry(e->tileStatus, false);
      Vexabase_UnlockMutex(e->diskMutex);
      break;
    case 8001:
      for (GridDataMemoryCache* c : {e->roadMapCache, e->buildingCache, e->standardMapCache, e->poiCache,
                                     e->satelliteCache, static_cast<GridDataMemoryCache*>(e->trafficCache)}) {
        if (c != nullptr) c->Reset();
      }
      if (e->tgGridCache != nullptr) e->tgGridCache->Reset();
      if (e->tgTmcGridCache != nullptr) e->tgTmcGridCache->Reset();
      if (e->bmpTextureCache != nullptr) e->bmpTextureCache->Reset();
      break;
    default: break;  // 2012 and unknown ids do nothing
  }
}

void GLMapper::LoadCameraMatrices(const MapState& camera) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(camera.projectionMatrix);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(camera.viewMatrix);
}

bool GLMapper::drawFrame(bool keepUnchanged) {
  m_keepAllowed = keepUnchanged;
  m_kept = false;
  // 1. Timing: the ratio of the elapsed time to the frame interval, at least 1.
  const double now = telvoran::MonotonicMs();
  const double elapsed = m_timed ? now - m_engine->lastFrameMs : 0.0;
  m_timed = true;
  const double ratio = std::max(elapsed * 1000.0, m_frameInterval) / m_frameInterval;
  m_engine->lastFrameDuration = elapsed;
  m_engine->lastFrameRatio = std::isfinite(ratio) ? std::min(ratio, 1000.0) : 1.0;
  m_engine->lastFrameMs = now;
  m_passes = 0;
  // The host's width callback goes into the label maker's width cache.
  if (m_labels != nullptr) m_labels->SyncCallbacks();

  // 2-3. The host pushes its camera, then stage 0.
  if (callbacks.processevent.fn != nullptr) callbacks.processevent.fn(callbacks.processevent.context);
  if (callbacks.renderer.fn != nullptr) callbacks.renderer.fn(callbacks.renderer.context, kStageFrameStart);

  // 4-6. The camera for this frame and its untilted copy.
  MapState& camera = m_context->GetMapState();
  camera.labelMargin = static_cast<int32_t>(120.0f * m_context->screenScale);
  const int third = m_context->mapMode[2];
  camera.ReCaculateMapState(third == 5 || third == 6 ? third : 0);
  MapState& flat = m_context->GetUntiltedMapState();
  camera.CopyToMapState(&flat);
  flat.tilt = 0;
  flat.ReCalGLCenter();
  flat.CaluCameraDistance();
  flat.CalculateCameraMatrices(0);
  flat.CalContextValue(nullptr);

  // 7. No buffers bound from an earlier frame or the host.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

  // 8. Reference grid change.
  m_context->referenceChanged = 0;
  const MapState* previous = m_context->GetPreviousMapState();
  if (previous == nullptr) {
    if (callbacks.referencechanged.fn != nullptr) {
      callbacks.referencechanged.fn(callbacks.referencechanged.context, nullptr, camera.referenceName);
    }
  } else if (previous->referenceName[0] != '\0' &&
             std::strncmp(previous->referenceName, camera.referenceName, kGridNameField) != 0) {
    m_context->referenceChanged = 1;
    if (callbacks.referencechanged.fn != nullptr) {
      callbacks.referencechanged.fn(callbacks.referencechanged.context, previous->referenceName, camera.referenceName);
    }
  }

  // 9. Change detection.
  m_context->SetMapState(camera.centerX, camera.centerY, camera.zoom, camera.tilt, camera.rotation);
  m_stationary.store(m_context->GetStationaryCount(), std::memory_order_relaxed);

  // 10. Matrices into GL, stage 1.
  LoadCameraMatrices(camera);
  if (callbacks.renderer.fn != nullptr) callbacks.renderer.fn(callbacks.renderer.context, kStageCameraLoaded);

  // 11-12. The map, stage 5.
  drawMapFrame();
  if (!m_kept && callbacks.renderer.fn != nullptr) {
    callbacks.renderer.fn(callbacks.renderer.context, kStageFrameDrawn);
  }

  // 13. Satellite and traffic tiles the GL thread asks the host for.
  LoadMapDataFromGLThread();

  // 15. The all-drawn stage, once per arming.
  if (g_allDrawnArmed.load() && CanStopRenderMap()) {
    g_allDrawnArmed.store(false);
    if (callbacks.renderer.fn != nullptr) callbacks.renderer.fn(callbacks.renderer.context, kStageAllDrawn);
  }
  return !m_kept;
}

void GLMapper::drawMapFrame() {
  CTvVexaTilesMgr* tiles = m_engine->tilesMgr;
  if (tiles != nullptr) tiles->ResetAll();
  TgIndoorBuildingManager* indoorManager = m_engine->indoorBuildingManager;
  if (indoorManager != nullptr) indoorManager->reset();
  m_context->ResetReferenceGridList();
  if (m_engine->drawMap == 0 || m_surfaceResources == 0 || m_surfaceCreated == 0) {
    m_pictureKnown = false;
    return;
  }

  MapState& camera = m_context->GetMapState();
  const int z = static_cast<int>(camera.zoom);
  const bool satellite = m_context->satelliteMode != 0;
  const bool night = m_engine->nightMode != 0;
  const bool buildings = z >= m_context->minBuildingZoom && m_engine->showBuildings != 0 && !night && !satellite;
  // Indoor maps stay off until the host sets the payloads' key: without it
  // no payload can be read, and every frame would ask for the buildings in
  // view again.
  const bool indoor = z >= 17 && !satellite && !night && m_engine->showIndoor != 0 && m_context->mapMode[0] == 0 &&
                      m_context->mapMode[1] == 0 && m_context->mapMode[2] == 0 &&
                      m_engine->indoorBuildingManager != nullptr && m_engine->indoorBuildingManager->HasScrambleKey();

  // Viewport lists and this frame's reference set.
  if (tiles != nullptr) {
    for (int kind : {5, 0, 7, 8}) tiles->FillViewportTilesWithType(camera, kind);
    if (satellite) tiles->FillViewportTilesWithType(camera, 3);
    if (buildings) tiles->FillViewportTilesWithType(camera, 1);
  }
  m_context->SetReferenceGridList(m_engine);

  // The first ready frame only clears.
  if (m_firstFrame == 0) {
    ClearSurface();
    glDisable(GL_DEPTH_TEST);
    m_firstFrame = 1;
    m_pictureKnown = false;
    m_context->ResetDrawingState();
    return;
  }

  int applied = ApplyWorkerResults();
  int queued = ScheduleViewportGrids(buildings);

  // Indoor buildings: those the ready building grids in view list, with
  // their floors; the ones missing from memory looked for; the active one.
  if (indoor && tiles != nullptr) {
    tv_vmap_updateExistedBldStatus(m_engine, m_context.get(), 1);
    tv_vmap_getViewportIndoorBuildings(m_engine, m_context.get());
    if (const BuildingsDescription* list = tiles->GetBuildingsDescription()) {
      indoorManager->SetReferenceGridList(*list, camera.referenceName);
      queued += vmap_scheduleViewportIndoorBuildings(m_engine, m_context.get(), m_expansion.get(), m_loader.get());
      indoorManager->checkIndoorBuildingsWithinView(m_context.get(), *list);
    }
  }

  // Zoom limit and indoor announcement.
  TgIndoorBuilding* active = indoorManager != nullptr ? indoorManager->activeBuilding() : nullptr;
  if (active != nullptr) {
    MapState::MAX_ZOOMLEVEL = 20.0f;
  } else {
    MapState::MAX_ZOOMLEVEL = camera.zoom > 19.0f ? 20.0f : 19.0f;
  }
  if (callbacks.indoorBuildingActivity.fn != nullptr && m_context->IsRecallIndoorActivityRequired()) {
    if (active != nullptr) {
      vx_indoor_struct* copy = TgIndoorBuildingManager::cloneBuildingInfo(active->record());
      callbacks.indoorBuildingActivity.fn(callbacks.indoorBuildingActivity.context, copy);
      TgIndoorBuildingManager::releaseBuildingInfo(copy);
    } else if (indoorManager != nullptr && indoorManager->IsMapCenterInActiveBuilding(camera)) {
      vx_indoor_struct* copy = TgIndoorBuildingManager::cloneBuildingInfo(indoorManager->storedRecord());
      callbacks.indoorBuildingActivity.fn(callbacks.indoorBuildingActivity.context, copy);
      TgIndoorBuildingManager::releaseBuildingInfo(copy);
    } else {
      callbacks.indoorBuildingActivity.fn(callbacks.indoorBuildingActivity.context, nullptr);
    }
  }

  if (satellite) {
    queued += vmap_scheduleViewportBitmapTiles(m_engine, m_expansion->GetTaskList(), 3);
  } else if (tiles != nullptr) {
    if (GridsDescription* raster = tiles->GetMapTilesWithType(3)) raster->Reset();
  }
  const bool traffic = m_context->IsTmcLayerEnabled();
  if (traffic && tiles != nullptr) {
    tiles->FillViewportTilesWithType(camera, 4);
    queued += vmap_scheduleViewportTmcGrids(m_engine, m_context.get(), m_expansion->GetTaskList());
  }

  if (callbacks.renderer.fn != nullptr) callbacks.renderer.fn(callbacks.renderer.context, kStageScheduled);

  if (queued > 0) m_expansion->SendCondSignal(true);
  if (m_loader->GetTaskList()->Size() > 0) m_loader->SendCondSignal(true);

  // The first frame that may draw has GL make the programs it needs while
  // the workers read and expand the grids it has just asked for, then waits
  // (a bounded time) for the workers to finish them: the view is drawn once
  // with them, rather than again as each comes in. In a context that has the
  // programs already (one an earlier host left) that wait is all of it.
  // The states without texture are drawn through a white texture in that
  // frame (the same picture), so that they share the triangle set-up of the
  // textured ones: GL makes one such program before the first picture
  // rather than two. Their own programs are made by the next frame that
  // draws, which then draws them as they are.
  if (!m_untexturedPrepared && !satellite && m_whiteTexture == 0) {
    const auto deadline = std::chrono::steady_clock::now() + kFirstGridsWait;
    m_firstPictureFrame = true;
    if (m_contextPrograms) {
      PrepareUntexturedStates();
      PrepareBandStates();
    } else {
      PrepareFirstFrameStates();
    }
    AwaitWorkers(deadline);
    const int late = ApplyWorkerResults();
    if (late > 0) {
      applied += late;
      if (ScheduleViewportGrids(buildings) > 0) m_expansion->SendCondSignal(true);
      if (m_loader->GetTaskList()->Size() > 0) m_loader->SendCondSignal(true);
    }
  }

  // The picture of this frame; when the surface shows it already and the
  // host let the frame keep it, nothing is drawn.
  TgCollectReadyGrids(tiles, &m_ready);
  const uint64_t key = PictureKey();
  if (m_keepAllowed && PictureUnchanged(applied, indoor || traffic, key)) {
    m_kept = true;
    m_context->labelRefresh = 0;
    m_context->ResetDrawingState();
    return;
  }
  m_pictureKey = key;
  m_pictureKnown = true;
  // The first frame that draws after the first picture makes the programs
  // of the states without texture, and draws them as they are; frames that
  // keep their picture leave it (a map that stays still never needs them).
  if (m_whiteTexture != 0 && !m_firstPictureFrame) {
    FinishPrograms();
  }
  m_firstPictureFrame = false;
  ClearSurface();
  glDisable(GL_DEPTH_TEST);

  // Grid backgrounds, unless the ground colour of ready grids, opaque, will
  // cover all of the view in this frame.
  m_context->CommitDrawingState(kDrawingStateTexture);
  m_context->CommitDrawingState(kDrawingStateArrays);
  const int covering = GroundCoveringView(satellite);
  if (tiles != nullptr && covering < 0) {
    const GridsDescription* backgrounds = tiles->GetMapTilesWithType(5);
    if (backgrounds != nullptr && backgrounds->count > 0 && m_context->textures[kTexGridBackground] != 0) {
      m_context->DrawAllGridBK(backgrounds);
      m_passes |= kPassGridBackground;
    }
  }

  // Draw passes.
  if (satellite) {
    m_context->CommitDrawingState(kDrawingStateTexture);
    vmap_drawBitmapTiles(m_engine, m_context.get());
    m_passes |= kPassSatelliteTiles;
  } else {
    m_context->CommitDrawingState(kDrawingStateFlatColour);
    // One kind's ground over all of the view leaves nothing of the other's
    // on screen (the same colour, opaque), and nothing of the clear either:
    // when the clear has that colour, it has painted the ground already.
    const bool cleared = covering >= 0 && std::equal(m_context->groundColor, m_context->groundColor + 3,
                                                     m_context->clearColor);
    if (tiles != nullptr && !cleared) {
      if (covering != 7) PaintGridBackground(tiles->GetMapTilesWithType(0));
      if (covering != 0) PaintGridBackground(tiles->GetMapTilesWithType(7));
    }
    m_passes |= kPassGroundColour;
  }
  m_context->SetBufferDataBindState(true);
  // In the grid passes only drawables draw (traffic and arrows aside, after
  // which the state is forgotten): their texture, colour and client array
  // calls that would change nothing are left out.
  TgDrawingState& drawing = m_context->GetDrawingState();
  drawing.Track(true);
  if (!satellite) {
    TgDrawAreaPass(m_engine, m_context.get(), m_ready);
    m_passes |= kPassPolygons;
  }
  // Every pass after this one draws over the ground (see m_flushAfterGround).
  // Flushing again after the road casings measured no faster on two cores.
  if (m_flushAfterGround) glFlush();
  // Road bands are drawn only where they can reach the window: in a flat
  // view, the chunks of each band whose box meets the ground the window
  // shows (a tilted view draws them whole).
  float cull[4];
  drawing.SetCullRect(FlatViewCullRect(cull) ? cull : nullptr);
  if (!satellite) {
    TgDrawBackStrokePass(m_engine, m_context.get(), m_ready);
    m_passes |= kPassBackgroundLines;
  }
  TgDrawFrontStrokePass(m_engine, m_context.get(), m_ready);
  m_passes |= kPassFrontLines;
  if (!satellite) {
    TgDrawOverlapPass(m_engine, m_context.get(), m_ready);
    m_passes |= kPassOverlapLines;
  }
  TgDrawAfterZLinesPass(m_engine, m_context.get(), m_ready);
  m_passes |= kPassAfterZLines;
  drawing.SetCullRect(nullptr);
  if (traffic) {
    vmap_drawTmcGrids(m_engine, m_context.get());
    drawing.Forget();
    m_passes |= kPassTraffic;
  }
  if (m_engine->showRoadArrows != 0) {
    m_context->arrowPrepare = m_context->referenceChanged;
    TgDrawRoadArrowPass(m_engine, m_context.get(), m_ready);
    drawing.Forget();
    m_passes |= kPassRoadArrows;
  }
  TgDrawSubwayAreaPass(m_engine, m_context.get(), m_ready);
  drawing.Track(false);
  m_passes |= kPassSubwayPolygons;
  m_context->SetBufferDataBindState(false);
  DrawSky();

  if (indoor) {
    m_context->buildingPhase = 0;
    m_context->SetBufferDataBindState(false);
    if (active != nullptr) {
      m_context->CommitDrawingState(kDrawingStateBlendColour);
      PaintIndoorBackground(indoorManager->activeFloor() < 0 ? m_context->indoorBelowGround
                                                             : m_context->indoorAboveGround);
    }
    m_context->CommitDrawingState(kDrawingStateArrays);
    glEnableClientState(GL_VERTEX_ARRAY);
    indoorManager->drawIndoorBuildingsWithinView(m_context.get());
    glDisable(GL_DEPTH_TEST);
    m_passes |= kPassIndoorFloors;
  }

  m_context->SetBufferDataBindState(true);
  DrawBuildings(buildings);
  m_context->SetBufferDataBindState(false);

  if (callbacks.renderer.fn != nullptr) {
    callbacks.renderer.fn(callbacks.renderer.context, kStageAfterBuildings);
    m_context->SetBufferDataBindState(false);
    glDisable(GL_DEPTH_TEST);
    m_context->CommitDrawingState(kDrawingStateArrays);
  }

  DrawLabels(indoor);
  if (callbacks.renderer.fn != nullptr) callbacks.renderer.fn(callbacks.renderer.context, kStageAfterLabels);
  if (callbacks.orthorender.fn != nullptr) DrawOrtho();

  m_context->labelRefresh = 0;
  m_context->ResetDrawingState();
  // The texts drawing found without texture become bitmap tasks.
  if (m_labels != nullptr && m_engine->showLabels != 0) m_labels->StartFillRequiredChars(m_loader.get());
}

void GLMapper::PaintIndoorBackground(const float colour[4]) {
  // The label bounds, grown to twice their size about their centre, cover
  // the view at any tilt.
  const MapState& camera = m_context->GetMapState();
  const float cx = static_cast<float>(camera.labelBoundsGLX) + camera.labelBoundsGLW / 2;
  const float cy = static_cast<float>(camera.labelBoundsGLY) + camera.labelBoundsGLH / 2;
  const float w = camera.labelBoundsGLW, h = camera.labelBoundsGLH;
  const float fan[12] = {cx - w, cy - h, 0, cx + w, cy - h, 0, cx + w, cy + h, 0, cx - w, cy + h, 0};
  glPushMatrix();
  glColor4f(colour[0], colour[1], colour[2], colour[3]);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, fan);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glPopMatrix();
}

bool GLMapper::FlatViewCullRect(float rect[4]) const {
  // In a flat view the window shows the ground under its four corners; a
  // margin of a tenth keeps rounding and the (nearly flat) buildings at the
  // edges in.
  const MapState& camera = m_context->GetMapState();
  if (camera.tilt != 0) return false;
  float x0 = camera.groundGL[0].x, x1 = x0, y0 = camera.groundGL[0].y, y1 = y0;
  for (const MapStatePointF& p : camera.groundGL) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const float margin = 0.1f * std::max(x1 - x0, y1 - y0);
  if (!(margin > 0) || !std::isfinite(margin)) return false;
  rect[0] = x0 - margin;
  rect[1] = y0 - margin;
  rect[2] = x1 + margin;
  rect[3] = y1 + margin;
  return true;
}

int GLMapper::GroundCoveringView(bool satellite) const {
  // Flat views only: there the ground under the window is the camera's
  // visible rectangle; widened by a margin so that rounding of its corners
  // never leaves a window edge outside it.
  const MapState& camera = m_context->GetMapState();
  if (satellite || camera.tilt != 0) return -1;
  const tagGRQRECT& v = camera.visibleRect;
  const int64_t margin = std::max<int64_t>(16, std::max(v.width, v.height) / 32);
  const tagGRQRECT view{v.x - margin, v.y - margin, v.width + 2 * margin, v.height + 2 * margin};
  if (vmap_readyGridsCoverRect(m_engine, 7, view)) return 7;
  if (vmap_readyGridsCoverRect(m_engine, 0, view)) return 0;
  return -1;
}

void GLMapper::ClearSurface() {
  // The stencil is cleared with the depth, though nothing draws with it: the
  // surfaces keep depth and stencil in one 32-bit buffer, which software GL
  // then fills whole, while a depth clear alone has to keep each pixel's
  // stencil byte (measured: about 5 M instructions a 750 x 1334 frame).
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLMapper::PaintGridBackground(const GridsDescription* list) { vmap_paintGridBackground(m_context.get(), list); }

void GLMapper::DrawSky() {
  const MapState& camera = m_context->GetMapState();
  if (camera.sky == 0) return;
  m_passes |= kPassSky;
  const uint32_t texture = m_context->textures[kTexSky];
  if (texture == 0) return;  // nothing to show without the sky image
  m_context->CommitDrawingState(kDrawingStateTexture);
  MapState flat;
  camera.CopyToMapState(&flat);
  flat.tilt = 0;
  flat.rotation = 0;
  flat.ReCalGLCenter();
  flat.CaluCameraDistance();
  flat.CalculateCameraMatrices(0);
  flat.CalContextValue(nullptr);
  LoadCameraMatrices(flat);
  // The sky ends at the horizon row: below it lies the ground, and the far
  // buildings drawn later stand on it, not against the sky.
  float ax = 0, ay = 0, bx = 0, by = 0;
  const float hy = camera.horizonWinY;
  if (flat.GetMapPlaneWithWin(static_cast<float>(camera.viewportX), static_cast<float>(camera.viewportY), &ax, &ay) &&
      flat.GetMapPlaneWithWin(static_cast<float>(camera.viewportW), hy, &bx, &by)) {
    const float quad[12] = {ax, ay, 0, bx, ay, 0, bx, by, 0, ax, by, 0};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisable(GL_BLEND);
  }
  LoadCameraMatrices(camera);
}

int GLMapper::ApplyWorkerResults() {
  int applied =
      m_expansion->GetTaskList()->ProcessTaskResult(m_engine, m_context.get(), true, kExpansionResultsPerFrame);
  applied += m_loader->GetTaskList()->ProcessTaskResult(
      m_engine, m_context.get(), false, m_engine->fastResults != 0 ? kLoaderResultsPerFrameFast : kLoaderResultsPerFrame);
  return applied;
}

int GLMapper::ScheduleViewportGrids(bool buildings) {
  // Each visible grid is drawn, awaited, expanded from memory or looked for
  // by the frame's find task of its kind.
  int queued = 0;
  for (int kind : {0, 7, 8}) {
    queued += vmap_scheduleViewportGrids(m_engine, m_context.get(), m_expansion.get(), m_loader.get(), kind);
  }
  if (buildings) {
    queued += vmap_scheduleViewportGrids(m_engine, m_context.get(), m_expansion.get(), m_loader.get(), 1);
  }
  return queued;
}

void GLMapper::AwaitWorkers(std::chrono::steady_clock::time_point deadline) {
  // The loader first: an expansion it queues before its task ends is seen
  // by the look at the expansion manager that follows. This thread has
  // nothing else to do meanwhile, so it expands queued grids itself beside
  // the expansion worker (on two cores there are no helpers, and the core
  // this thread keeps would stand idle).
  do {
    m_expansion->HelpUntil(deadline);
    if (!m_loader->WaitIdleUntil(deadline)) return;
    m_expansion->HelpUntil(deadline);
    if (!m_expansion->WaitIdleUntil(deadline)) return;
  } while (!m_loader->Idle() && std::chrono::steady_clock::now() < deadline);
}

void GLMapper::PrepareUntexturedStates() {
  // GL makes the programs of a combination of states the first time it draws
  // with it, which takes milliseconds on software GL, and most for the first
  // draw without texture. The states without texture that the ground, area
  // and building passes use are drawn with once: in the first frame that
  // draws when the context has their programs already, otherwise in the
  // first frame after the first picture (or before the context goes to
  // another engine). The triangle and the line have no extent, so no pixel
  // changes.
  m_untexturedPrepared = true;
  static const float nothing[9] = {};
  DrawNothingInColourStates(nothing);
  // Walls are culled; outlines are lines.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisable(GL_CULL_FACE);
  glDrawArrays(GL_LINES, 0, 2);
  // The frame goes on from the state every frame starts with.
  m_context->ResetDrawingState();
}

void GLMapper::DrawNothingInColourStates(const float* nothing) {
  // A triangle with no extent in each state without texture: GL makes the
  // state's programs, and no pixel changes. The vertex array is left on,
  // pointing at `nothing`, for the caller's own such draws.
  m_context->SetBufferDataBindState(false);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, nothing);
  for (int32_t state : {kDrawingStateFlatColour, kDrawingStateBlendColour, kDrawingStateDepthColour}) {
    m_context->CommitDrawingState(state);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
}

bool GLMapper::FinishPrograms() {
  if (m_whiteTexture != 0) {
    m_context->GetDrawingState().DrawUntexturedThrough(0);
    glDeleteTextures(1, &m_whiteTexture);
    m_whiteTexture = 0;
    PrepareUntexturedStates();
  }
  return m_untexturedPrepared;
}

void GLMapper::PrepareFirstFrameStates() {
  // A 1 x 1 opaque white texture, through which the states without texture
  // draw until their own programs are made.
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &m_whiteTexture);
  glBindTexture(GL_TEXTURE_2D, m_whiteTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_context->ResetDrawingState();
  m_context->GetDrawingState().DrawUntexturedThrough(m_whiteTexture);
  // The road bands first: their programs, including the triangle set-up
  // every state of this frame shares.
  PrepareBandStates();
  static const float nothing[9] = {};
  DrawNothingInColourStates(nothing);
  m_context->ResetDrawingState();
}

void GLMapper::PrepareBandStates() {
  // Road bands: the line texture, positions with texture coordinates
  // interleaved, one pair (casing) or two (casing and fill) per vertex; the
  // triangle has no extent.
  if (m_context->textures[kTexWideLine] != 0) {
    m_context->SetBufferDataBindState(false);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_DEPTH_TEST);
    m_context->CommitDrawingState(kDrawingStateBlendTexture);
    glBindTexture(GL_TEXTURE_2D, m_context->textures[kTexWideLine]);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const float band[27] = {};
    for (const int stride : {24, 36}) {
      for (int offset = 12; offset < stride; offset += 12) {
        glVertexPointer(3, GL_FLOAT, stride, band);
        glTexCoordPointer(2, GL_FLOAT, stride, band + offset / 4);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
    }
  }
  // The frame goes on from the state every frame starts with.
  m_context->ResetDrawingState();
}

void GLMapper::DrawBuildings(bool buildings) {
  if (!buildings) return;
  const MapState& camera = m_context->GetMapState();
  // Only building drawables draw here; in a flat view the buildings are
  // nearly flat (their height scaled down), so the flat view's rectangle
  // holds all that can reach the window.
  TgDrawingState& drawing = m_context->GetDrawingState();
  drawing.Track(true);
  float cull[4];
  drawing.SetCullRect(FlatViewCullRect(cull) ? cull : nullptr);
  if (static_cast<int>(camera.zoom) >= 17 && camera.tilt != 0 && TgBuildingsNeedDepthPass(m_ready)) {
    m_context->buildingPhase = 0;
    m_context->CommitDrawingState(kDrawingStateDepthOnly);
    TgDrawBuildingPass(m_engine, m_context.get(), m_ready);
    m_passes |= kPassBuildingDepth;
  }
  m_context->buildingPhase = 1;
  m_context->CommitDrawingState(kDrawingStateDepthColour);
  TgDrawBuildingPass(m_engine, m_context.get(), m_ready);
  m_passes |= kPassBuildingColour;
  glDisable(GL_DEPTH_TEST);
  drawing.SetCullRect(nullptr);
  drawing.Track(false);
}

uint64_t GLMapper::PictureKey() const {
  // FNV-1a over the values; a different picture with the same key would
  // need a 64-bit collision.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const void* bytes, size_t length) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const MapState& camera = m_context->GetMapState();
  const int32_t ints[] = {camera.centerX, camera.centerY, camera.viewportX, camera.viewportY, camera.viewportW,
                          camera.viewportH, camera.sky};
  mix(ints, sizeof ints);
  const float floats[] = {camera.zoom, camera.tilt, camera.rotation, m_context->screenScale};
  mix(floats, sizeof floats);
  mix(camera.viewMatrix, sizeof camera.viewMatrix);
  mix(camera.projectionMatrix, sizeof camera.projectionMatrix);
  const uint64_t changes = m_outsideChanges.load(std::memory_order_relaxed);
  mix(&changes, sizeof changes);
  // Of the grids in view only the ready ones are drawn (the backgrounds by
  // their names): a grid that goes from missing to pending to expanded
  // changes the picture only once it is ready.
  if (CTvVexaTilesMgr* tiles = m_engine->tilesMgr) {
    for (int kind : {5, 0, 7, 8, 1, 3, 4}) {
      const GridsDescription* list = tiles->GetMapTilesWithType(kind);
      if (list == nullptr) continue;
      mix(&kind, sizeof kind);
      const int32_t count = std::min(list->count, GridsDescription::kMaxGrids);
      for (int32_t i = 0; i < count; ++i) {
        if (kind != 5 && list->states[i] != kGridReady) continue;
        mix(&i, sizeof i);
        mix(list->names[i], std::strlen(list->names[i]));
        if (kind != 5) mix(&list->objects[i], sizeof list->objects[i]);
      }
    }
  }
  return h;
}

bool GLMapper::PictureUnchanged(int applied, bool moving, uint64_t key) const {
  if (!m_pictureKnown || key != m_pictureKey || applied > 0 || moving) return false;
  // Road lines laid out again for a new zoom, labels laid out again (after
  // the camera or the ready grids changed, or throttled at any frame).
  if (TgRoadLinesRelayoutDue(m_engine, m_context.get(), m_ready)) return false;
  if (m_context->labelRefresh != 0 || m_engine->fastResults != 0) return false;
  if (m_engine->showLabels != 0 && (m_context->IsRecalLabelsRequired() || NamesStaleAtStop())) return false;
  if (m_subwayLabelsChanged != 0 || m_featureSpotChanged != 0) return false;
  const TgIndoorBuildingManager* indoorManager = m_engine->indoorBuildingManager;
  if (indoorManager != nullptr && indoorManager->labelsChanged()) return false;
  if (m_labels != nullptr && m_engine->showLabels != 0) {
    if (m_labels->Manager().Fading() || !m_labels->Maker().TextureCache().Required().empty()) return false;
  }
  return true;
}

bool GLMapper::NamesStaleAtStop() const {
  if (m_labels == nullptr || m_context->GetStationaryCount() != 2) return false;
  const float zoom = m_context->GetMapState().zoom, laidOut = m_labels->Manager().LayoutZoom();
  return std::fabs(laidOut - zoom) >= MapLabelsManager::kHideZoom || std::trunc(zoom) < std::trunc(laidOut);
}

bool GLMapper::LabelsMayRefresh() {
  if (m_engine->showLabels == 0) return false;
  // A camera stopped where the names laid out are not drawn: waiting for it
  // to settle would leave the view without them for those frames.
  if (NamesStaleAtStop()) return true;
  // A camera that moves every frame (a following camera, a flight) never
  // gives the still frames a layout waits for: while it moves, the names
  // are laid out again every few frames, and sooner when some of the kept
  // ones no longer fit (their glyphs spread apart), but never two frames
  // in a row.
  if (m_context->GetStationaryCount() == 1 && m_labels != nullptr) {
    ++m_movedSinceLayout;
    if (m_movedSinceLayout >= kMovingLayoutFrames || (m_movedSinceLayout >= 2 && m_labels->Manager().Spread()))
      return true;
  }
  if (!m_context->IsRecalLabelsRequired()) return false;
  if (m_engine->fastResults == 0) return true;
  if (m_engine->labelRefreshCount < m_engine->labelRefreshLimit) {
    ++m_engine->labelRefreshCount;
    return false;
  }
  m_engine->labelRefreshCount = 0;
  return true;
}

void GLMapper::RefreshLabels(int mode) {
  m_movedSinceLayout = 0;
  // The arrows are prepared again with every layout.
  m_context->arrowRoads.Reset();
  if (m_engine->roadTipsFn != nullptr && m_engine->roadTipsContext != nullptr) {
    m_engine->roadTipsFn(m_engine->roadTipsContext, nullptr, 0);
  }
  if (m_labels != nullptr) m_labels->Layout(mode, m_ready);
  TgPrepareLineArrows(m_engine, m_context.get(), m_ready);
  if (m_labels != nullptr && m_context->isInMapMode(3) != 0) {
    m_labels->Manager().SendRoadNameTip(m_engine->roadTipsFn, m_engine->roadTipsContext);
  }
}

void GLMapper::DrawLabels(bool indoor) {
  TgIndoorBuildingManager* indoorManager = m_engine->indoorBuildingManager;
  const bool due = LabelsMayRefresh() || m_subwayLabelsChanged != 0 || m_featureSpotChanged != 0 ||
                   (indoorManager != nullptr && indoorManager->labelsChanged());
  if (due) {
    const float zoom = m_context->GetMapState().zoom;
    int mode = 6;
    if (static_cast<int>(m_lastLabelZoom) != static_cast<int>(zoom) || m_context->labelRefresh != 0) {
      mode = 1;
      m_lastLabelZoom = zoom;
    } else {
      if (std::fabs(m_lastLabelZoom - zoom) >= 0.15f) {
        mode = 10;
        m_lastLabelZoom = zoom;
      }
      m_featureSpotChanged = 0;
      if (m_subwayLabelsChanged != 0) mode += 16;
    }
    m_subwayLabelsChanged = 0;
    if (indoor) mode += 32;
    RefreshLabels(mode);
  }
  if (m_engine->showLabels != 0) {
    m_context->CommitDrawingState(kDrawingStateBlendTexture);
    if (m_labels != nullptr) m_labels->Draw(m_engine->lastFrameRatio, m_ready);
    m_passes |= kPassLabels;
  }
}

void GLMapper::DrawOrtho() {
  const MapState& camera = m_context->GetMapState();
  MapState flat;
  camera.CopyToMapState(&flat);
  flat.tilt = 0;
  flat.rotation = 0;
  flat.ReCalGLCenter();
  flat.CaluCameraDistance();
  flat.CalculateCameraMatrices(0);
  flat.CalContextValue(nullptr);
  LoadCameraMatrices(flat);
  callbacks.orthorender.fn(callbacks.orthorender.context, &flat);
  LoadCameraMatrices(camera);
  m_passes |= kPassOrtho;
}

void GLMapper::LoadMapDataFromGLThread() {
  if (callbacks.mapdatarequired.fn == nullptr || !m_engine->storesOn.load() || m_engine->tilesMgr == nullptr) return;
  const double now = telvoran::MonotonicMs();
  if (m_requested && now - m_lastGLRequestMs <= kRequestSpacingMs && m_context->GetStationaryCount() < 2) return;
  m_requested = true;
  m_lastGLRequestMs = now;
  const size_t bytes = sizeof(vx_maptile_struct) * static_cast<size_t>(m_requestCapacity);
  auto ask = [&](int kind) {
    std::memset(static_cast<void*>(m_glRequests.get()), 0, bytes);
    int n = 0;
    m_engine->tilesMgr->FillExportTiles(m_glRequests.get(), m_requestCapacity, kind, &n);
    if (n > 0) callbacks.mapdatarequired.fn(callbacks.mapdatarequired.context, kind, m_glRequests.get(), n);
  };
  if (m_context->satelliteMode != 0) ask(3);
  if (m_context->IsTmcLayerEnabled()) ask(4);
}

bool GLMapper::CanStopRenderMap() const {
  if (m_expansion == nullptr || m_loader == nullptr) return false;
  AsyncTaskList* e = m_expansion->GetTaskList();
  AsyncTaskList* l = m_loader->GetTaskList();
  if (e == nullptr || l == nullptr) return false;
  if (e->Size() + e->ResultSize() + l->Size() + l->ResultSize() != 0) return false;
  if (!e->HasReceivedTask() || !l->HasReceivedTask()) return false;
  // Labels must have been placed.
  if (labelHooks.labelItemCount == nullptr || labelHooks.labelItemCount(labelHooks.context) <= 0) return false;
  if (m_engine->showLabels == 0 || m_labels == nullptr) return true;
  // ...for the camera as it stands (they are laid out again on its fourth
  // unchanged frame), with every text drawn and none fading in.
  if (m_context->GetStationaryCount() < 4) return false;
  return m_labels->Maker().TextureCache().Required().empty() && !m_labels->Manager().Fading();
}
