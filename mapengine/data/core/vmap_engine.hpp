#pragma once
// The engine core record: the raw data caches of every data kind, the ready
// vector grid, ready traffic grid and raster texture caches, the viewport
// lists, the disk stores with their folders, the disk and memory
// mutexes, the engine's switches and traffic colours, and the host's
// clear-cache callback; with the intake of the host's tile data into memory
// and onto disk.
//
// Data root layout (the root ends with a path separator):
//   cache/vmap4tiles/         grid disk store, tile status file "tiles.dat",
//                             raster ring cache "sti"
//   vmap/                     offline city files
//   vmap_engine_version.data  4 bytes: the data version in host byte order
//   cache/vmap_indoor/        indoor data; indoor_logo/ below it
// A root too long for the 256-byte path fields together with its longest
// suffix is refused whole (the stores stay closed), never cut.
//
// Threads: creation and destruction on the owner's thread with the workers
// stopped. The disk mutex serialises every use of the grid store, the ring
// cache, the tile status table and the offline manager (the host's data
// queue, the workers, opening and closing); it is always taken before a
// memory cache's own lock, never after. The memory mutex only guards the
// teardown of the ready vector grid cache.
//
// The ready vector grid and raster texture caches release GL resources
// through the render context they are told (vmap_map_setRenderContext, at GL
// surface creation); that context must outlive them or be detached first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mapengine/base/base_mutex.hpp"
#include "mapengine/data/cache/grid_data_memory_cache.hpp"
#include "mapengine/data/cache/tg_bmp_texture_memory_cache.hpp"
#include "mapengine/data/cache/tg_grid_memory_cache.hpp"
#include "mapengine/data/cache/tg_tmc_grid_memory_cache.hpp"
#include "mapengine/data/cache/tmc_grid_data_memory_cache.hpp"
#include "mapengine/data/cache/traffic_currency.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"

struct vmap_tilestore;
struct vmap_tilestatus;
struct vmap_tilestatus_rec;
class TvRecycleDb;
class OfflineMapManager;
class TgGrid;
class TgTMCGrid;
class TgTextureGrid;
class TgRenderContext;
class TgIndoorBuildingManager;
class TvVmapV4StyleCache;

using VmapTgGridCache = TgGridMemoryCache<TgGrid, TgRenderContext>;
using VmapTgTmcGridCache = TgTmcGridMemoryCache<TgTMCGrid>;
using VmapBmpTextureCache = TgBMPTextureMemoryCache<TgTextureGrid, TgRenderContext>;

constexpr uint32_t kVmapEngineDataVersion = 91138;
constexpr int kVmapPathField = 256;
// Disk budget of the grid store: bytes (one under 50 MiB) and records.
constexpr uint64_t kVmapDiskBudgetBytes = 52428799;
constexpr int kVmapDiskBudgetRecords = 5000;

using VmapClearCacheFn = void (*)(void* context);
// The renderer's road name tips (two zeros clear them) and label icon
// parameters, handed to the host.
using VmapRoadTipsFn = void (*)(void* context, const void* tip, int value);
using VmapTransferParamFn = void (*)(void* context, const int32_t* values, int count);

struct VmapEngine {
  // Raw data caches by data kind.
  GridDataMemoryCache* roadMapCache = nullptr;      // 0
  GridDataMemoryCache* buildingCache = nullptr;     // 1
  GridDataMemoryCache* standardMapCache = nullptr;  // 7
  GridDataMemoryCache* poiCache = nullptr;          // 8
  TmcGridDataMemoryCache* trafficCache = nullptr;   // 4
  GridDataMemoryCache* satelliteCache = nullptr;    // 3
  TrafficVersionCell trafficNewest;
  // Ready caches: vector grids (keys "%s-%s-%d-%d"), traffic grids
  // ("%s-%s-%d") and raster textures ("%s-%d").
  VmapTgGridCache* tgGridCache = nullptr;
  VmapTgTmcGridCache* tgTmcGridCache = nullptr;
  VmapBmpTextureCache* bmpTextureCache = nullptr;

  CTvVexaTilesMgr* tilesMgr = nullptr;

  // Set while the disk stores are open; read without the disk mutex by the
  // intake and the look-ups, which check the stores again under it.
  std::atomic<bool> storesOpen{false};
  // Set while the disk stores are switched on (a usable data root, and not
  // switched off by parameter 2601), whether this engine got them or not:
  // data requests go out while it is set. An engine whose stores another
  // engine owns (in this process or another) fetches and draws from memory.
  std::atomic<bool> storesOn{false};
  // Set while the grid store folder could not be had because another engine
  // owns it (or its lock file is unusable).
  std::atomic<bool> storesRefused{false};
  vmap_tilestore* tileStore = nullptr;
  TvRecycleDb* ringCache = nullptr;
  VexabaseMutex memoryMutex = nullptr;  // "vmapDataCacheMemory"
  OfflineMapManager* offline = nullptr;

  // Icon metrics from the style scale factor.
  int32_t bigIconWidth = 0, bigIconHalfWidth = 0;
  int32_t iconWidth = 0, iconHalfWidth = 0;

  // Switches, set by the renderer's parameters.
  uint8_t showBuildings = 1;   // 1021
  uint8_t show3DModels = 1;    // 1022
  uint8_t showRoadArrows = 1;  // 1023
  uint8_t showLabels = 1;      // 1024
  uint8_t drawMap = 1;         // 1025
  uint8_t referenceListFlag = 0;
  uint8_t surfaceFlag = 0;     // cleared by the engine object when its surface is made
  uint8_t showIndoor = 1;      // 1026
  uint8_t showTraffic = 0;     // 2010, switched off when the surface is made
  uint8_t fastResults = 0;     // 1900
  int32_t labelRefreshCount = 0;
  int32_t labelRefreshLimit = 30;
  int32_t customTrafficColours = 0;  // 2201
  float trafficColours[5][4] = {};
  float labelScale = 1.0f;  // 2051
  uint8_t nightMode = 0;  // 2401
  int32_t spare = 0;

  // Frame timing kept by the renderer.
  double lastFrameMs = 0;
  double lastFrameDuration = 0;
  double lastFrameRatio = 1.0;

  vmap_tilestatus* tileStatus = nullptr;
  void* clearCacheContext = nullptr;
  VmapClearCacheFn clearCacheFn = nullptr;
  void* roadTipsContext = nullptr;
  VmapRoadTipsFn roadTipsFn = nullptr;
  void* transferParamContext = nullptr;
  VmapTransferParamFn transferParamFn = nullptr;
  VexabaseMutex diskMutex = nullptr;  // "vmapDataCacheDisk"

  char dataRoot[kVmapPathField] = {};
  char tileStoreFolder[kVmapPathField] = {};
  char ringCacheFolder[kVmapPathField] = {};
  char offlineFolder[kVmapPathField] = {};
  char versionFile[kVmapPathField] = {};
  char indoorFolder[kVmapPathField] = {};
  char indoorLogoFolder[kVmapPathField] = {};

  // The indoor building manager: made with the indoor folder, the indoor logo
  // folder and 32 entries, its disk cache opened and closed with the stores.
  TgIndoorBuildingManager* indoorBuildingManager = nullptr;

  // The map style sheet (slot 0) and the indoor sheet (slot 1), swapped
  // whole under the mutex; grids and tasks keep the sheet they were built
  // with alive through their own reference (vmap_style_get/vmap_style_set).
  mutable std::mutex styleMutex;
  std::shared_ptr<const TvVmapV4StyleCache> styleSheets[2];
};

// A new record with its caches, mutexes and lists, its stores opened under
// `dataRoot` (left closed for a null or refused root). Never none.
VmapEngine* vmap_map_create(const char* dataRoot);
// The data version file at `path`: its first four bytes (little-endian) get
// kVmapEngineDataVersion unless they hold it or a newer one already; a file
// that is missing or shorter is written anew.
void vmap_update_version_file(const char* path);
void vmap_map_destory(VmapEngine* engine);
// Tells the ready vector grid and raster texture caches the render context
// through which they release GL resources; none detaches them.
void vmap_map_setRenderContext(VmapEngine* engine, TgRenderContext* context);

// (Re)opens every disk store: under a new root (0), or with a null root
// under the stored paths (nothing when already open). -1 when the root is
// refused (too long for the path fields): every store is then closed.
int vmap_basedb_create(VmapEngine* engine, const char* dataRoot);
void vmap_basedb_destory(VmapEngine* engine);
// The grid store alone, under the disk mutex when `lock` is set.
void vmap_basedb_open(VmapEngine* engine, const char* path, bool lock);
void vmap_basedb_close(VmapEngine* engine, bool lock);

// What the engine holds of its disk stores, as bits: kVmapStoresOn while
// they are switched on, kVmapStoresGrid while it owns the grid store folder
// (grid store, raster ring cache, tile status file), kVmapStoresIndoor while
// it owns the indoor cache. Switched on without the other two, another
// engine owns the caches and this one keeps its data in memory only.
// kVmapStoresIndoorInUse: the indoor cache was refused because another open
// cache owns it (not set when its files or lock file cannot be used).
inline constexpr int kVmapStoresOn = 1, kVmapStoresGrid = 2, kVmapStoresIndoor = 4, kVmapStoresIndoorInUse = 8;
int vmap_basedb_state(VmapEngine* engine);
// Empties the indoor cache folder while the engine keeps its indoor cache
// open and locked throughout: 1 when done, 0 when this engine does not own
// the cache or something could not be removed.
int vmap_indoor_clear(VmapEngine* engine);

// The raw data cache of kinds 0, 1, 3, 4, 7, 8; none otherwise.
GridDataMemoryCache* vmap_engine_get(VmapEngine* engine, int kind);
int is_vmap4_vector_type(int kind);
int vmap4_get_maptile_type(int kind);

// Takes ownership of `data` (malloc'ed): cached under the grid name, or freed
// when the kind has no cache, the name is not 1 to 20 quadrant digits, or a
// record of that name is already cached (the cached copy stays).
void vmap_putGridDataToMemory(VmapEngine* engine, int kind, const char* name, uint8_t* data, uint32_t size);
// The same for a raster tile (kind 3), kept under its raster key
// "<name>-<kind>", where the frame's raster pass looks: for an engine with
// no ring cache of its own (another engine owns the disk stores).
void vmap_putRasterTileToMemory(VmapEngine* engine, int kind, const char* name, uint8_t* data, uint32_t size);
// Copies the data into the disk stores (the caller keeps it), within the
// disk budget and only when not older than the stored copy. 1 stored, 0 not.
int vmap_saveGridDataToDisk(VmapEngine* engine, int kind, const char* name, const uint8_t* data, uint32_t size,
                            uint32_t version);
// Deletes a grid's store entries: by name, those of the vector kinds whose
// grid level is the name's length; by status record, those it names. The
// caller holds the disk mutex when it must.
void vmap_delGridData(VmapEngine* engine, int kind, const char* name);
void vmap_delGridData(VmapEngine* engine, int kind, const vmap_tilestatus_rec* record);

void InitIconWidth(VmapEngine* engine);

// Degrees to level-20 pixels (spherical Mercator) and back.
void vmap_coord_getPixelPtByLatLon(double longitude, double latitude, int32_t* x, int32_t* y);
void vmap_coord_getLatLonByPixelPt(int32_t x, int32_t y, double* longitude, double* latitude);

float GetGuideOrSubwayIconTrueW(const VmapEngine* engine, int type);
float GetGuideOrSubwayIconTrueH(const VmapEngine* engine, int type);
float GetGuideOrSubwayIconPerfT(int type);
float GetGuideOrSubwayIconPerfV(int type);

// Always 0: grids are loaded by the workers' tasks.
int tv_vmap4_loadGridData(const char* name, uint8_t* buffer, int kind, uint32_t* size);
