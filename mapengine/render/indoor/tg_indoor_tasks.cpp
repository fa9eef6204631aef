/*
 * Takes the indoor buildings in view from bare ids to expanded buildings in the cache. The render
 * thread lists the ids of the ready grids, then schedules them: a parsed payload in memory gets an
 * expansion task, and a building with no payload there goes into a shared find task. That task
 * tries the disk, queues further expansions and asks the host for what is absent or old. Expansion
 * results enter the building cache on the render thread, where a later scheduling pass picks them
 * up. Listing has to come before scheduling, which works on the list it fills.
 */
#include "mapengine/render/indoor/tg_indoor_tasks.hpp"

#include <cstdio>
#include <cstring>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

TgIndoorBuildingManager* Manager(VmapEngine* e) { return e != nullptr ? e->indoorBuildingManager : nullptr; }

}  // namespace

// ---- find task ----

void TgFindIndoorBuildingTask::SetTaskName(TgRenderContext* context, int kind) {
  // The name is the kind in decimal, "10" for the indoor kind, so find tasks of one kind share it
  // and the scheduler can tell that one is still listed.
  std::snprintf(m_name, sizeof(m_name), "%d", kind);
  m_context = context;
  m_parameters.SetWithRenderContext(context);
}

bool TgFindIndoorBuildingTask::AddBuilding(const TgIndoorBuildingPrimary& primary) {
  // Both lists grow together or not at all, because RunTask uses one index for a primary and its
  // state.
  if (m_list.Add(primary.buildingId.c_str(), primary.floor, primary.version, kGridPending) < 0) return false;
  m_primaries.push_back(primary);
  return true;
}

void TgFindIndoorBuildingTask::RunTask(TgAsyncTaskManager* loader) {
  TgIndoorBuildingManager* m = m_manager;
  if (m == nullptr || loader == nullptr || m_expansion == nullptr) return;
  AsyncTaskList* expansions = m_expansion->GetTaskList();
  bool expanded = false, requested = false;
  for (size_t i = 0; i < m_primaries.size(); ++i) {
    const TgIndoorBuildingPrimary& p = m_primaries[i];
    const std::string key = p.KeyName();
    // Things may have changed since the scheduling pass, so the expansion list and the building
    // cache are checked again before the payload is looked up.
    if (expansions->FindTask(key.c_str())) {
      m_list.states[i] = kGridPending;
      continue;
    }
    if (m->buildingCache()->GetItem(nullptr, key.c_str(), true) != nullptr) {
      m_list.states[i] = kGridReady;
      continue;
    }
    int version = p.version;
    m->dataCache()->Lock();
    const int b = m->checkExistIndoorBuildingData(p.buildingId.c_str(), p.floor, &version);
    m->dataCache()->UnLock();
    // An old payload (6) takes both this branch and the next: it is expanded now and also
    // requested again. With stored version 5 and a primary of version 0, the host is told version
    // 5 and code 6; for a payload not found (0) it is told the primary's version.
    if (b == 1 || b == 6) {
      auto* task = new TgExpandIndoorBuildingTask;
      task->m_manager = m;
      task->SetFound(m_context, p, m_parameters);
      expansions->AddTask(task);
      expanded = true;
    }
    if ((b == 0 || b == 6) && loader->m_hooks.addToIndoorList != nullptr) {
      loader->m_hooks.addToIndoorList(p.buildingId.c_str(), p.floor, b == 6 ? version : p.version, b,
                                      loader->m_userData);
      requested = true;
    }
    m_list.states[i] = static_cast<uint8_t>(b);
  }
  // One signal and one host call serve the whole batch, after the loop has added its tasks and
  // requests.
  if (expanded) m_expansion->SendCondSignal(true);
  if (requested && loader->m_hooks.loadMapData != nullptr) loader->m_hooks.loadMapData(loader->m_userData, loader);
  loader->GetTaskList()->AddTaskResult(new AsyncTaskResult(kResultGridLoaded, m_name));
}

// ---- expansion ----

void TgExpandIndoorBuildingTask::SetExistGridName(TgRenderContext* context, const TgIndoorBuildingPrimary& primary) {
  TgMapParameter parameters;
  parameters.SetWithRenderContext(context);
  SetFound(context, primary, parameters);
}

void TgExpandIndoorBuildingTask::SetFound(TgRenderContext* context, const TgIndoorBuildingPrimary& primary,
                                          const TgMapParameter& parameters) {
  m_context = context;
  m_primary = primary;
  m_parameters = parameters;
  m_key = primary.KeyName();
}

void TgExpandIndoorBuildingTask::RunTask(TgAsyncTaskManager* expansion) {
  if (expansion == nullptr || m_manager == nullptr) return;
  VmapEngine* e = expansion->GetEngine();
  TgIndoorBuildContext ctx;
  ctx.engine = e;
  const StyleSheetRef sheet = vmap_style_get(e, kStyleSheetIndoor);
  ctx.sheet = sheet.get();
  ctx.sheetRef = sheet;
  ctx.parameters = m_parameters;
  ctx.referenceLevel = m_context != nullptr ? m_context->GetMapState().referenceLevel : 12;
  if (e != nullptr) {
    ctx.labelScale = e->labelScale;
    // A scale of zero or less counts as 1, which keeps the divisions below defined. An icon width
    // of 48 at scale 2 gives an icon size of 24.
    const float style = styleScaleFactor() > 0 ? styleScaleFactor() : 1.0f;
    if (e->iconWidth > 0) ctx.iconSize = static_cast<float>(e->iconWidth) / style;
    if (e->bigIconWidth > 0) ctx.bigIconSize = static_cast<float>(e->bigIconWidth) / style;
  }
  // Disk mutex first, data cache second, released in reverse: a thread taking the two the other
  // way round could deadlock with this one.
  if (e != nullptr && e->diskMutex != nullptr) Vexabase_LockMutex(e->diskMutex);
  m_manager->dataCache()->Lock();
  TgIndoorBuilding* building =
      m_manager->processIndoorBuildingData(m_primary.buildingId.c_str(), m_primary.floor, m_key, ctx);
  m_manager->dataCache()->UnLock();
  if (e != nullptr && e->diskMutex != nullptr) Vexabase_UnlockMutex(e->diskMutex);
  // Posted for a null building too; processing that result then does nothing.
  expansion->GetTaskList()->AddTaskResult(new TgExpandIndoorBuildingTaskResult(m_key.c_str(), building, m_manager));
}

void TgExpandIndoorBuildingTaskResult::DoProcess(AsyncTaskList*, VmapEngine*, TgRenderContext* context) {
  if (m_building == nullptr || m_manager == nullptr) return;
  TgIndoorBuildingCache* cache = m_manager->buildingCache();
  cache->Lock();
  if (cache->Size() >= cache->Capacity()) m_manager->ReleaseNoRequiredIndoorGLBufferData();
  TgIndoorBuilding* b = m_building;
  // Ownership leaves the result here, because its destructor deletes what it still holds. From now
  // on the building belongs to the cache or is deleted below.
  m_building = nullptr;
  if (cache->InsertItem(nullptr, b, false, false)) {
    m_manager->setLabelsChanged();
    if (context != nullptr) context->SetStationaryCount(1);
  } else {
    delete b;
  }
  cache->UnLock();
}

// ---- scheduling ----

void tv_vmap_getViewportIndoorBuildings(VmapEngine* e, TgRenderContext* context) {
  TgIndoorBuildingManager* m = Manager(e);
  if (m == nullptr || context == nullptr || e->tilesMgr == nullptr) return;
  const GridsDescription* grids = e->tilesMgr->GetMapTilesWithType(1);
  BuildingsDescription* list = e->tilesMgr->GetBuildingsDescription();
  if (grids == nullptr || list == nullptr) return;
  for (int32_t i = 0; i < grids->count; ++i) {
    if (grids->states[i] != kGridReady || grids->objects[i] == nullptr) continue;
    const auto* grid = static_cast<const TgGrid*>(grids->objects[i]);
    for (const std::string& id : grid->IndoorBuildingIds()) {
      int floor = TgIndoorBuildingManager::kNoFloor;
      m->getActiveOrDefaultFloor(id.c_str(), &floor);
      // A floor still at -9999 fits the 16-bit field, and the missing state lets the scheduler
      // pass the building to the find task.
      list->Add(id.c_str(), static_cast<int16_t>(floor), 0, kGridMissing);
    }
  }
}

int vmap_scheduleViewportIndoorBuildings(VmapEngine* e, TgRenderContext* context, TgAsyncTaskManager* expansion,
                                         TgAsyncTaskManager* loader) {
  TgIndoorBuildingManager* m = Manager(e);
  if (m == nullptr || context == nullptr || expansion == nullptr || loader == nullptr || e->tilesMgr == nullptr) {
    return 0;
  }
  BuildingsDescription* list = e->tilesMgr->GetBuildingsDescription();
  if (list == nullptr || list->count == 0) return 0;
  AsyncTaskList* expansions = expansion->GetTaskList();
  std::unique_ptr<TgFindIndoorBuildingTask> find;
  int queued = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    TgIndoorBuildingPrimary p;
    p.SetTgIndoorBuildingPrimaryName(context->GetMapState().referenceName, list->entries[i].id);
    p.floor = list->entries[i].floor;
    p.version = list->entries[i].version;
    const std::string key = p.KeyName();
    if (TgIndoorBuilding* b = m->buildingCache()->GetItem(nullptr, key.c_str(), true)) {
      list->states[i] = kGridReady;
      list->objects[i] = b;
      continue;
    }
    if (expansions->FindTask(key.c_str())) {
      list->states[i] = kGridPending;
      continue;
    }
    char dataKey[64];
    BuildingsDescription::SetKeyName(list->entries[i].id, p.floor, dataKey, sizeof(dataKey));
    m->dataCache()->Lock();
    VmapIndoorBuildingData* d = m->dataCache()->GetItem(nullptr, dataKey, false);
    // Read under the lock, since another thread may drop the payload once it is released; after
    // that the pointer is just compared with null.
    const bool parsed = d != nullptr && d->parsed != nullptr;
    m->dataCache()->UnLock();
    if (d != nullptr) {
      list->states[i] = kGridRawPresent;
      if (parsed) {
        auto* task = new TgExpandIndoorBuildingTask;
        task->m_manager = m;
        task->SetExistGridName(context, p);
        expansions->AddTask(task);
        ++queued;
      }
      continue;
    }
    // An entry in another state, such as pending, is left alone so that it is not looked up again.
    if (list->states[i] != kGridMissing && list->states[i] != kGridRequestAgain) continue;
    if (!find) {
      find = std::make_unique<TgFindIndoorBuildingTask>();
      find->SetTaskName(context, TgFindIndoorBuildingTask::kIndoorKind);
      find->m_expansion = expansion;
      find->m_manager = m;
    }
    find->AddBuilding(p);
  }
  // While a find task of this name is listed, the new one is discarded with its batch. Its entries
  // keep their states, so a later pass can collect them again.
  if (find && find->Buildings().count > 0 && !loader->GetTaskList()->FindTask(find->GetTaskName())) {
    loader->GetTaskList()->AddTask(find.release());
  }
  return queued;
}
