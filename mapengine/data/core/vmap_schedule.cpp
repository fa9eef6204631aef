/*
 * Works out which grids in view can be drawn now and which need work, and draws the raster,
 * traffic and plain background layers. The schedule functions walk the list tilesMgr keeps for a
 * kind, set entry states from the ready caches, the queued tasks and the raw data, and queue tasks
 * for what is not ready. A later call picks up what finished tasks left in the caches, so
 * scheduling is repeated and comes before drawing. The draw functions go by the states but fetch
 * each object from its cache by key.
 */
#include "mapengine/data/core/vmap_schedule.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/vmap_grid_tasks.hpp"
#include "mapengine/data/store/recycle_db.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"

// Adds up the parts of the ready grids that lie inside rect and compares the sum with its area.
// For a rect of 100 x 100, two ready grids over its left and right halves give 5000 + 5000 =
// 10000, so the answer is true. An overlap would be counted twice and could hide a gap, so any
// overlap answers false, even when the rect is in fact covered.
bool vmap_readyGridsCoverRect(VmapEngine* e, int kind, const tagGRQRECT& rect) {
  if (e == nullptr || e->tilesMgr == nullptr) return false;
  if (rect.width <= 0 || rect.height <= 0) return false;
  const GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
  if (list == nullptr || list->count == 0) return false;
  std::vector<tagGRQRECT> parts;
  int64_t covered = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->states[i] != kGridReady) continue;
    tagGRQRECT r;
    CTvVexaEnv::GetGridArea20(list->names[i], &r);
    const int64_t x0 = std::max(r.x, rect.x), y0 = std::max(r.y, rect.y);
    const int64_t x1 = std::min(r.x + r.width, rect.x + rect.width), y1 = std::min(r.y + r.height, rect.y + rect.height);
    if (x1 <= x0 || y1 <= y0) continue;
    const tagGRQRECT part{x0, y0, x1 - x0, y1 - y0};
    for (const tagGRQRECT& q : parts) {
      // The strict comparisons let neighbours that merely share an edge pass.
      if (part.x < q.x + q.width && q.x < part.x + part.width && part.y < q.y + q.height && q.y < part.y + part.height) {
        return false;
      }
    }
    parts.push_back(part);
    covered += part.width * part.height;
  }
  return covered == rect.width * rect.height;
}

namespace {

// The primary of the view's grids of a kind: the style level of the zoom
// (the camera's, truncated, unless given) and the camera's reference grid.
TgGridPrimary ViewPrimary(const TgRenderContext& context, int kind, int zoom = -1) {
  const MapState& camera = context.GetMapState();
  TgGridPrimary primary;
  primary.styleLevel = CTvVexaEnv::GetStyleGridLevel(zoom < 0 ? static_cast<int>(camera.zoom) : zoom);
  primary.reference = camera.referenceName;
  primary.kind = kind;
  return primary;
}

// The ready vector grid of the primary, its key written to `key`.
TgGrid* ReadyGrid(VmapEngine* e, const TgGridPrimary& primary, char (&key)[60]) {
  TgSetGridKeyName(key, sizeof(key), primary);
  return e->tgGridCache->GetItem(e, key, true);
}

}  // namespace

// Raises an entry to ready when its grid is in the cache; other entries keep their state and no
// task is queued. The pointer put into objects still belongs to the cache.
void tv_vmap_updateExistedBldStatus(VmapEngine* e, TgRenderContext* context, int kind) {
  if (e == nullptr || context == nullptr || e->tilesMgr == nullptr || e->tgGridCache == nullptr) return;
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
  if (list == nullptr) return;
  TgGridPrimary primary = ViewPrimary(*context, kind);
  for (int32_t i = 0; i < list->count; ++i) {
    primary.name = list->names[i];
    char key[60];
    if (TgGrid* grid = ReadyGrid(e, primary, key)) {
      list->states[i] = kGridReady;
      list->objects[i] = grid;
    }
  }
}

void vmap_paintGridBackground(TgRenderContext* context, const GridsDescription* list) {
  if (context == nullptr || list == nullptr) return;
  const auto ready = std::count(list->states, list->states + list->count, kGridReady);
  if (ready == 0) return;
  // Two triangles of three corners a grid; without room for them nothing
  // is drawn.
  std::vector<float> triangles;
  try {
    // Room for all corners is taken at once, so the inserts below do not allocate again: 12 ready
    // grids need 12 x 18 = 216 floats, which make 72 vertices.
    triangles.reserve(static_cast<size_t>(ready) * 18);
  } catch (const std::bad_alloc&) {
    return;
  }
  const MapState& camera = context->GetMapState();
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->states[i] != kGridReady) continue;
    tagGRQRECT r;
    CTvVexaEnv::GetGridArea20(list->names[i], &r);
    float ax = 0, ay = 0, bx = 0, by = 0;
    camera.P20toGLcoordinate(static_cast<double>(r.x), static_cast<double>(r.y), &ax, &ay);
    camera.P20toGLcoordinate(static_cast<double>(r.x + r.width), static_cast<double>(r.y + r.height), &bx, &by);
    const float two[18] = {ax, ay, 0, bx, ay, 0, bx, by, 0, ax, ay, 0, bx, by, 0, ax, by, 0};
    triangles.insert(triangles.end(), two, two + 18);
  }
  const float* g = context->groundColor;
  glColor4f(g[0], g[1], g[2], 1.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The pointer refers to client memory, so triangles must live until glDrawArrays has run, and GL
  // takes it as an address only while no array buffer is bound.
  glVertexPointer(3, GL_FLOAT, 0, triangles.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 3));
  glColor4f(1, 1, 1, 1);
}

int vmap_paintLowerLevelGrids(VmapEngine* e, TgRenderContext* context, GridsDescription* substitutes) {
  if (substitutes == nullptr) return 0;
  // Emptied before the remaining checks, so an early return leaves no entries from the previous
  // call.
  substitutes->Reset();
  if (e == nullptr || context == nullptr || e->tilesMgr == nullptr || e->tgGridCache == nullptr) return 0;
  const MapState& camera = context->GetMapState();
  const int zoom = static_cast<int>(camera.zoom);
  if (zoom < 4) return 0;
  const int reference = CTvVexaEnv::GetReferenceGridLevel(zoom);
  for (int kind : {7, 0}) {
    const GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->count; ++i) {
      if (list->states[i] == kGridReady) continue;
      const size_t length = strnlen(list->names[i], kGridNameField - 1);
      // The nearer zoom is tried first: at zoom 15 these are 14 and then 13, and the first one
      // with a ready grid ends the search.
      for (int lower = zoom - 1; lower >= zoom - 2; --lower) {
        // Grids of another reference level have their coordinates from
        // another origin.
        if (CTvVexaEnv::GetReferenceGridLevel(lower) != reference) break;
        const int level = CTvVexaEnv::GetDataGridLevel(kind, lower);
        if (level < 0 || static_cast<size_t>(level) > length) continue;
        TgGridPrimary primary = ViewPrimary(*context, kind, lower);
        // The leading characters of a name stand for the larger grid around it, so cutting gives
        // the ancestor: level 5 turns 0213302 into 02133. Names shorter than the level were
        // skipped above.
        primary.name.assign(list->names[i], static_cast<size_t>(level));
        char key[60];
        TgGrid* grid = ReadyGrid(e, primary, key);
        if (grid == nullptr) continue;
        if (!substitutes->IsGridExist(primary.name.c_str(), static_cast<uint8_t>(kind))) {
          const int32_t at = substitutes->Add(primary.name.c_str(), static_cast<uint8_t>(kind), kGridReady);
          if (at < substitutes->count) substitutes->objects[at] = grid;
        }
        break;
      }
    }
  }
  vmap_paintGridBackground(context, substitutes);
  return substitutes->count;
}

// Sorts each grid of the view into one of four cases: ready, expansion queued, raw data in memory,
// or none of these. Raw data gets an expansion task at once, while the last group is gathered into
// a single find task for the loader. The return value counts expansion tasks only, so 0 can still
// mean that a find task was queued.
int vmap_scheduleViewportGrids(VmapEngine* e, TgRenderContext* context, TgAsyncTaskManager* expansion,
                               TgAsyncTaskManager* loader, int kind) {
  if (e == nullptr || context == nullptr || expansion == nullptr || loader == nullptr || e->tilesMgr == nullptr) {
    return 0;
  }
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
  GridDataMemoryCache* raw = vmap_engine_get(e, kind);
  if (list == nullptr || list->count == 0 || raw == nullptr || e->tgGridCache == nullptr) return 0;
  TgGridPrimary primary = ViewPrimary(*context, kind);
  AsyncTaskList* expansions = expansion->GetTaskList();
  std::unique_ptr<TgFindDiskGridsTask> find;
  int queued = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    primary.name = list->names[i];
    char key[60];
    if (TgGrid* grid = ReadyGrid(e, primary, key)) {
      list->states[i] = kGridReady;
      list->objects[i] = grid;
    } else if (expansions->FindTask(key)) {
      list->states[i] = kGridPending;
    } else if (raw->GetItem(e, list->names[i], true) != nullptr) {
      list->states[i] = kGridRawPresent;
      auto* task = new TgExpandGridTask;
      task->SetExistGridName(context, primary);
      expansions->AddTask(task);
      ++queued;
    } else {
      if (!find) {
        find = std::make_unique<TgFindDiskGridsTask>();
        find->SetTaskName(context, kind);
      }
      // The entry in the view's list keeps its former state; only the find task's own list marks
      // the grid as pending.
      find->AddGrid(primary);
    }
  }
  if (find && find->Grids().count > 0) {
    find->m_expansion = expansion;
    loader->GetTaskList()->AddTask(find.release());
  }
  return queued;
}

int vmap_scheduleViewportTmcGrids(VmapEngine* e, TgRenderContext* context, AsyncTaskList* expansions) {
  if (e == nullptr || context == nullptr || expansions == nullptr || e->tilesMgr == nullptr) return 0;
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(4);
  if (list == nullptr || e->trafficCache == nullptr || e->tgTmcGridCache == nullptr) return 0;
  const char* reference = context->GetMapState().referenceName;
  int queued = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->kinds[i] != 4) continue;  // the list also holds grid backgrounds
    char key[60];
    TgExpandTmcGridTask::SetPrimaryKey(reference, list->names[i], key, sizeof(key));
    if (expansions->FindTask(key)) {
      list->states[i] = kGridPending;
      continue;
    }
    if (TgTMCGrid* grid = e->tgTmcGridCache->GetItem(e, key, true)) {
      list->states[i] = kGridReady;
      list->objects[i] = grid;
      continue;
    }
    e->trafficCache->Lock();
    int state = -1;
    // Only the state is wanted here, so the record is ignored. The task looks it up again and can
    // still end without a grid if the data is no longer current by then.
    e->trafficCache->GetItem(e, list->names[i], true, &state, false, false);
    e->trafficCache->UnLock();
    if (state == 1) {
      list->states[i] = kGridRawPresent;
      auto* task = new TgExpandTmcGridTask;
      task->SetData(context, reference, list->names[i]);
      expansions->AddTask(task);
      ++queued;
    } else {
      list->states[i] = kGridMissing;
    }
  }
  return queued;
}

void vmap_drawTmcGrids(VmapEngine* e, TgRenderContext* context) {
  if (e == nullptr || context == nullptr || e->tilesMgr == nullptr || e->tgTmcGridCache == nullptr) return;
  const GridsDescription* list = e->tilesMgr->GetMapTilesWithType(4);
  if (list == nullptr) return;
  // The bind state is off while the traffic grids draw and is put back after the loop, so the loop
  // must not return early.
  context->SetBufferDataBindState(false);
  context->CommitDrawingState(kDrawingStateBlendTexture);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const char* reference = context->GetMapState().referenceName;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->kinds[i] != 4 || list->states[i] != kGridReady) continue;
    char key[50];
    TgExpandTmcGridTask::SetPrimaryKey(reference, list->names[i], key, sizeof(key));
    // Asked for by key again instead of using the list's object pointer, since the cache may have
    // dropped the grid after it was scheduled; it is then simply not drawn.
    if (TgTMCGrid* grid = e->tgTmcGridCache->GetItem(e, key, true)) grid->DrawGrid(e, context);
  }
  context->SetBufferDataBindState(true);
}

// Tries the sources nearest to the screen first: a queued task, the finished texture, the decoded
// bitmap, then the image bytes on disk. Bytes from disk are only queued for decoding; a later call
// finds the bitmap the task left and makes the texture from it.
int vmap_scheduleViewportBitmapTiles(VmapEngine* e, AsyncTaskList* expansions, int kind) {
  if (e == nullptr || expansions == nullptr || e->tilesMgr == nullptr || e->bmpTextureCache == nullptr) return 0;
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
  GridDataMemoryCache* raw = vmap_engine_get(e, kind);
  if (list == nullptr || raw == nullptr) return 0;
  int queued = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    char key[60];
    BmpMapTextureConvertTask::SetPrimaryKey(list->names[i], kind, key, sizeof(key));
    if (expansions->FindTask(key)) {
      list->states[i] = kGridPending;
      continue;
    }
    if (TgTextureGrid* texture = e->bmpTextureCache->GetItem(e, key, true)) {
      list->states[i] = kGridReady;
      list->objects[i] = texture;
      continue;
    }
    raw->Lock();
    VmapGridData* cached = raw->GetItem(e, key, false);
    const bool empty = cached != nullptr && cached->size == 0;
    raw->UnLock();
    if (empty) {
      list->states[i] = kGridEmptyRaster;
      continue;
    }
    if (VmapGridData* copy = raw->GetItemCopy(e, key)) {
      auto* texture = new TgTextureGrid;
      texture->SetGrid(list->names[i], kind);
      texture->SetKey(key);
      // Once the texture is accepted the raw record is dropped. After a refusal the record and the
      // entry's state stay as they were, so the next call can try again.
      if (e->bmpTextureCache->InsertItemWithMaxBufferSize(e, copy->data, copy->size, texture)) {
        list->states[i] = kGridReady;
        raw->DeleteItem(e, key, true);
      } else {
        delete texture;
      }
      VmapGridDataFree(copy);
      continue;
    }
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // Only kind 3 is looked up in the ring cache; a grid of another kind without raw data goes
    // straight to missing.
    if (kind == 3 && e->storesOpen.load()) {
      Vexabase_LockMutex(e->diskMutex);
      if (e->ringCache != nullptr) bytes = e->ringCache->GetData(list->names[i], &size);
      Vexabase_UnlockMutex(e->diskMutex);
    }
    if (bytes != nullptr) {
      auto* task = new BmpMapTextureConvertTask;
      task->SetData(kind, list->names[i], bytes, size);
      task->SetKeyName(key);
      expansions->AddTask(task);
      list->states[i] = kGridPending;
      ++queued;
    } else {
      list->states[i] = kGridMissing;
    }
  }
  return queued;
}

void vmap_drawBitmapTiles(VmapEngine* e, TgRenderContext* context) {
  if (e == nullptr || context == nullptr || e->tilesMgr == nullptr || e->bmpTextureCache == nullptr) return;
  const GridsDescription* list = e->tilesMgr->GetMapTilesWithType(3);
  if (list == nullptr) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->states[i] != kGridReady) continue;
    char key[60];
    BmpMapTextureConvertTask::SetPrimaryKey(list->names[i], 3, key, sizeof(key));
    if (TgTextureGrid* texture = e->bmpTextureCache->GetItem(e, key, true)) texture->Draw(context);
  }
  // Leaves no tile texture bound for the drawing that follows.
  glBindTexture(GL_TEXTURE_2D, 0);
}
