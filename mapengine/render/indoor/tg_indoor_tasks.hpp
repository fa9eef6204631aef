#pragma once
// Indoor payloads between the host, the disk, memory and the screen: the two
// memory caches of the indoor manager (parsed payloads and expanded
// buildings), the frame's find task on the loader worker, the expansion task
// on the expansion worker, its result on the render thread, and the frame's
// scheduling of the buildings in view.
//
// Locks: the engine's disk mutex, then the data cache's lock, then the disk
// front's mutex; the building cache's lock alone. The floor map of the
// manager has its own lock, never held while another is taken.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/cache/memory_cache.hpp"
#include "mapengine/data/core/async_task.hpp"
#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/render/buildings_description.hpp"
#include "mapengine/render/indoor/tg_indoor_building.hpp"
#include "mapengine/render/indoor/vmap_indoor_building_data.hpp"

class TgIndoorBuildingManager;

// Expanded buildings by building key (32).
class TgIndoorBuildingCache : public MemoryCache<TgIndoorBuilding> {
 public:
  explicit TgIndoorBuildingCache(int32_t capacity) : MemoryCache(capacity) {}
  ~TgIndoorBuildingCache() override { Reset(); }
  void ReleaseItemData(TgIndoorBuilding* b) override {
    b->releaseAll();
    delete b;
  }
  const char* GetKeyStr(const TgIndoorBuilding* b) const override { return b->GetKeyStr(); }
  int32_t ReleaseNotKept(const std::function<bool(const TgIndoorBuilding&)>& keep) {
    Guard g(this, true);
    return DeleteItemsNotKeptLocked(nullptr, keep);
  }
  // The buildings in cache order, for walking under the lock.
  template <class F>
  void ForEach(const F& f) {
    Guard g(this, true);
    for (int32_t i = 0; i < CountLocked(); ++i) f(*ItemAt(i));
  }
};

// Parsed payloads by "<id>-<floor>" (32).
class IndoorBuildingDataMemoryCache : public MemoryCache<VmapIndoorBuildingData> {
 public:
  explicit IndoorBuildingDataMemoryCache(int32_t capacity) : MemoryCache(capacity) {}
  ~IndoorBuildingDataMemoryCache() override { Reset(); }
  void ReleaseItemData(VmapIndoorBuildingData* d) override { delete d; }
  const char* GetKeyStr(const VmapIndoorBuildingData* d) const override {
    return const_cast<VmapIndoorBuildingData*>(d)->GetKeyName();
  }
};

// The frame's look-up of the buildings missing from memory (loader worker).
class TgFindIndoorBuildingTask : public AsyncTask {
 public:
  static constexpr int kIndoorKind = 10;
  void SetTaskName(TgRenderContext* context, int kind);
  // Copies the primary into the next slot (state 3); false on a full list.
  bool AddBuilding(const TgIndoorBuildingPrimary& primary);
  const char* GetTaskName() override { return m_name; }
  void RunTask(TgAsyncTaskManager* loader) override;
  const BuildingsDescription& Buildings() const { return m_list; }

  TgAsyncTaskManager* m_expansion = nullptr;
  TgIndoorBuildingManager* m_manager = nullptr;

 private:
  char m_name[8] = {};
  BuildingsDescription m_list;
  std::vector<TgIndoorBuildingPrimary> m_primaries;
  TgRenderContext* m_context = nullptr;
  TgMapParameter m_parameters;
};

// Builds one building from its parsed payload (expansion worker).
class TgExpandIndoorBuildingTask : public AsyncTask {
 public:
  // The key of a primary.
  static std::string SetPrimaryKey(const TgIndoorBuildingPrimary& primary) { return primary.KeyName(); }
  // Names the task by the primary's key and takes the camera (render thread).
  void SetExistGridName(TgRenderContext* context, const TgIndoorBuildingPrimary& primary);
  // The same with camera values taken earlier (any thread).
  void SetFound(TgRenderContext* context, const TgIndoorBuildingPrimary& primary, const TgMapParameter& parameters);
  const char* GetTaskName() override { return m_key.c_str(); }
  void RunTask(TgAsyncTaskManager* expansion) override;

  TgIndoorBuildingManager* m_manager = nullptr;

 private:
  TgIndoorBuildingPrimary m_primary;
  TgRenderContext* m_context = nullptr;
  TgMapParameter m_parameters;
  std::string m_key;
};

// The built building (or none), put into the building cache.
class TgExpandIndoorBuildingTaskResult : public AsyncTaskResult {
 public:
  TgExpandIndoorBuildingTaskResult(const char* key, TgIndoorBuilding* building, TgIndoorBuildingManager* manager)
      : AsyncTaskResult(kResultIndoorBuilding, key), m_building(building), m_manager(manager) {}
  ~TgExpandIndoorBuildingTaskResult() override { delete m_building; }
  void DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) override;

 private:
  TgIndoorBuilding* m_building;
  TgIndoorBuildingManager* m_manager;
};

// The frame's viewport building list from the ready building grids in view:
// each indoor id a grid lists, with the floor the manager chooses.
void tv_vmap_getViewportIndoorBuildings(VmapEngine* engine, TgRenderContext* context);
// Per entry of the viewport building list: cached (2), pending (3), parsed
// payload in memory (1, an expansion queued), else into the frame's find
// task. The number of expansion tasks queued.
int vmap_scheduleViewportIndoorBuildings(VmapEngine* engine, TgRenderContext* context, TgAsyncTaskManager* expansion,
                                         TgAsyncTaskManager* loader);
