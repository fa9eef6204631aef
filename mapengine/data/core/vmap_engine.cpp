/*
 * Builds and tears down the engine record, lays out the folders under its data root, and opens and
 * closes the disk stores there. Host tile data enters by two routes: into the raw memory caches
 * picked by kind, or onto disk, where the tile status table decides what is evicted, replaced or
 * kept before the grid store is written. Disk store pointers change under the disk mutex, while
 * the atomic store flags let callers turn away early without it. Creation makes caches and mutexes
 * before it opens stores, and destruction closes the stores first. Coordinate conversion and icon
 * sizes are plain calculations beside this.
 */
#include "mapengine/data/core/vmap_engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "mapengine/base/base_log.hpp"
#include "mapengine/base/base_mutex.hpp"
#include "mapengine/base/base_time.hpp"
#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/cache/memory_cache_capacities.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/store/offline_map_manager.hpp"
#include "mapengine/data/store/recycle_db.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/data/store/tile_store.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"

namespace {

constexpr const char* kTileStoreSuffix = "cache/vmap4tiles/";
constexpr const char* kOfflineSuffix = "vmap/";
constexpr const char* kVersionSuffix = "vmap_engine_version.data";
constexpr const char* kIndoorSuffix = "cache/vmap_indoor/";
// At 30 characters this is the longest suffix, ahead of the version file's 24, and BuildPaths
// measures the root against it alone. A longer suffix added here has to be measured there instead.
constexpr const char* kIndoorLogoSuffix = "cache/vmap_indoor/indoor_logo/";
constexpr int kIndoorEntries = 32;
constexpr const char* kRingName = "sti";
// The order matters: vmap_delGridData pairs entry i with layer_slots[i] of a status record. The
// same four kinds are spelled out again in is_vmap4_vector_type.
constexpr int kVectorKinds[4] = {0, 1, 7, 8};
// Rounds of the eviction loop at most (more than the records a table holds).
constexpr int kEvictionRounds = 5002;

// 1 to 20 quadrant digits.
bool IsGridName(const char* name) {
  if (name == nullptr) return false;
  const size_t n = strnlen(name, kGridNameField);
  if (n == 0 || n > kMaxGridLevel) return false;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] < '0' || name[i] > '3') return false;
  }
  return true;
}

// An empty tileStoreFolder afterwards means that no root is known; vmap_basedb_create with a null
// root and vmap_basedb_open both test its first character.
void ClearPaths(VmapEngine* e) {
  for (char* p : {e->dataRoot, e->tileStoreFolder, e->ringCacheFolder, e->offlineFolder, e->versionFile,
                  e->indoorFolder, e->indoorLogoFolder}) {
    memset(p, 0, kVmapPathField);
  }
}

// Builds the six paths under `root`; false (nothing changed) when the root
// with its longest suffix does not fit a path field.
bool BuildPaths(VmapEngine* e, const char* root) {
  const size_t n = strlen(root);
  // An empty root gets no separator, so its paths come out relative to the working directory
  // rather than under "/".
  const bool needsSeparator = n > 0 && root[n - 1] != '/';
  const size_t base = n + (needsSeparator ? 1 : 0);
  // The >= leaves room for the terminator: a root of 225 bytes including its slash gives 225 + 30
  // = 255 and fits the 256-byte field, one of 226 is refused. Testing before ClearPaths keeps the
  // old paths on refusal.
  if (base + strlen(kIndoorLogoSuffix) >= static_cast<size_t>(kVmapPathField)) return false;
  // Copied before ClearPaths zeroes the fields, so `root` may point at the engine's own dataRoot.
  std::string r(root);
  if (needsSeparator) r += '/';
  ClearPaths(e);
  auto set = [&](char* field, const char* suffix) { snprintf(field, kVmapPathField, "%s%s", r.c_str(), suffix); };
  set(e->dataRoot, "");
  set(e->tileStoreFolder, kTileStoreSuffix);
  set(e->ringCacheFolder, kTileStoreSuffix);
  set(e->offlineFolder, kOfflineSuffix);
  set(e->versionFile, kVersionSuffix);
  set(e->indoorFolder, kIndoorSuffix);
  set(e->indoorLogoFolder, kIndoorLogoSuffix);
  return true;
}

// The error_code form reports a failure instead of throwing, and a folder that already exists is
// no error. Callers carry on after a failure and learn of it from the store that then fails to
// open.
void MakeFolder(const char* path, bool skipBackup) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) callback("vmap: folder %s cannot be created\n", path);
  if (skipBackup) AddSkipBackupAttributeToFile(path);
}

// The caller holds diskMutex. Freed pointers are set to null, so a second call does nothing for
// them and code that waited for the mutex sees that the stores are gone. The offline manager is
// closed but not deleted, because vmap_basedb_create opens the same object again.
void CloseStoresLocked(VmapEngine* e) {
  if (e->tileStore != nullptr) {
    vmap_tilestore_free(e->tileStore);
    e->tileStore = nullptr;
  }
  if (e->ringCache != nullptr) {
    e->ringCache->Close();
    delete e->ringCache;
    e->ringCache = nullptr;
  }
  if (e->offline != nullptr) e->offline->Close();
  if (e->tileStatus != nullptr) {
    vmap_tilestatus_close(e->tileStatus);
    e->tileStatus = nullptr;
  }
}

// The caller has checked tileStore. keySize must not exceed the 32 bytes of `key`; the two callers
// pass 22 and 24.
void DeleteStoreEntry(VmapEngine* e, const char* name, int kind, size_t keySize) {
  char key[32];
  CTvVexaEnv::SetGridKindKeyName(key, keySize, name, kind);
  vmap_tilestore_delete(e->tileStore, key);
}

}  // namespace

void vmap_update_version_file(const char* path) {
  // Opened without waiting and only as a regular file: a FIFO in its place
  // would otherwise hold the engine's creation up for ever (its read waits
  // for a writer that never comes), and a device or a folder is not ours to
  // write.
  int fd;
  // A signal can interrupt the open before it completes; that is no failure of the file, so it is
  // tried again.
  do {
    fd = ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    callback("vmap: version file %s cannot be opened\n", path);
    return;
  }
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file tested is the very one
  // written below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    callback("vmap: version file %s is not a regular file; left as it is\n", path);
    ::close(fd);
    return;
  }
  uint32_t stored = 0;
  // A newly created file yields 0 bytes and a cut one fewer than 4; either way `stored` cannot be
  // relied on and the version is written.
  const bool whole = ::pread(fd, &stored, sizeof(stored), 0) == static_cast<ssize_t>(sizeof(stored));
  // With the version at 91138, a stored 91137 is overwritten while 91138 and 91139 stay. The write
  // covers the first four bytes and does not truncate, so bytes after them survive.
  if (!whole || stored <= kVmapEngineDataVersion - 1) {
    const uint32_t current = kVmapEngineDataVersion;
    if (::pwrite(fd, &current, sizeof(current), 0) != static_cast<ssize_t>(sizeof(current))) {
      callback("vmap: version file %s cannot be written\n", path);
    }
  }
  ::close(fd);
}

// The order is binding: vmap_basedb_create locks diskMutex and calls into `offline`, so both must
// exist before it runs. It skips the indoor manager, still null then. Its result is not passed on;
// a caller learns from vmap_basedb_state whether stores were opened.
VmapEngine* vmap_map_create(const char* dataRoot) {
  auto* e = new VmapEngine;
  e->tilesMgr = new CTvVexaTilesMgr;
  InitIconWidth(e);
  // Label texts take the screen's scale, as the host's views over the map
  // do: the style font sizes grow with it until the host sets its own scale.
  e->labelScale = scaleFactor() > 0 ? scaleFactor() : 1.0f;

  // Written as 0 to 255 and stored as 0 to 1, so 41 becomes about 0.161.
  const float colours[5][4] = {{41, 150, 0, 255}, {222, 174, 0, 255}, {198, 0, 0, 255}, {83, 0, 0, 255},
                               {168, 191, 185, 255}};
  for (int i = 0; i < 5; ++i) {
    for (int c = 0; c < 4; ++c) e->trafficColours[i][c] = colours[i][c] / 255.0f;
  }

  const MemoryCacheCapacities cap = CurrentMemoryCacheCapacities();
  e->roadMapCache = new GridDataMemoryCache(cap.roadMap);
  e->buildingCache = new GridDataMemoryCache(cap.building);
  e->standardMapCache = new GridDataMemoryCache(cap.standardMap);
  e->poiCache = new GridDataMemoryCache(cap.poi);
  // This cache and tgTmcGridCache both receive the address of trafficNewest inside the engine
  // record, so both must be deleted before the record itself.
  e->trafficCache = new TmcGridDataMemoryCache(cap.traffic, &e->trafficNewest);
  e->satelliteCache = new GridDataMemoryCache(cap.satellite);
  e->tgGridCache = new VmapTgGridCache(cap.readyVectorGrids);
  e->tgTmcGridCache = new VmapTgTmcGridCache(cap.readyTrafficGrids, &e->trafficNewest);
  e->bmpTextureCache = new VmapBmpTextureCache(cap.rasterTextures);

  e->diskMutex = Vexabase_CreateMutex("vmapDataCacheDisk");
  e->memoryMutex = Vexabase_CreateMutex("vmapDataCacheMemory");
  e->offline = new OfflineMapManager;

  // Without a root the stores stay closed.
  vmap_basedb_create(e, dataRoot);
  // Its constructor opens the indoor disk cache, which the open above could
  // not do yet.
  e->indoorBuildingManager = new TgIndoorBuildingManager(e->indoorFolder, e->indoorLogoFolder, kIndoorEntries);

  e->lastFrameMs = static_cast<double>(Vexabase_MsecondNow());
  e->lastFrameDuration = 0;
  e->lastFrameRatio = 1.0;
  return e;
}

// vmap_basedb_destory comes first because it locks diskMutex and uses the indoor manager, both of
// which are gone further down. The engine record goes last, since the traffic caches were given a
// pointer into it.
void vmap_map_destory(VmapEngine* e) {
  if (e == nullptr) return;
  vmap_basedb_destory(e);
  Vexabase_DestoryMutex(&e->diskMutex);
  {
    // The inner block releases the lock before memoryMutex is destroyed.
    VexabaseMutexLock lock(e->memoryMutex);
    delete e->tgGridCache;
    e->tgGridCache = nullptr;
  }
  Vexabase_DestoryMutex(&e->memoryMutex);
  delete e->roadMapCache;
  delete e->buildingCache;
  delete e->poiCache;
  delete e->standardMapCache;
  delete e->satelliteCache;
  // The raster texture cache deletes its pooled texture names: on the GL
  // thread, with the context current, when any were made.
  delete e->bmpTextureCache;
  e->bmpTextureCache = nullptr;
  delete e->tgTmcGridCache;
  delete e->trafficCache;
  delete e->tilesMgr;
  delete e->offline;
  delete e->indoorBuildingManager;
  delete e;
}

void vmap_map_setRenderContext(VmapEngine* e, TgRenderContext* context) {
  if (e == nullptr) return;
  if (e->tgGridCache != nullptr) e->tgGridCache->SetRenderContext(context);
  if (e->bmpTextureCache != nullptr) e->bmpTextureCache->SetRenderContext(context);
}

// Returns 0 also when another engine owns the grid store: the paths are then valid and the engine
// runs from memory. That case shows in storesRefused and in vmap_basedb_state, not in the result.
int vmap_basedb_create(VmapEngine* e, const char* dataRoot) {
  if (e == nullptr) return -1;
  if (dataRoot != nullptr) {
    if (!BuildPaths(e, dataRoot)) {
      callback("vmap: data root refused, longer than %d bytes with its folders\n", kVmapPathField - 1);
      // BuildPaths left the previous paths in place, so stores and paths are cleared here.
      // Otherwise a later call with a null root would reopen the old root after the new one was
      // refused.
      vmap_basedb_destory(e);
      ClearPaths(e);
      if (e->indoorBuildingManager != nullptr) e->indoorBuildingManager->SetFolders("", "");
      return -1;
    }
  } else {
    // storesOpen is false after a refusal, so a call with a null root tries the stored folders
    // again once the other engine may have let go of them.
    if (e->storesOpen.load()) return 0;
    if (e->tileStoreFolder[0] == '\0') return -1;
  }

  vmap_update_version_file(e->versionFile);
  MakeFolder(e->tileStoreFolder, true);
  MakeFolder(e->offlineFolder, true);
  MakeFolder(e->indoorFolder, false);

  // The assignments below overwrite the store pointers without freeing them, so whatever is open
  // is closed first. This stays outside the block because it takes diskMutex itself.
  vmap_basedb_destory(e);
  {
    VexabaseMutexLock lock(e->diskMutex);
    e->tileStore = vmap_tilestore_new(e->tileStoreFolder);
    // The tile status file is locked while open: none here while another
    // engine holds it (its grid store's lock file removed under it), and then
    // the folder is that engine's.
    if (e->tileStore != nullptr) e->tileStatus = vmap_tilestatus_open(e->tileStoreFolder);
    // A grid store without its status table is given back, so past this point an open tileStore
    // implies an open tileStatus.
    if (e->tileStore != nullptr && e->tileStatus == nullptr) {
      vmap_tilestore_free(e->tileStore);
      e->tileStore = nullptr;
    }
    // storesOpen turns true before the ring cache exists. vmap_saveGridDataToDisk may pass its
    // first test at once, but then waits for diskMutex until the opening is finished.
    e->storesOpen.store(e->tileStore != nullptr);
    e->storesRefused.store(e->tileStore == nullptr);
    e->storesOn.store(true);
    // No grid store: another engine, here or in another process, owns the
    // folder. The raster ring cache and the tile status file beside it are
    // its too, so this engine keeps off the folder.
    if (e->tileStore != nullptr) {
      e->ringCache = new TvRecycleDb(e->ringCacheFolder, kRingName);
      if (!e->ringCache->Open()) callback("vmap: raster ring cache cannot be opened\n");
    } else {
      callback("vmap: the disk stores of %s are not opened, another engine owns them\n", e->tileStoreFolder);
    }
    // Opened even when the grid store was refused, since the offline folder is a separate one.
    if (!e->offline->Open(e->offlineFolder)) callback("vmap: offline folder cannot be opened\n");
    // A status table that started empty knows none of the stored grids: they
    // could never be confirmed or evicted, only block their keys, so the grid
    // store starts empty with it.
    if (vmap_tilestatus_wasRecreated(e->tileStatus) && e->tileStore != nullptr &&
        !vmap_tilestore_clear(e->tileStore)) {
      callback("vmap: grid store cannot be emptied after the tile status file was recreated\n");
    }
  }
  // The indoor cache locks itself; it is opened after the disk mutex so the
  // two locks are never held together.
  if (e->indoorBuildingManager != nullptr) {
    // With a null root the folders have not changed, so they are not set again.
    if (dataRoot != nullptr) e->indoorBuildingManager->SetFolders(e->indoorFolder, e->indoorLogoFolder);
    if (!e->indoorBuildingManager->OpenIndoorDB()) callback("vmap: indoor cache cannot be opened\n");
  }
  return 0;
}

// The flags drop before the mutex is taken, so new saves turn away at once; a save already waiting
// for the mutex finds null pointers and returns 0. The paths are kept, which lets
// vmap_basedb_create reopen with a null root.
void vmap_basedb_destory(VmapEngine* e) {
  if (e == nullptr) return;
  e->storesOn.store(false);
  e->storesOpen.store(false);
  e->storesRefused.store(false);
  {
    VexabaseMutexLock lock(e->diskMutex);
    CloseStoresLocked(e);
  }
  if (e->indoorBuildingManager != nullptr) e->indoorBuildingManager->CloseIndoorDB();
}

// `path` is ignored in favour of the stored folder. Pass `lock` as false only when already holding
// diskMutex. The status table, ring cache and offline manager are left as they are, the
// counterpart of vmap_basedb_close.
void vmap_basedb_open(VmapEngine* e, const char* /*path*/, bool lock) {
  if (e == nullptr) return;
  if (lock) Vexabase_LockMutex(e->diskMutex);
  if (e->tileStore == nullptr && e->tileStoreFolder[0] != '\0') e->tileStore = vmap_tilestore_new(e->tileStoreFolder);
  e->storesOpen.store(e->tileStore != nullptr);
  // Without a stored folder the engine counts as neither refused nor switched on; with one it is
  // switched on even if the store could not be had.
  e->storesRefused.store(e->tileStore == nullptr && e->tileStoreFolder[0] != '\0');
  e->storesOn.store(e->tileStoreFolder[0] != '\0');
  if (lock) Vexabase_UnlockMutex(e->diskMutex);
}

// For example 7 means switched on and owning both caches, 3 the grid store without the indoor
// cache, 9 switched on with the indoor cache held elsewhere. The parts are read one after another
// without a common lock, so a concurrent open or close can show halfway.
int vmap_basedb_state(VmapEngine* e) {
  if (e == nullptr) return 0;
  int state = 0;
  if (e->storesOn.load()) state |= kVmapStoresOn;
  if (e->storesOpen.load()) state |= kVmapStoresGrid;
  if (e->indoorBuildingManager != nullptr && e->indoorBuildingManager->OwnsIndoorDB()) state |= kVmapStoresIndoor;
  if (e->indoorBuildingManager != nullptr && e->indoorBuildingManager->IndoorDBInUse()) state |= kVmapStoresIndoorInUse;
  return state;
}

int vmap_indoor_clear(VmapEngine* e) {
  return e != nullptr && e->indoorBuildingManager != nullptr && e->indoorBuildingManager->ClearIndoorDB() ? 1 : 0;
}

// Unlike vmap_basedb_destory this frees the grid store alone. Raster saves stop as well, although
// the ring cache stays open, because vmap_saveGridDataToDisk tests storesOpen before it looks at
// the kind.
void vmap_basedb_close(VmapEngine* e, bool lock) {
  if (e == nullptr) return;
  if (lock) Vexabase_LockMutex(e->diskMutex);
  e->storesOn.store(false);
  e->storesOpen.store(false);
  e->storesRefused.store(false);
  if (e->tileStore != nullptr) {
    vmap_tilestore_free(e->tileStore);
    e->tileStore = nullptr;
  }
  if (lock) Vexabase_UnlockMutex(e->diskMutex);
}

GridDataMemoryCache* vmap_engine_get(VmapEngine* e, int kind) {
  if (e == nullptr) return nullptr;
  switch (kind) {
    case 0:
      return e->roadMapCache;
    case 1:
      return e->buildingCache;
    case 3:
      return e->satelliteCache;
    case 4:
      return e->trafficCache;
    case 7:
      return e->standardMapCache;
    case 8:
      return e->poiCache;
    default:
      return nullptr;
  }
}

int is_vmap4_vector_type(int kind) { return kind == 0 || kind == 1 || kind == 7 || kind == 8 ? 1 : 0; }

// The results are separate bits. The default also serves kind 8, so a result of 1 does not show
// that the kind is a known one.
int vmap4_get_maptile_type(int kind) {
  switch (kind) {
    case 0:
      return 2;
    case 1:
      return 8;
    case 7:
      return 4;
    default:
      return 1;
  }
}

void vmap_putGridDataToMemory(VmapEngine* e, int kind, const char* name, uint8_t* data, uint32_t size) {
  GridDataMemoryCache* cache = vmap_engine_get(e, kind);
  if (cache == nullptr || !IsGridName(name)) {
    free(data);
    return;
  }
  auto* record = new VmapGridData;
  record->data = data;
  record->flag = 1;
  // Null data is accepted here and cached as a record of size 0, whatever size was passed; the
  // raster version below refuses it.
  record->size = data != nullptr ? size : 0;
  record->timestamp = VmapGridDataNow();
  strncpy(record->name, name, kGridNameField - 1);
  strncpy(record->key, name, kGridNameField - 1);
  // A refused record still belongs to this function, and freeing it frees the data with it.
  if (!cache->InsertItem(e, record, true, false)) VmapGridDataFree(record);
}

void vmap_putRasterTileToMemory(VmapEngine* e, int kind, const char* name, uint8_t* data, uint32_t size) {
  GridDataMemoryCache* cache = vmap_engine_get(e, kind);
  if (cache == nullptr || !IsGridName(name) || data == nullptr || size == 0) {
    free(data);
    return;
  }
  auto* record = new VmapGridData;
  record->data = data;
  record->flag = 1;
  record->size = size;
  record->timestamp = VmapGridDataNow();
  strncpy(record->name, name, kGridNameField - 1);
  // Name "0123" of kind 3 gets the key "0123-3", whereas vmap_putGridDataToMemory uses the bare
  // name as key.
  snprintf(record->key, sizeof(record->key), "%s-%d", name, kind);
  if (!cache->InsertItem(e, record, true, false)) VmapGridDataFree(record);
}

// The unlocked storesOpen test is a quick exit; the pointers are tested again under diskMutex, as
// a close may have come between. Order then matters: make room, look up the grid's record, drop
// older data, put the bytes, and record the slot last.
int vmap_saveGridDataToDisk(VmapEngine* e, int kind, const char* name, const uint8_t* data, uint32_t size,
                            uint32_t version) {
  if (e == nullptr || !e->storesOpen.load()) return 0;
  if (!IsGridName(name) || data == nullptr || size == 0) return 0;
  VexabaseMutexLock lock(e->diskMutex);

  // Raster tiles bypass the status table, so neither the version comparison nor the budget below
  // applies to them.
  if (kind == 3) {
    return e->ringCache != nullptr && e->ringCache->SaveData(name, data, size) == 0 ? 1 : 0;
  }
  if (e->tileStore == nullptr || e->tileStatus == nullptr || vmap_tilestatus_layerOf(kind) < 0) return 0;
  // A tile over the whole budget would empty the store and still not fit.
  if (size > kVmapDiskBudgetBytes) return 0;

  // The sum is made in 64 bits so that it cannot wrap. With 52428000 bytes stored, a tile of 1000
  // gives 52429000, over 52428799, and eviction starts. The count uses >= because the new grid may
  // add a record: 4999 may become 5000, not 5001.
  auto overBudget = [&] {
    return static_cast<uint64_t>(vmap_tilestatus_totalBytes(e->tileStatus)) + size > kVmapDiskBudgetBytes ||
           vmap_tilestatus_count(e->tileStatus) >= kVmapDiskBudgetRecords;
  };
  if (overBudget()) {
    bool evicted = false;
    // The round limit ends the loop even if a removal fails to lower the totals; it would
    // otherwise spin with diskMutex held.
    for (int round = 0; round < kEvictionRounds && overBudget(); ++round) {
      vmap_tilestatus_rec* oldest = vmap_tilestatus_oldest(e->tileStatus);
      if (oldest == nullptr) break;
      // The name is copied because it lives in the record about to be removed. Store entries are
      // deleted first, while the record still tells which layers exist.
      const std::string oldName = oldest->name;
      vmap_delGridData(e, kind, oldest);
      vmap_tilestatus_remove(e->tileStatus, oldName.c_str());
      evicted = true;
    }
    // Called once per save however many grids were evicted, and with diskMutex still held, so the
    // callback runs inside the lock.
    if (evicted && e->clearCacheFn != nullptr) e->clearCacheFn(e->clearCacheContext);
  }

  // Looked up after eviction, which may have removed this very grid; a pointer fetched earlier
  // could be stale.
  vmap_tilestatus_rec* status = vmap_tilestatus_find(e->tileStatus, name);
  if (status != nullptr) {
    // The table keeps the version signed; the cast restores large values, so 2147483648, held as a
    // negative number, still compares as newer than 5.
    const uint32_t stored = static_cast<uint32_t>(status->version);
    if (stored > version) return 0;  // the stored copy is newer and stays
    // One version covers all layers of a record, so a newer tile of one kind discards the older
    // data of the other kinds too. At an equal version the record stays and gains or updates this
    // kind's layer.
    if (stored < version) {
      vmap_delGridData(e, kind, status);
      vmap_tilestatus_remove(e->tileStatus, name);
      status = nullptr;
    }
  }

  char key[22];
  CTvVexaEnv::SetGridKindKeyName(key, sizeof(key), name, kind);
  // An entry the status table does not account for (left by a damaged or
  // recreated status file, or a failed earlier write) would block the put
  // for ever: replace it.
  if (status == nullptr || status->layer_slots[vmap_tilestatus_layerOf(kind)] < 0) {
    vmap_tilestore_delete(e->tileStore, key);
  }
  const int slot = vmap_tilestore_put(e->tileStore, key, data, size);
  // A failed put leaves the status table untouched, so no slot is recorded for bytes that were not
  // stored.
  if (slot == -1) return 0;
  vmap_tilestatus_record(e->tileStatus, name, kind, size, slot, static_cast<int32_t>(version));
  return 1;
}

// Works without a status record: the name's length is its level, and a kind is tried if its data
// is kept at exactly that level. The status table is not updated here or in the overload below;
// the caller removes the record.
void vmap_delGridData(VmapEngine* e, int /*kind*/, const char* name) {
  if (e == nullptr || e->tileStore == nullptr || name == nullptr) return;
  const int length = static_cast<int>(strnlen(name, kGridNameField));
  for (int k : kVectorKinds) {
    if (CTvVexaEnv::GetDataGridLevel(k, length) == length) DeleteStoreEntry(e, name, k, 22);
  }
}

void vmap_delGridData(VmapEngine* e, int /*kind*/, const vmap_tilestatus_rec* record) {
  if (e == nullptr || e->tileStore == nullptr || record == nullptr) return;
  // -1 marks a layer with no entry. Slots {12, -1, -1, 40} delete the entries of kinds 0 and 8.
  for (int i = 0; i < 4; ++i) {
    if (record->layer_slots[i] != -1) DeleteStoreEntry(e, record->name, kVectorKinds[i], 24);
  }
}

// Sizes are cut to whole pixels and the halves taken from the cut value: at scale 1.3 the big icon
// is 83 wide with half 41, the small one 31 with half 15.
void InitIconWidth(VmapEngine* e) {
  if (e == nullptr) return;
  const float s = styleScaleFactor();
  e->bigIconWidth = static_cast<int32_t>(64 * s);
  e->bigIconHalfWidth = e->bigIconWidth / 2;
  e->iconWidth = static_cast<int32_t>(24 * s);
  e->iconHalfWidth = e->iconWidth / 2;
}

// Longitude 0, latitude 0 gives 134217728 for both, the middle of a world 268435456 pixels wide.
// Input past the limits is held at the edge, not wrapped: longitude 200 counts as 180. The
// latitude limit also keeps the logarithm below finite, which it would not be at the poles.
void vmap_coord_getPixelPtByLatLon(double longitude, double latitude, int32_t* x, int32_t* y) {
  if (latitude < -85.0511287798) latitude = -85.0511287798;
  if (longitude < -180) longitude = -180;
  const double phi = latitude >= 85.0511287798 ? 267.1959967962667 / 180 : latitude * 3.1415926 / 180;
  const double lambda = longitude >= 180 ? 565.486668 / 180 : longitude * 3.1415926 / 180;
  const double px = (lambda * 6378137 + 20037508) / 0.14929106831550598 + 0.5;
  const double s = std::sin(phi);
  // Distance south of the top edge, cut to whole metres. One metre is about 6.7 pixels, so y moves
  // in steps of that size while x does not.
  const double merc = std::trunc(20037508 - 3189068 * std::log((1 + s) / (1 - s)));
  const double py = merc / 0.14929106831550598 + 0.5;
  // The negated test also sends NaN to 0. Both bounds are applied before the cast, which is
  // undefined for values outside int32_t.
  auto clamp = [](double v) -> int32_t {
    if (!(v > 0)) return 0;
    if (v >= 268435455) return 268435455;
    return static_cast<int32_t>(v);
  };
  if (x != nullptr) *x = clamp(px);
  if (y != nullptr) *y = clamp(py);
}

// Pixel 134217728 gives about 0 on both axes. Nothing is clamped, so an x outside the world yields
// a longitude beyond 180. Latitude does not return exactly, because the forward direction drops
// fractions of a metre.
void vmap_coord_getLatLonByPixelPt(int32_t x, int32_t y, double* longitude, double* latitude) {
  if (longitude != nullptr) *longitude = (x * 0.14929106831550598 - 20037508) / 6378137 * 57.295780490442965;
  if (latitude != nullptr) {
    *latitude =
        (1.5707963 - 2 * std::atan(std::exp((20037508 - y * 0.14929106831550598) / -6378137))) * 57.295780490442965;
  }
}

// At scale 2 the widths are 34 for type 1010, 42 for 1007 and 68 for the rest; the added 10 does
// not grow with the scale.
float GetGuideOrSubwayIconTrueW(const VmapEngine* /*engine*/, int type) {
  const float s = styleScaleFactor();
  if (type == 1010) return 17 * s;
  if (type == 1007) return 21 * s;
  return 29 * s + 10;
}

float GetGuideOrSubwayIconTrueH(const VmapEngine* /*engine*/, int type) {
  const float s = styleScaleFactor();
  if (type == 1010) return 17 * s;
  if (type == 1007) return 21 * s;
  return 19 * s + 5;
}

// The fractions are 21/32 for type 1007, 26/32 for 1010 and 29/32 otherwise. They do not depend on
// the style scale, unlike the sizes above.
float GetGuideOrSubwayIconPerfT(int type) {
  if (type == 1007) return 0.65625f;
  if (type == 1010) return 0.8125f;
  return 0.90625f;
}

float GetGuideOrSubwayIconPerfV(int type) {
  if (type == 1007) return 0.65625f;
  if (type == 1010) return 0.8125f;
  return 0.59375f;
}

int tv_vmap4_loadGridData(const char* /*name*/, uint8_t* /*buffer*/, int /*kind*/, uint32_t* size) {
  // Zeroed so that a caller reading the size without checking the result finds no bytes; the
  // buffer is not touched.
  if (size != nullptr) *size = 0;
  return 0;
}
