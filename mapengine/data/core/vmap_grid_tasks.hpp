#pragma once
// The workers' grid tasks and the look-ups they run.
//
// Loader worker: the find task (a batch of grids that are neither ready,
// pending nor in memory: looked for in the offline city files and on disk;
// found grids are expanded, missing ones reported to the engine object's
// hooks) and the version update task (grids whose stored copy is older than
// the service's, reported to the update hooks).
// Expansion worker: the expansion task (a grid's raw data decoded and built
// into a TgGrid, with the disk mutex and the kind's raw cache lock held)
// whose result installs the grid into the ready cache on the render thread;
// and the raster conversion task (a satellite image decoded into a bitmap
// record of the raw satellite cache).

#include <cstdint>
#include <string>

#include "mapengine/data/core/async_task.hpp"
#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/tg_map_parameter.hpp"

struct VmapEngine;
struct VmapGridData;
class TgGrid;
class TgRenderContext;
class TgAsyncTaskManager;

// What a vector grid task is about.
struct TgGridPrimary {
  int32_t styleLevel = 0;
  std::string reference;
  std::string name;
  int32_t kind = 0;
};

// The ready grid key "%s-%s-%d-%d" (reference, name, kind, style level),
// cut to fit and always terminated.
void TgSetGridKeyName(char* buffer, size_t size, const TgGridPrimary& primary);

// Where a grid's data is (disk mutex held): 1 in memory, offline or on disk
// and current; 5 on disk but stale; 0 nowhere (and for traffic, or with the
// stores closed, when it is not in memory).
int vmap_findGridData(VmapEngine* engine, int kind, const char* name);
// The grid's raw record (disk mutex and the kind's cache lock held, `lock`
// clear): the cached one, else loaded from the offline files or the grid
// store into the cache. None when it is nowhere or the cache refuses it.
VmapGridData* vmap_loadGridData(VmapEngine* engine, int kind, const char* name, bool lock);

// Asks the grid store to start reading the records of those of `grids` that
// vmap_findGridData would look up there (disk mutex held), so that a batch's
// look-ups and expansions find them read. A hint only. The number of those
// grids the store holds.
int vmap_willNeedGridData(VmapEngine* engine, const TgGridPrimary* grids, int count);

class TgExpandGridTask : public AsyncTask {
 public:
  static constexpr int kKeyField = 50;
  // Copies the primary, names the task with its grid key and takes the
  // camera values of the render context.
  // (render thread)
  void SetExistGridName(TgRenderContext* context, const TgGridPrimary& primary);
  // The same with camera values and buffer use taken earlier (any thread).
  void SetFoundGrid(TgRenderContext* context, const TgGridPrimary& primary, const TgMapParameter& parameters,
                    bool useSharedBuffers);
  const char* GetTaskName() override { return m_key; }
  void RunTask(TgAsyncTaskManager* manager) override;
  // Grids expand side by side: each reads its record under the locks and
  // builds from its own copy of the tile.
  bool RunsBesideOthers() const override { return true; }

  TgMapParameter m_parameters;

 private:
  bool m_useSharedBuffers = true;
  TgGridPrimary m_primary;
  TgRenderContext* m_context = nullptr;
  char m_key[kKeyField] = {};
};

// The expanded grid (or none), installed into the ready vector grid cache on
// the render thread with the shared buffers bound.
class TgVectorGridExpandedOverResult : public AsyncTaskResult {
 public:
  TgVectorGridExpandedOverResult(const char* key, TgGrid* grid)
      : AsyncTaskResult(kResultVectorGridExpanded, key), m_grid(grid) {}
  ~TgVectorGridExpandedOverResult() override;
  void DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) override;

 private:
  TgGrid* m_grid;
};

class TgFindDiskGridsTask : public AsyncTask {
 public:
  // Keeps the render context and the kind, names the task "<kind>" and takes
  // the camera values.
  void SetTaskName(TgRenderContext* context, int kind);
  // Adds a grid of the task's kind (state 3); others are ignored.
  void AddGrid(const TgGridPrimary& primary);
  const char* GetTaskName() override { return m_name; }
  void RunTask(TgAsyncTaskManager* manager) override;

  const GridsDescription& Grids() const { return m_grids; }
  TgAsyncTaskManager* m_expansion = nullptr;
  TgMapParameter m_parameters;

 private:
  GridsDescription m_grids;
  bool m_useSharedBuffers = true;
  TgGridPrimary m_primaries[GridsDescription::kMaxGrids];
  int m_kind = 0;
  TgRenderContext* m_context = nullptr;
  char m_name[16] = {};
};

class TgTMCGrid;

// Decodes a traffic grid from the traffic data cache (expansion worker).
class TgExpandTmcGridTask : public AsyncTask {
 public:
  // Names the task with the traffic key and takes the camera values (render
  // thread).
  void SetData(TgRenderContext* context, const char* reference, const char* name);
  // The traffic key "%s-%s-%d" (reference, name, 4).
  static void SetPrimaryKey(const char* reference, const char* name, char* buffer, size_t size);
  const char* GetTaskName() override { return m_key; }
  // Only current raw data is decoded; otherwise the result carries no grid.
  void RunTask(TgAsyncTaskManager* manager) override;

 private:
  char m_reference[kGridNameField] = {};
  char m_name[kGridNameField] = {};
  char m_key[50] = {};
  TgMapParameter m_parameters;
};

class TgTmcVectorGridExpandedOverResult : public AsyncTaskResult {
 public:
  TgTmcVectorGridExpandedOverResult(const char* key, TgTMCGrid* grid)
      : AsyncTaskResult(kResultTrafficGridExpanded, key), m_grid(grid) {}
  ~TgTmcVectorGridExpandedOverResult() override;
  // Inserts the grid into the ready traffic grid cache; a refused grid goes.
  void DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) override;

 private:
  TgTMCGrid* m_grid;
};

// Turns a raster tile's image into a bitmap record of the kind's raw cache
// (expansion worker). The 8-byte empty tile (bytes 4-7 A8 A8 A8 00) becomes
// a record without data. An image that does not decode into a 256 x 256
// tile is dropped from the ring cache, so it is asked for again, and the
// task ends without a record; a tile's texture made earlier stays.
class BmpMapTextureConvertTask : public AsyncTask {
 public:
  // "%s-%d" of the grid name and kind.
  static void SetPrimaryKey(const char* name, int kind, char* buffer, size_t size);
  // Takes the malloc'ed bytes (freed with the task).
  void SetData(int kind, const char* name, uint8_t* bytes, uint32_t size);
  void SetKeyName(const char* key);
  ~BmpMapTextureConvertTask() override;
  const char* GetTaskName() override { return m_key; }
  // Without bytes, they are read from the ring cache by grid name.
  void RunTask(TgAsyncTaskManager* manager) override;

 private:
  char m_name[kGridNameField] = {};
  char m_key[50] = {};
  int m_kind = 3;
  uint8_t* m_bytes = nullptr;
  uint32_t m_size = 0;
};

// The 8-byte code of a tile the service has no image for.
bool VmapIsEmptyRasterTile(const uint8_t* bytes, uint32_t size);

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
