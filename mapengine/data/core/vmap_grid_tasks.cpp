/*
 * Takes map grids from storage to drawable objects in two steps. A task's RunTask does the slow
 * work on a worker: it searches memory, offline files and the grid store, decodes, and posts an
 * AsyncTaskResult; for vector and traffic grids the DoProcess of that result then makes the GL
 * buffers and offers the grid to a ready cache. The tasks touch the disk stores under the engine's
 * diskMutex. A new grid or record stays with the code that made it until a cache accepts it, so
 * each refusal ends in a delete or free.
 */
#include "mapengine/data/core/vmap_grid_tasks.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mapengine/base/base_mutex.hpp"
#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/store/offline_map_manager.hpp"
#include "mapengine/data/store/recycle_db.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/data/store/tile_store.hpp"
#include "mapengine/render/cpng_converter.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"

namespace {

void StoreKey(char (&key)[22], const char* name, int kind) { CTvVexaEnv::SetGridKindKeyName(key, sizeof(key), name, kind); }

}  // namespace

// For reference 1202, name 120213, kind 0 and style level 3 the key reads 1202-120213-0-3. The
// style level is part of it, so one tile expanded for two styles takes two cache entries.
void TgSetGridKeyName(char* buffer, size_t size, const TgGridPrimary& p) {
  if (buffer == nullptr || size == 0) return;
  std::snprintf(buffer, size, "%s-%s-%d-%d", p.reference.c_str(), p.name.c_str(), p.kind, p.styleLevel);
}

namespace {

// What vmap_findGridData answers before it looks in the grid store: 1 in
// memory or in an offline map, 0 when it may look nowhere else, -1 when it
// goes on to the store.
int FoundBeforeStore(VmapEngine* e, int kind, const char* name) {
  GridDataMemoryCache* cache = vmap_engine_get(e, kind);
  if (cache != nullptr && cache->GetItem(e, name, true) != nullptr) return 1;
  // Offline maps are read while the stores are switched on, also by an
  // engine whose grid store another engine owns.
  if (kind == 4 || !e->storesOn.load()) return 0;
  if (e->offline != nullptr && e->offline->IsExistGridData(name, vmap4_get_maptile_type(kind))) return 1;
  // Past this test both pointers are known to be set, which is why vmap_findGridData uses them
  // unchecked once the answer is -1.
  if (e->tileStatus == nullptr || e->tileStore == nullptr) return 0;
  return -1;
}

}  // namespace

int vmap_findGridData(VmapEngine* e, int kind, const char* name) {
  const int before = FoundBeforeStore(e, kind, name);
  if (before >= 0) return before;
  const int status = vmap_tilestatus_getStatus(e->tileStatus, name);
  if (status == 0) return 0;
  char key[22];
  StoreKey(key, name, kind);
  vmap_layerstore* layer = vmap_tilestore_layer(e->tileStore, key);
  if (layer == nullptr || !vmap_tilestore_contains(layer, key)) return 0;
  if (status == 1) return 1;
  // TgFindDiskGridsTask stores this answer as a grid state and compares it with kGridRawPresent
  // and kGridStaleOnDisk, so the numbers have to stay equal to those states.
  return status == 2 ? 5 : 0;
}

int vmap_willNeedGridData(VmapEngine* e, const TgGridPrimary* grids, int count) {
  if (e == nullptr || grids == nullptr || count <= 0 || !e->storesOpen.load()) return 0;
  if (e->tileStatus == nullptr || e->tileStore == nullptr) return 0;
  std::vector<std::array<char, 22>> keys;
  keys.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int kind = grids[i].kind;
    const char* name = grids[i].name.c_str();
    // Only a grid that vmap_findGridData would look up in the store, and
    // that is then read from there.
    if (FoundBeforeStore(e, kind, name) >= 0) continue;
    const int status = vmap_tilestatus_getStatus(e->tileStatus, name);
    // With another status vmap_findGridData answers 0 and the find task queues no expansion, so
    // reading the record early would be wasted.
    if (status != 1 && status != 2) continue;
    char key[22];
    StoreKey(key, name, kind);
    keys.emplace_back();
    std::memcpy(keys.back().data(), key, sizeof(key));
  }
  if (keys.empty()) return 0;
  std::vector<const char*> ptrs;
  ptrs.reserve(keys.size());
  for (const auto& k : keys) ptrs.push_back(k.data());
  return vmap_tilestore_willNeed(e->tileStore, ptrs.data(), static_cast<int>(ptrs.size()));
}

// Tries memory, then the offline files, then the grid store, and wraps bytes from the last two in
// a new record keyed by the plain grid name. The record returned belongs to the cache, so a caller
// must hold the cache lock for as long as it uses it.
VmapGridData* vmap_loadGridData(VmapEngine* e, int kind, const char* name, bool lock) {
  GridDataMemoryCache* cache = vmap_engine_get(e, kind);
  if (cache == nullptr) return nullptr;
  if (VmapGridData* cached = cache->GetItem(e, name, lock)) return cached;
  if (!e->storesOn.load()) return nullptr;
  uint32_t length = 0;
  uint8_t* bytes = nullptr;
  if (e->offline != nullptr && e->offline->IsExistGridData(name, vmap4_get_maptile_type(kind))) {
    bytes = e->offline->GetGridData(name, vmap4_get_maptile_type(kind), &length);
  }
  // Also reached when the offline files list the grid but give no bytes. The tile status is not
  // asked here, so a stale stored copy loads as well; the find task relies on that to show the old
  // grid while a new one is requested.
  if (bytes == nullptr && e->tileStore != nullptr) {
    char key[22];
    StoreKey(key, name, kind);
    bytes = vmap_tilestore_get(e->tileStore, key, &length);
  }
  if (bytes == nullptr) return nullptr;
  auto* record = new VmapGridData;
  record->data = bytes;
  record->size = length;
  std::strncpy(record->name, name, sizeof(record->name) - 1);
  std::strncpy(record->key, name, sizeof(record->key) - 1);
  if (!cache->InsertItem(e, record, lock, false)) {
    VmapGridDataFree(record);
    return nullptr;
  }
  return record;
}

// ---- Expansion ----

void TgExpandGridTask::SetExistGridName(TgRenderContext* context, const TgGridPrimary& primary) {
  m_primary = primary;
  TgSetGridKeyName(m_key, sizeof(m_key), primary);
  m_parameters.SetWithRenderContext(context);
  m_context = context;
  m_useSharedBuffers = context->useVBO != 0;
}

void TgExpandGridTask::SetFoundGrid(TgRenderContext* context, const TgGridPrimary& primary,
                                    const TgMapParameter& parameters, bool useSharedBuffers) {
  m_primary = primary;
  TgSetGridKeyName(m_key, sizeof(m_key), primary);
  m_parameters = parameters;
  m_context = context;
  m_useSharedBuffers = useSharedBuffers;
}

void TgExpandGridTask::RunTask(TgAsyncTaskManager* manager) {
  VmapEngine* e = manager->GetEngine();
  TgGrid* grid = nullptr;
  GridDataMemoryCache* cache = vmap_engine_get(e, m_primary.kind);
  // The record is read (and decoded) under the disk and cache locks; the
  // expansion itself runs on the tile shared with the record, without them,
  // so that expansions of several grids run side by side.
  std::shared_ptr<const telvoran::MapTile> tile;
  char name[sizeof(VmapGridData::name)] = {};
  if (cache != nullptr) {
    // The disk mutex comes before the cache lock, as it does when the find task calls
    // vmap_findGridData under the same mutex. Taking them the other way round here could leave two
    // workers waiting for each other.
    VexabaseMutexLock disk(e->diskMutex);
    cache->Lock();
    VmapGridData* record = vmap_loadGridData(e, m_primary.kind, m_primary.name.c_str(), false);
    if (record != nullptr && (record->data != nullptr || record->tile)) {
      if (tg_grid_decode_record(m_primary.kind, record) == 0 && record->tile) {
        // The shared pointer keeps the tile alive after the unlock, even if the cache drops the
        // record meanwhile. The name is copied for the same reason, and its last byte stays zero
        // from the initializer.
        tile = record->tile;
        std::memcpy(name, record->name, sizeof(name) - 1);
      } else {
        // This path has no decoded tile to share, so it builds under the locks, because it works
        // from the record itself.
        grid = tg_grid_new(e, m_context, m_parameters, m_primary.kind, record, m_useSharedBuffers);
      }
      // A tile that did not decode leaves a record without bytes or tile.
      // Installing its empty grid keeps the frames from expanding it again
      // and again; the record goes, so a later look finds the stored copy or
      // asks the host.
      if (record->data == nullptr && !record->tile) cache->DeleteItem(e, m_primary.name.c_str(), false);
    } else if (record != nullptr) {
      // A record with neither bytes nor tile would be found in memory by later look-ups and keep
      // them from loading the grid afresh, so it is removed.
      cache->DeleteItem(e, m_primary.name.c_str(), false);
    }
    cache->UnLock();
  }
  if (tile) {
    grid = new TgGrid(m_useSharedBuffers);
    grid->SetDataWithSharedTile(e, m_parameters, m_primary.kind, name, std::move(tile));
  }
  // Posted on every path, with a null grid when nothing was built; DoProcess then leaves the ready
  // cache as it is.
  manager->GetTaskList()->AddTaskResult(new TgVectorGridExpandedOverResult(m_key, grid));
}

TgVectorGridExpandedOverResult::~TgVectorGridExpandedOverResult() { delete m_grid; }

void TgVectorGridExpandedOverResult::DoProcess(AsyncTaskList*, VmapEngine* e, TgRenderContext* context) {
  TgGrid* grid = m_grid;
  m_grid = nullptr;
  if (grid == nullptr || e->tgGridCache == nullptr) {
    delete grid;
    return;
  }
  if (e->tgGridCache->Size() > e->tgGridCache->Capacity()) context->ReleaseNoRequiredGLBufferData(e);
  // A grid without shared buffers skips this step. When making the buffers fails, the grid's GL
  // side is reset before the object is deleted.
  if (grid->UsesSharedBuffers() && !grid->GenGLBuffer(e, context)) {
    grid->ResetGLBuffer(context);
    delete grid;
    return;
  }
  // On success the cache owns the grid; on refusal it is still owned here, and its buffers must go
  // before the object does.
  if (e->tgGridCache->InsertItemWithMaxBufferSize(e, grid)) {
    context->SetStationaryCount(1);
    return;
  }
  grid->ResetGLBuffer(context);
  delete grid;
}

// ---- Finding ----

void TgFindDiskGridsTask::SetTaskName(TgRenderContext* context, int kind) {
  m_context = context;
  m_kind = kind;
  std::snprintf(m_name, sizeof(m_name), "%d", kind);
  m_parameters.SetWithRenderContext(context);
  m_useSharedBuffers = context->useVBO != 0;
}

void TgFindDiskGridsTask::AddGrid(const TgGridPrimary& primary) {
  if (primary.kind != m_kind || m_grids.count >= GridsDescription::kMaxGrids) return;
  // Written at the current count before Add raises it, so that m_primaries[i] and entry i of
  // m_grids describe the same grid: with two grids held, the third goes to index 2 in both. The
  // test above keeps the index inside the array.
  m_primaries[m_grids.count] = primary;
  m_grids.Add(primary.name.c_str(), static_cast<uint8_t>(primary.kind), kGridPending);
}

void TgFindDiskGridsTask::RunTask(TgAsyncTaskManager* manager) {
  VmapEngine* e = manager->GetEngine();
  const TgLoaderHooks& hooks = manager->m_hooks;
  int queued = 0;
  int reported = 0;
  {
    // The records of the grids looked up in the store below are asked for
    // at once, so that the disk reads them together rather than one after
    // another as the look-ups and then the expansions get to each.
    VexabaseMutexLock disk(e->diskMutex);
    vmap_willNeedGridData(e, m_primaries, m_grids.count);
  }
  for (int32_t i = 0; i < m_grids.count; ++i) {
    const TgGridPrimary& primary = m_primaries[i];
    char key[60];
    TgSetGridKeyName(key, sizeof(key), primary);
    int state = kGridMissing;
    // The cheap checks come first. A grid whose expansion is already queued under the same key, or
    // that became ready since this task was made, needs no disk access and no second task.
    if (m_expansion != nullptr && m_expansion->GetTaskList()->FindTask(key)) {
      state = kGridPending;
    } else if (e->tgGridCache != nullptr && e->tgGridCache->GetItem(e, key, true) != nullptr) {
      state = kGridReady;
    } else {
      {
        VexabaseMutexLock disk(e->diskMutex);
        state = vmap_findGridData(e, primary.kind, primary.name.c_str());
      }
      // A stale grid passes both this test and the next: the old copy is expanded for display and
      // the grid is also reported so that a new one can come. A current grid is only expanded, a
      // missing one only reported.
      if ((state == kGridRawPresent || state == kGridStaleOnDisk) && m_expansion != nullptr) {
        auto* task = new TgExpandGridTask;
        task->SetFoundGrid(m_context, primary, m_parameters, m_useSharedBuffers);
        m_expansion->GetTaskList()->AddTask(task);
        ++queued;
      }
      if ((state == kGridMissing || state == kGridStaleOnDisk) && hooks.addToGridList != nullptr) {
        hooks.addToGridList(primary.name.c_str(), primary.kind, state, manager->m_userData);
        ++reported;
      }
    }
    m_grids.states[i] = static_cast<uint8_t>(state);
  }
  if (queued > 0 && m_expansion != nullptr) m_expansion->SendCondSignal(false);
  if (reported > 0 && hooks.loadMapData != nullptr) hooks.loadMapData(manager->m_userData, manager);
  manager->GetTaskList()->AddTaskResult(new AsyncTaskResult(kResultGridLoaded, m_name));
}

// ---- Traffic ----

void TgExpandTmcGridTask::SetPrimaryKey(const char* reference, const char* name, char* buffer, size_t size) {
  CTvVexaEnv::SetTgTmcGridKeyName(buffer, size, reference != nullptr ? reference : "", name != nullptr ? name : "");
}

void TgExpandTmcGridTask::SetData(TgRenderContext* context, const char* reference, const char* name) {
  std::strncpy(m_reference, reference != nullptr ? reference : "", sizeof(m_reference) - 1);
  std::strncpy(m_name, name != nullptr ? name : "", sizeof(m_name) - 1);
  // Made from the shortened copies, so it equals the key the scheduler searches for only while
  // both names fit in kGridNameField - 1 characters.
  SetPrimaryKey(m_reference, m_name, m_key, sizeof(m_key));
  m_parameters.SetWithRenderContext(context);
}

void TgExpandTmcGridTask::RunTask(TgAsyncTaskManager* manager) {
  VmapEngine* e = manager->GetEngine();
  TgTMCGrid* grid = nullptr;
  if (TmcGridDataMemoryCache* cache = e->trafficCache) {
    cache->Lock();
    int state = -1;
    VmapGridData* record = cache->GetItem(e, m_name, true, &state, true, false);
    // State 1 marks current data. The grid is built before the unlock because it is handed the
    // record's own buffer.
    if (state == 1 && record != nullptr) {
      grid = new TgTMCGrid;
      grid->SetDataWithBuffer(m_parameters, m_name, record->data, record->size, record->timestamp);
    }
    cache->UnLock();
  }
  manager->GetTaskList()->AddTaskResult(new TgTmcVectorGridExpandedOverResult(m_key, grid));
}

TgTmcVectorGridExpandedOverResult::~TgTmcVectorGridExpandedOverResult() { delete m_grid; }

void TgTmcVectorGridExpandedOverResult::DoProcess(AsyncTaskList*, VmapEngine* e, TgRenderContext* context) {
  TgTMCGrid* grid = m_grid;
  m_grid = nullptr;
  if (grid == nullptr) return;
  grid->GenGLBuffer(e, context);
  if (e->tgTmcGridCache == nullptr || !e->tgTmcGridCache->InsertItemWithMaxBufferSize(e, grid, context)) delete grid;
}

// ---- Raster conversion ----

bool VmapIsEmptyRasterTile(const uint8_t* b, uint32_t size) {
  if (b == nullptr || size != 8) return false;
  // The bytes are joined lowest first: A8, A8 << 8, A8 << 16 and 00 << 24 give 0x00A8A8A8. The
  // casts keep the shifts unsigned; a plain byte would become an int, which a value of 80 hex or
  // more shifted by 24 does not fit.
  const uint32_t code = b[4] | static_cast<uint32_t>(b[5]) << 8 | static_cast<uint32_t>(b[6]) << 16 |
                        static_cast<uint32_t>(b[7]) << 24;
  return code == 0x00A8A8A8u;
}

void BmpMapTextureConvertTask::SetPrimaryKey(const char* name, int kind, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::snprintf(buffer, size, "%s-%d", name != nullptr ? name : "", kind);
}

void BmpMapTextureConvertTask::SetData(int kind, const char* name, uint8_t* bytes, uint32_t size) {
  m_kind = kind;
  std::strncpy(m_name, name != nullptr ? name : "", sizeof(m_name) - 1);
  // A buffer from an earlier call is freed, so the same pointer must not be passed twice. Null
  // bytes leave m_size at 0, and RunTask then turns to the ring cache.
  std::free(m_bytes);
  m_bytes = bytes;
  m_size = bytes != nullptr ? size : 0;
}

void BmpMapTextureConvertTask::SetKeyName(const char* key) {
  std::memset(m_key, 0, sizeof(m_key));
  if (key != nullptr) std::strncpy(m_key, key, sizeof(m_key) - 1);
}

BmpMapTextureConvertTask::~BmpMapTextureConvertTask() { std::free(m_bytes); }

void BmpMapTextureConvertTask::RunTask(TgAsyncTaskManager* manager) {
  VmapEngine* e = manager->GetEngine();
  AsyncTaskList* list = manager->GetTaskList();
  auto end = [&] { list->AddTaskResult(new AsyncTaskResult(kResultEndedWithoutResult, m_key)); };
  GridDataMemoryCache* cache = vmap_engine_get(e, m_kind);
  if (m_bytes == nullptr && e->storesOpen.load()) {
    VexabaseMutexLock disk(e->diskMutex);
    if (e->ringCache != nullptr) m_bytes = e->ringCache->GetData(m_name, &m_size);
  }
  if (m_bytes == nullptr || m_size == 0 || cache == nullptr) {
    end();
    return;
  }
  auto* record = new VmapGridData;
  std::memcpy(record->name, m_name, sizeof(record->name));  // both 21 bytes, terminated
  std::memcpy(record->key, m_key, sizeof(record->key));     // both 50 bytes, terminated
  record->timestamp = VmapGridDataNow();
  // For an empty tile the record is cached without pixels; vmap_scheduleViewportBitmapTiles takes
  // a size of 0 as kGridEmptyRaster and does not convert the tile again.
  if (!VmapIsEmptyRasterTile(m_bytes, m_size)) {
    uint32_t size = 0;
    int width = 0, height = 0;
    uint8_t* pixels = CPngConverter::PngToBitmap(m_bytes, m_size, &size, &width, &height, 256);
    if (pixels == nullptr || width != 256 || height != 256) {
      std::free(pixels);
      VmapGridDataFree(record);
      // A bad image is of no use: it goes, so that the tile is asked for again.
      if (e->storesOpen.load()) {
        VexabaseMutexLock disk(e->diskMutex);
        if (e->ringCache != nullptr) e->ringCache->DeleteData(m_name);
      }
      end();
      return;
    }
    record->data = pixels;
    record->size = size;
  }
  // The lock argument is true here, unlike in the expansion task's call of vmap_loadGridData,
  // since this task holds no cache lock.
  if (!cache->InsertItem(e, record, true, false)) {
    VmapGridDataFree(record);
    end();
    return;
  }
  list->AddTaskResult(new AsyncTaskResult(kResultBmpConverted, m_key));
}

// ---- Version update ----

void TgVersionUpdateGridsTask::SetTaskName(TgRenderContext* context, int kind) {
  m_context = context;
  m_kind = kind;
  std::snprintf(m_name, sizeof(m_name), "version-%d", kind);
}

void TgVersionUpdateGridsTask::AddGrid(const char* name, int kind) {
  if (kind != m_kind || name == nullptr) return;
  m_grids.Add(name, static_cast<uint8_t>(kind), kGridRequestAgain);
}

void TgVersionUpdateGridsTask::RunTask(TgAsyncTaskManager* manager) {
  int reported = 0;
  const TgLoaderHooks& hooks = manager->m_hooks;
  for (int32_t i = 0; i < m_grids.count; ++i) {
    if (hooks.addToUpdateList == nullptr) continue;
    hooks.addToUpdateList(m_grids.names[i], m_grids.kinds[i], kGridRequestAgain, manager->m_userData);
    ++reported;
  }
  if (reported > 0 && hooks.updateMapData != nullptr) hooks.updateMapData(manager->m_userData);
  manager->GetTaskList()->AddTaskResult(new AsyncTaskResult(kResultVersionUpdated, m_name));
}

int vmap_queueVersionUpdateTask(VmapEngine* engine, TgRenderContext* context, TgAsyncTaskManager* expansion,
                                TgAsyncTaskManager* loader, int kind, const GridsDescription* list) {
  if (engine == nullptr || context == nullptr || expansion == nullptr || loader == nullptr || list == nullptr) {
    return 0;
  }
  auto* task = new TgVersionUpdateGridsTask;
  task->SetTaskName(context, kind);
  for (int32_t i = 0; i < list->count; ++i) task->AddGrid(list->names[i], list->kinds[i]);
  // AddGrid turns away grids of another kind, so a non-empty list can still give an empty task; it
  // is deleted here because it was never queued.
  if (task->Grids().count == 0) {
    delete task;
    return 0;
  }
  // Set before AddTask, since the loader worker may pick the task up as soon as it is in the list.
  task->m_expansion = expansion;
  loader->GetTaskList()->AddTask(task);
  return 1;
}
