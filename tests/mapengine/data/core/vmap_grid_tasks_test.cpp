// The grid tasks and the frame's scheduling, run by hand on the test thread:
// what a batch finds where, what is queued, what the hooks hear.

#include "mapengine/data/core/vmap_grid_tasks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/core/vmap_schedule.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

// Three fifteen-digit names that differ only in the last digit. All begin with 13210023, the
// reference name the fixture puts into the map state and into each grid.
constexpr const char* kA = "132100231012300";
constexpr const char* kB = "132100231012301";
constexpr const char* kC = "132100231012302";

// Filled by the loader's hooks through its user pointer, so a test can check which grids were
// announced, in what order, and how often a load was asked for.
struct Heard {
  std::vector<std::pair<std::string, int>> added;  // name, state
  int loads = 0;
};

// Both managers work on one engine. A queued task stays in its list until a test runs it, which is
// why the tests can compare exact list sizes between two calls.
class GridTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    e = vmap_map_create((root.path().string() + "/").c_str());
    context.Init(e);
    // Zoom 15 and the reference name must agree with Primary() and with the grids put into the
    // caches. A cached grid of style level 14 does not count as ready here.
    context.GetMapState().zoom = 15.0f;
    std::strcpy(context.GetMapState().referenceName, "13210023");
    expansion = std::make_unique<TgAsyncTaskManager>(e);
    loader = std::make_unique<TgAsyncTaskManager>(e);
    // Hooks are set on the loader only. The lambdas capture nothing and reach the records through
    // this pointer, so it has to be set before a task runs.
    loader->m_userData = &heard;
    loader->m_hooks.addToGridList = [](const char* name, int, int state, void* user) {
      static_cast<Heard*>(user)->added.emplace_back(name, state);
    };
    loader->m_hooks.loadMapData = [](void* user, TgAsyncTaskManager*) { ++static_cast<Heard*>(user)->loads; };
  }
  void TearDown() override {
    // The managers are fixture members and outlive TearDown, so their lists are emptied here while
    // the engine they were built with still exists.
    expansion->GetTaskList()->Reset();
    loader->GetTaskList()->Reset();
    vmap_map_destory(e);
  }
  TgGridPrimary Primary(const char* name, int kind = 0) {
    TgGridPrimary p;
    p.styleLevel = 15;
    p.reference = "13210023";
    p.name = name;
    p.kind = kind;
    return p;
  }
  // Puts a four-byte record straight into the engine's memory, past the disk store. The buffer
  // comes from malloc and is handed over: no test frees it.
  void InMemory(int kind, const char* name) {
    auto* bytes = static_cast<uint8_t*>(std::malloc(4));
    std::memcpy(bytes, "VMP4", 4);
    vmap_putGridDataToMemory(e, kind, name, bytes, 4);
  }
  // Runs the newest task of a list on this thread.
  static void RunOne(TgAsyncTaskManager* m) {
    // The popped task belongs to this helper and is deleted on return. A failed assertion leaves
    // only the helper, not the calling test.
    std::unique_ptr<AsyncTask> task(m->GetTaskList()->PopTask());
    ASSERT_NE(task, nullptr);
    task->RunTask(m);
  }

  test_support::temp_dir root;
  VmapEngine* e = nullptr;
  TgRenderContext context;
  std::unique_ptr<TgAsyncTaskManager> expansion, loader;
  Heard heard;
};

TEST_F(GridTasks, AFindBatchSortsPendingInMemoryAndMissing) {
  InMemory(0, kB);
  char key[60];
  // The list finds a task by this key, so the check below proves that the pending task for kA is
  // registered under the name a later lookup would build.
  TgSetGridKeyName(key, sizeof(key), Primary(kA));
  auto* pending = new TgExpandGridTask;
  pending->SetExistGridName(&context, Primary(kA));
  expansion->GetTaskList()->AddTask(pending);
  ASSERT_TRUE(expansion->GetTaskList()->FindTask(key));

  auto* find = new TgFindDiskGridsTask;
  // The kind given here, 0, decides which grids AddGrid accepts. It comes first, so the kind 7
  // grid below is dropped and the count stays 3.
  find->SetTaskName(&context, 0);
  for (const char* n : {kA, kB, kC}) find->AddGrid(Primary(n));
  find->AddGrid(Primary(kC, 7));  // another kind: ignored
  find->m_expansion = expansion.get();
  ASSERT_EQ(find->Grids().count, 3);
  find->RunTask(loader.get());
  EXPECT_EQ(find->Grids().states[0], kGridPending);
  EXPECT_EQ(find->Grids().states[1], kGridRawPresent);
  EXPECT_EQ(find->Grids().states[2], kGridMissing);
  // kA adds nothing because its task is already queued, kB in memory adds one task, and kC has no
  // data to expand: 1 + 1 = 2.
  EXPECT_EQ(expansion->GetTaskList()->Size(), 2);  // the pending one and one new
  // Only the missing grid is announced to the hook, with state 0. kA and kB need no request. The
  // load hook is called once for the whole batch.
  ASSERT_EQ(heard.added.size(), 1u);
  EXPECT_EQ(heard.added[0], std::make_pair(std::string(kC), 0));
  EXPECT_EQ(heard.loads, 1);
  EXPECT_EQ(loader->GetTaskList()->ResultSize(), 1);
  // RunTask was called directly and the task was never put into a list, so the test has to free
  // it.
  delete find;
}

TEST_F(GridTasks, AStaleDiskCopyIsExpandedAndAskedForAgain) {
  const uint8_t tile[8] = {'V', 'M', 'P', '4', 0, 0, 0, 0};
  ASSERT_EQ(vmap_saveGridDataToDisk(e, 0, kA, tile, sizeof(tile), 3), 1);
  vmap_tilestatus_rec* rec = vmap_tilestatus_find(e->tileStatus, kA);
  ASSERT_NE(rec, nullptr);
  // Changing the stored record in place is what makes the copy stale. The next test saves the same
  // tile without this step and gets kGridRawPresent.
  rec->status = 2;
  rec->stamp = 0;
  auto find = std::make_unique<TgFindDiskGridsTask>();
  find->SetTaskName(&context, 0);
  find->AddGrid(Primary(kA));
  find->m_expansion = expansion.get();
  find->RunTask(loader.get());
  EXPECT_EQ(find->Grids().states[0], kGridStaleOnDisk);
  // A stale copy takes both paths: it is queued for expansion, so there is something to use, and
  // announced to the hook with its stale state, so newer data can be requested.
  EXPECT_EQ(expansion->GetTaskList()->Size(), 1);
  ASSERT_EQ(heard.added.size(), 1u);
  EXPECT_EQ(heard.added[0].second, kGridStaleOnDisk);
  // The expansion loads the stored copy into memory.
  RunOne(expansion.get());
  EXPECT_NE(e->roadMapCache->GetItem(e, kA, true), nullptr);
}

// The store is asked only for the grids a find batch looks up there: on disk
// and current or stale, not in memory, not traffic; none with the stores
// closed. The batch then finds what it found without the hint.
TEST_F(GridTasks, AFindBatchAsksTheStoreOnlyForTheGridsItLooksUpThere) {
  const uint8_t tile[8] = {'V', 'M', 'P', '4', 0, 0, 0, 0};
  ASSERT_EQ(vmap_saveGridDataToDisk(e, 0, kA, tile, sizeof(tile), 3), 1);
  ASSERT_EQ(vmap_saveGridDataToDisk(e, 0, kB, tile, sizeof(tile), 3), 1);
  InMemory(0, kB);
  const TgGridPrimary grids[] = {Primary(kA), Primary(kB), Primary(kC), Primary(kA, 4)};
  // Of the four only kA counts: kB is saved but also in memory, kC was never saved, and the last
  // has the traffic kind 4.
  EXPECT_EQ(vmap_willNeedGridData(e, grids, 4), 1);
  // An empty count, a null array and a null engine each give 0 rather than failing.
  EXPECT_EQ(vmap_willNeedGridData(e, grids, 0), 0);
  EXPECT_EQ(vmap_willNeedGridData(e, nullptr, 4), 0);
  EXPECT_EQ(vmap_willNeedGridData(nullptr, grids, 4), 0);

  auto find = std::make_unique<TgFindDiskGridsTask>();
  find->SetTaskName(&context, 0);
  for (const char* n : {kA, kC}) find->AddGrid(Primary(n));
  find->m_expansion = expansion.get();
  find->RunTask(loader.get());
  EXPECT_EQ(find->Grids().states[0], kGridRawPresent);
  EXPECT_EQ(find->Grids().states[1], kGridMissing);
  RunOne(expansion.get());
  EXPECT_NE(e->roadMapCache->GetItem(e, kA, true), nullptr);

  // The same four grids that gave 1 above give 0 now, so the flag alone makes the difference. It
  // is set back before TearDown destroys the engine.
  e->storesOpen = false;
  EXPECT_EQ(vmap_willNeedGridData(e, grids, 4), 0);
  e->storesOpen = true;
}

TEST_F(GridTasks, SchedulingQueuesOnceAndAllReadyQueuesNothing) {
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(0);
  list->Reset();
  list->Add(kA, 0, 0);
  list->Add(kB, 0, 0);
  InMemory(0, kA);
  // The return value counts expansion tasks: 1 for kA, whose data is in memory. The find task for
  // kB goes to the loader and is not counted.
  EXPECT_EQ(vmap_scheduleViewportGrids(e, &context, expansion.get(), loader.get(), 0), 1);
  EXPECT_EQ(list->states[0], kGridRawPresent);
  EXPECT_EQ(list->states[1], kGridMissing);
  EXPECT_EQ(loader->GetTaskList()->Size(), 1);  // the find task for B
  // Clearing the states stands for a new frame. The second call must learn from the expansion list
  // that kA is already queued, so it reports pending and the list stays at one task.
  list->states[0] = list->states[1] = 0;
  EXPECT_EQ(vmap_scheduleViewportGrids(e, &context, expansion.get(), loader.get(), 0), 0);
  EXPECT_EQ(list->states[0], kGridPending);
  EXPECT_EQ(expansion->GetTaskList()->Size(), 1);

  // Both ready: no task, no find task.
  expansion->GetTaskList()->Reset();
  // Both lists are emptied so that the sum of 0 at the end covers only the last scheduling call.
  loader->GetTaskList()->Reset();
  for (const char* n : {kA, kB}) {
    auto* grid = new TgGrid(false);
    grid->SetGrid("13210023", n, 0, 15);
    ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, grid));
  }
  EXPECT_EQ(vmap_scheduleViewportGrids(e, &context, expansion.get(), loader.get(), 0), 0);
  EXPECT_EQ(list->states[0], kGridReady);
  EXPECT_NE(list->objects[1], nullptr);
  EXPECT_EQ(loader->GetTaskList()->Size() + expansion->GetTaskList()->Size(), 0);
}

TEST_F(GridTasks, BuildingGridsReadyInTheCacheAreMarkedReady) {
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(1);
  list->Reset();
  list->Add(kA, 1, kGridPending);
  list->Add(kB, 1, kGridPending);
  list->Add(kC, 1, kGridMissing);
  auto* grid = new TgGrid(false);
  grid->SetGrid("13210023", kA, 1, 15);
  ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, grid));
  auto* other = new TgGrid(false);  // another style level: not this zoom's
  // Level 14 against the context's zoom of 15: the name and kind match, yet kB stays pending and
  // gets no object.
  other->SetGrid("13210023", kB, 1, 14);
  ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, other));
  tv_vmap_updateExistedBldStatus(e, &context, 1);
  EXPECT_EQ(list->states[0], kGridReady);
  // The list receives the very object held by the cache, not a copy. Entries without a matching
  // cached grid keep the state they had.
  EXPECT_EQ(list->objects[0], grid);
  EXPECT_EQ(list->states[1], kGridPending);
  EXPECT_EQ(list->objects[1], nullptr);
  EXPECT_EQ(list->states[2], kGridMissing);
  EXPECT_EQ(expansion->GetTaskList()->Size() + loader->GetTaskList()->Size(), 0);  // nothing queued
}

TEST_F(GridTasks, VersionUpdatesOfNoGridQueueNothing) {
  GridsDescription none;
  EXPECT_EQ(vmap_queueVersionUpdateTask(e, &context, expansion.get(), loader.get(), 0, &none), 0);
  EXPECT_EQ(vmap_queueVersionUpdateTask(e, &context, expansion.get(), nullptr, 0, &none), 0);
  GridsDescription one;
  // The kind argument selects from the list: asked for kind 0 this entry is skipped and the result
  // is 0, asked for kind 7 it gives one task, named "version-" plus the kind.
  one.Add(kA, 7, kGridRequestAgain);
  EXPECT_EQ(vmap_queueVersionUpdateTask(e, &context, expansion.get(), loader.get(), 0, &one), 0);  // kind 7 grid
  EXPECT_EQ(vmap_queueVersionUpdateTask(e, &context, expansion.get(), loader.get(), 7, &one), 1);
  EXPECT_TRUE(loader->GetTaskList()->FindTask("version-7"));
}

TEST_F(GridTasks, RasterConversionOfEmptySolidAndBadImages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool recorded;
    uint32_t size;
  };
  // An empty tile is still recorded, with size 0, whereas a bad image leaves no record at all.
  // That difference lets later frames tell a known empty tile from a missing one.
  const Case cases[] = {
      {"the service's empty tile", {0, 1, 0, 1, 0xA8, 0xA8, 0xA8, 0}, true, 0},
      {"a solid tile", {0, 1, 0, 1, 0x10, 0x20, 0x30, 0}, true, 196608},
      {"a solid tile of another size", {0, 2, 0, 1, 0x10, 0x20, 0x30, 0}, false, 0},
      {"not an image", std::vector<uint8_t>(40, 7), false, 0},
  };
  for (const Case& c : cases) {
    // Every case uses the same key, so a record left by the case before would make a rejected
    // image look accepted.
    e->satelliteCache->Reset();
    char key[50];
    BmpMapTextureConvertTask::SetPrimaryKey(kA, 3, key, sizeof(key));
    auto task = std::make_unique<BmpMapTextureConvertTask>();
    auto* bytes = static_cast<uint8_t*>(std::malloc(c.bytes.size()));
    std::memcpy(bytes, c.bytes.data(), c.bytes.size());
    // The task is given the malloc buffer itself, and the test does not free it afterwards.
    task->SetData(3, kA, bytes, static_cast<uint32_t>(c.bytes.size()));
    task->SetKeyName(key);
    // Emptied before each run so that the result count of 1 below belongs to this case alone.
    expansion->GetTaskList()->Reset();
    task->RunTask(expansion.get());
    VmapGridData* record = e->satelliteCache->GetItem(e, key, true);
    EXPECT_EQ(record != nullptr, c.recorded) << c.what;
    if (record != nullptr) {
      EXPECT_EQ(record->size, c.size) << c.what;
    }
    // Every run ends the pending state: a result is always posted.
    EXPECT_EQ(expansion->GetTaskList()->ResultSize(), 1) << c.what;
  }
  // Without bytes and nothing in the ring cache: nothing recorded.
  auto task = std::make_unique<BmpMapTextureConvertTask>();
  task->SetData(3, kB, nullptr, 0);
  task->SetKeyName("x-3");
  task->RunTask(expansion.get());
  EXPECT_EQ(e->satelliteCache->GetItem(e, "x-3", true), nullptr);
}

TEST_F(GridTasks, EmptyRasterTilesAreNotReadAgain) {
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(3);
  list->Reset();
  list->Add(kA, 3, 0);
  EXPECT_EQ(vmap_scheduleViewportBitmapTiles(e, expansion->GetTaskList(), 3), 0);
  EXPECT_EQ(list->states[0], kGridMissing);  // nothing in the ring cache
  // No data is set on this record, and its key has the form name-kind, here kA followed by "-3".
  // Finding it is enough for the scheduler to report an empty raster tile.
  auto* record = new VmapGridData;
  std::strcpy(record->name, kA);
  std::snprintf(record->key, sizeof(record->key), "%s-3", kA);
  ASSERT_TRUE(e->satelliteCache->InsertItem(e, record, true, false));
  // Each round clears the state as a new frame would, so the answer has to come from the cached
  // record every time, and no conversion is queued.
  for (int frame = 0; frame < 3; ++frame) {
    list->states[0] = 0;
    EXPECT_EQ(vmap_scheduleViewportBitmapTiles(e, expansion->GetTaskList(), 3), 0);
    EXPECT_EQ(list->states[0], kGridEmptyRaster);
  }
}

TEST_F(GridTasks, TrafficGridsExpandOnlyFromCurrentData) {
  GridsDescription* list = e->tilesMgr->GetMapTilesWithType(4);
  list->Reset();
  // Fourteen digits, one fewer than the other grids: the common prefix of kA, kB and kC.
  list->Add("13210023101230", 4, 0);
  EXPECT_EQ(vmap_scheduleViewportTmcGrids(e, &context, expansion->GetTaskList()), 0);
  EXPECT_EQ(list->states[0], kGridMissing);
  // A current record: one task, then pending.
  const uint8_t payload[] = {1, 't', 5, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0};
  auto* bytes = static_cast<uint8_t*>(std::malloc(sizeof(payload)));
  std::memcpy(bytes, payload, sizeof(payload));
  vmap_putGridDataToMemory(e, 4, "13210023101230", bytes, sizeof(payload));
  // The states follow the grid's way through the frames: data in memory queues one task, the
  // queued task then shows as pending, and once its result is processed the grid is ready.
  EXPECT_EQ(vmap_scheduleViewportTmcGrids(e, &context, expansion->GetTaskList()), 1);
  EXPECT_EQ(list->states[0], kGridRawPresent);
  EXPECT_EQ(vmap_scheduleViewportTmcGrids(e, &context, expansion->GetTaskList()), 0);
  EXPECT_EQ(list->states[0], kGridPending);
  RunOne(expansion.get());
  // Running the task is not the last step: its result is processed here before the traffic cache
  // is checked and the next scheduling call reports the grid ready.
  expansion->GetTaskList()->ProcessTaskResult(e, &context, false, 8);
  EXPECT_EQ(e->tgTmcGridCache->Size(), 1);
  EXPECT_EQ(vmap_scheduleViewportTmcGrids(e, &context, expansion->GetTaskList()), 0);
  EXPECT_EQ(list->states[0], kGridReady);
}

}  // namespace
