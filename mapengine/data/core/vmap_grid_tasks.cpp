#include "mapengine/data/core/vmap_grid_tasks.hpp"

#include <cstdio>

#include "mapengine/data/core/tg_async_task_manager.hpp"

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
  if (task->Grids().count == 0) {
    delete task;
    return 0;
  }
  task->m_expansion = expansion;
  loader->GetTaskList()->AddTask(task);
  return 1;
}
