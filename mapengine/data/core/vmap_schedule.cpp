#include "mapengine/data/core/vmap_schedule.hpp"

#include <memory>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/core/vmap_grid_tasks.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"

int vmap_scheduleViewportGrids(VmapEngine* e, TgRenderContext* context, TgAsyncTaskManager* expansion,
                               TgAsyncTaskManager* loader, int kind) {
  if (e == nullptr || context == nullptr || expansion == nullptr || loader == nullptr || e->tilesMgr == nullptr) {
    return 0;
  }
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(kind);
  GridDataMemoryCache* raw = vmap_engine_get(e, kind);
  if (list == nullptr || list->count == 0 || raw == nullptr || e->tgGridCache == nullptr) return 0;
  const MapState& camera = context->GetMapState();
  TgGridPrimary primary;
  primary.styleLevel = CTvVexaEnv::GetStyleGridLevel(static_cast<int>(camera.zoom));
  primary.reference = camera.referenceName;
  primary.kind = kind;
  AsyncTaskList* expansions = expansion->GetTaskList();
  std::unique_ptr<TgFindDiskGridsTask> find;
  int queued = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    primary.name = list->names[i];
    char key[60];
    TgSetGridKeyName(key, sizeof(key), primary);
    if (TgGrid* grid = e->tgGridCache->GetItem(e, key, true)) {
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
      find->AddGrid(primary);
    }
  }
  if (find && find->Grids().count > 0) {
    find->m_expansion = expansion;
    loader->GetTaskList()->AddTask(find.release());
  }
  return queued;
}
