#pragma once
// The workers' grid tasks: the version update task (loader worker), which
// reports grids whose stored copy is older than the service's to the engine
// object's update hooks.

#include <cstdint>

#include "mapengine/data/core/async_task.hpp"
#include "mapengine/data/core/grids_description.hpp"

struct VmapEngine;
class TgRenderContext;
class TgAsyncTaskManager;

class TgVersionUpdateGridsTask : public AsyncTask {
 public:
  // Names the task "version-<kind>" and keeps the kind.
  void SetTaskName(TgRenderContext* context, int kind);
  // Adds the grid with state 6 when its kind is the task's.
  void AddGrid(const char* name, int kind);
  const char* GetTaskName() override { return m_name; }
  // Calls the manager's add-to-update-list hook per grid and, when it was
  // called at least once, the update-map-data hook once; posts a type-6
  // result.
  void RunTask(TgAsyncTaskManager* manager) override;

  const GridsDescription& Grids() const { return m_grids; }
  TgAsyncTaskManager* m_expansion = nullptr;

 private:
  GridsDescription m_grids;
  int m_kind = 0;
  TgRenderContext* m_context = nullptr;
  char m_name[32] = {};
};

// Queues a version update task of `kind` with the grids of `list` on the
// loader manager; 1 when queued, 0 for a missing argument or no grid. The
// caller wakes the worker.
int vmap_queueVersionUpdateTask(VmapEngine* engine, TgRenderContext* context, TgAsyncTaskManager* expansion,
                                TgAsyncTaskManager* loader, int kind, const GridsDescription* list);
