#pragma once
// The map engine's plain function interface. Every entry takes the engine
// handle first, then plain integers, pointers and fixed records; nothing is
// thrown across it. The handle is the engine object (GLMapper).
//
// Life cycle, on the GL thread with the host's GL context current:
//   vx_mapengine_new -> vx_mapengine_surface_initmap (viewport) -> set the
//   callbacks -> vx_mapengine_surface_create -> vx_mapengine_surface_rendermap
//   per frame -> vx_mapengine_destroy.
// Callbacks must be set again after each creation. The host pushes its edited
// camera copy with vx_mapengine_set_mapstate inside `processevent`.
//
// Ownership: the caller owns the engine handle (vx_mapengine_destroy); records marked so are freed by the caller.

#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/camera/vx_projection.hpp"

class GLMapper;
struct vx_indoor_struct;

// The setup block, copied whole into the engine at creation and at a change
// of data root.
struct vx_mapenv_struct {
  char dataRoot[256];       // NUL-terminated path of the map data folder, ending with "/"
  char fontSignature[64];   // names the glyph set of the label glyph cache
};

// The four values that go with a parameter id.
struct vx_parameter_struct {
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
};

// Host callbacks; each receives its slot's context first.
using vx_fn_void = void (*)(void* context);
using vx_fn_renderer = void (*)(void* context, int stage);
using vx_fn_orthorender = void (*)(void* context, MapState* flatCamera);
using vx_fn_initmapview = void (*)(void* context, int width, int height);
using vx_fn_mapdatarequired = void (*)(void* context, int kind, vx_maptile_struct* tiles, int count);
using vx_fn_labelsrequired = void (*)(void* context, const uint16_t* codes, int count);
// The host fills the 256-entry table of ASCII widths for a font size.
using vx_fn_getasciicharwidths = void (*)(void* context, char* widths, int fontSize);
using vx_fn_getCharsWidth = void (*)(void* context, const uint16_t* codes, int count, int cellSize, uint8_t* widths);
using vx_fn_referencechanged = void (*)(void* context, const char* previous, const char* current);
using vx_fn_networkactivitychange = void (*)(void* context, int state);
// A download's end: flag 0 done (with its size), else failed (error code,
// 0 for none).
using vx_fn_downloaddata = void (*)(void* context, int flag, int urlHash, int size, int error);
using vx_fn_indoorBuildingActivity = void (*)(void* context, vx_indoor_struct* building);
using vx_fn_roadtips = VmapRoadTipsFn;
using vx_fn_transferparam = VmapTransferParamFn;

template <typename Fn>
struct vx_callback_slot {
  void* context = nullptr;
  Fn fn = nullptr;
};

// The host's callback slots of one engine; all empty at creation.
struct vx_mapengine_callbacks {
  vx_callback_slot<vx_fn_void> mapcreate;
  vx_callback_slot<vx_fn_void> processevent;
  vx_callback_slot<vx_fn_renderer> renderer;
  vx_callback_slot<vx_fn_orthorender> orthorender;
  vx_callback_slot<vx_fn_initmapview> initmapview;
  vx_callback_slot<vx_fn_void> destorymap;  // never called
  vx_callback_slot<vx_fn_mapdatarequired> mapdatarequired;
  vx_callback_slot<vx_fn_labelsrequired> labelsrequired;
  vx_callback_slot<vx_fn_getasciicharwidths> getasciicharwidths;  // never called
  vx_callback_slot<vx_fn_getCharsWidth> getCharsWidth;
  vx_callback_slot<vx_fn_referencechanged> referencechanged;
  vx_callback_slot<vx_fn_networkactivitychange> networkactivitychange;  // never called
  vx_callback_slot<vx_fn_downloaddata> downloaddata;                    // never called
  vx_callback_slot<vx_fn_indoorBuildingActivity> indoorBuildingActivity;
};

// Render stages passed to `renderer`, in frame order.
enum vx_render_stage : int {
  kStageFrameStart = 0,
  kStageCameraLoaded = 1,
  kStageScheduled = 11,
  kStageAfterBuildings = 3,
  kStageAfterLabels = 4,
  kStageFrameDrawn = 5,
  kStageAllDrawn = 999,
};

// The data provider's engine hook: called with each new engine once it is
// made, and with null before an engine is destroyed (also for a null handle).
// The data provider registers it (the engine links nothing of the provider);
// null removes it. Any thread; the hook runs on the thread that makes or
// destroys the engine.
using vx_fn_dataprovider_engine = void (*)(void* engine);
void vx_mapengine_set_dataprovider_hook(vx_fn_dataprovider_engine hook);
vx_fn_dataprovider_engine vx_mapengine_dataprovider_hook();

GLMapper* vx_mapengine_new(const vx_mapenv_struct* env);
void vx_mapengine_destroy(GLMapper* engine);
void vx_mapengine_surface_create(GLMapper* engine);
// Whether the GL context has the programs of the engine's drawing states made
// already (an earlier engine's, which vx_mapengine_finish_programs said so):
// the first frame then draws every state as it is. Set before the first
// frame; a new context has none (0), and that frame draws the states without
// texture through a texture, leaving their own programs for a later frame.
void vx_mapengine_set_context_programs(GLMapper* engine, int made);
// Makes the programs the engine left for a later frame (GL thread, the
// context current), before the context goes to another engine: 1 when the
// context then has every program of the drawing states, 0 when the engine
// has drawn no frame that needed them.
int vx_mapengine_finish_programs(GLMapper* engine);
void vx_mapengine_surface_initmap(GLMapper* engine, int width, int height);
void vx_mapengine_surface_rendermap(GLMapper* engine);
// The same frame, but when nothing it draws changed since the last frame
// drawn (camera, size, settings, ready data, labels; see GLMapper::drawFrame)
// the surface keeps its picture: 0 then, and the host need not present;
// 1 when the frame drew. The host's own drawing at the render stages is the
// host's to judge: a host that changed it calls vx_mapengine_surface_rendermap.
int vx_mapengine_surface_rendermap_ifchanged(GLMapper* engine);
void vx_mapengine_changeMapEnv(GLMapper* engine, const vx_mapenv_struct* env);
void vx_mapengine_set_mapstate(GLMapper* engine, const MapState* camera);
MapState* vx_mapengine_get_mapstate(GLMapper* engine);
void vx_mapengine_setparameter(GLMapper* engine, int id, const vx_parameter_struct* values);
void vx_mapengine_getparameter(GLMapper* engine, int id, vx_parameter_struct* values);
// What the engine holds of the disk stores under its data root, as bits:
// kVxDiskStoresOn while they are switched on (creation with a root,
// parameter 2601), kVxDiskStoresGrid while it owns the grid store folder,
// kVxDiskStoresIndoor while it owns the indoor cache. Switched on without
// the other two, another engine owns the caches (in this process or
// another: a second copy of a host on the same data root); this one still
// asks for its data and draws it, keeping it in memory only.
// kVxDiskStoresIndoorInUse: the indoor cache was refused because another
// engine owns it (not set when its files or lock file cannot be used).
inline constexpr int kVxDiskStoresOn = 1, kVxDiskStoresGrid = 2, kVxDiskStoresIndoor = 4, kVxDiskStoresIndoorInUse = 8;
int vx_mapengine_diskstores(GLMapper* engine);
// Empties the indoor cache folder of the engine that owns the indoor cache;
// the cache stays open and locked throughout, so no other engine can take
// the folder meanwhile. 1 when done, 0 otherwise.
int vx_mapengine_clear_indoorcache(GLMapper* engine);
int vx_mapengine_get_asciiwidths(GLMapper* engine, const char* characters, int count, uint8_t* widths);
int vx_mapengine_canStopMapRender(GLMapper* engine);
void vx_mapengine_setcitybound(GLMapper* engine, const void* bound);
// Hands over a style sheet: kind 1 the indoor sheet, any other the map
// sheet; compression 1 gzip (or zlib) bytes, 0 plain, any other value is
// ignored (-3). 0 when the sheet replaced the old one; a sheet that does not
// inflate (-2) or is malformed (-1) is refused and the old sheet stays. Grids
// built with the old sheet keep it until the caches are reset (the style
// mode change that follows every hand-over). A map sheet also sets the
// ground colour (its class 30001/1 at level 3): once the surface is made,
// call this on the GL thread.
int vx_mapengine_set_styledata(GLMapper* engine, const void* bytes, int length, int kind, int compression);

// ---- Host data hand-over ----
//
// Data records of vx_mapengine_putmapdata (little-endian), by kind:
//   0, 1, 7, 8  vector grid: u32 version, u8 L (1..20), L bytes grid name
//               (quadrant digits 0-3), at least one byte of "VMP4" tile
//   3           raster tile: u32 version, u8 L, L bytes tile name, image
//               payload (PNG, JPEG or the 8-byte solid/empty codes)
//   4           traffic grid: 4 bytes (ignored), u8 L, L bytes grid name,
//               then u8 T (at most 100), T bytes tag, i32 stamp, traffic stream
//   9           version list: u32 0, u32 0, u32 count n, then n entries of
//               u8 L (at most 20), L bytes grid name, u32 version
//   10          indoor building reply, stored whole
// Any other kind, and a record too short for its fields, is refused (0) and
// nothing is stored. Runs on the host's serial data queue.
int vx_mapengine_putmapdata(GLMapper* engine, int kind, const void* buffer, int length);
// A glyph cell bitmap for one UTF-16 code unit, handed to the label glyph
// cache; a null bitmap is ignored. Returns 0.
int vx_mapengine_putcharbitmap(GLMapper* engine, uint16_t code, const uint8_t* bitmap);
// The traffic tag buffer must hold this many bytes (a tag is at most 255).
constexpr int kVxTrafficTagBuffer = 256;
// Looks a traffic cache key up: state -1 not cached, 0 outdated (deleted
// when `dropOutdated` is set, after its tag was copied), 1 current. When
// found, the cached tag goes to `tag` (kVxTrafficTagBuffer bytes) and its
// length to `tagLength`. Null engine: state -1.
void vx_mapengine_tmcdatacache_check_valid(GLMapper* engine, const char* key, int checkOutdated, int dropOutdated,
                                           int* state, uint8_t* tag, int* tagLength);
// A traffic record (kind 4 layout above) for `key`: when the cached record
// has the same tag only its time stamp and version stamp are renewed; else
// the cached record is dropped and the record is taken as by putmapdata.
void vx_mapengine_updata_tmccache(GLMapper* engine, int kind, const void* record, int length, const char* key);
// Loads a built-in texture (PNG, optionally gzip) into the slot of `id`;
// data that does not decode, or an id without a slot, leaves it unchanged.
// 1 when loaded. GL thread.
int vx_mapengine_set_internaltexture(GLMapper* engine, const void* buffer, int length, int id);
// The tiles in view of a kind (10: indoor buildings) into the buffer, which
// is cleared first: byte 0 the count, then per grid u8 length, name, state.
void vx_mapengine_get_screentiles(GLMapper* engine, uint8_t* buffer, int length, int kind);

// One POI hit, allocated zeroed with malloc; the caller frees it.
struct vx_mappoi_struct {
  int32_t windowX;
  int32_t windowY;
  int32_t p20X;
  int32_t p20Y;
  int32_t iconX1;
  int32_t iconX2;
  int32_t iconY1;
  int32_t iconY2;
  char poiId[20];
  uint16_t name[64];
  uint8_t nameLength;
  int32_t type;  // 2 for label items of kind 12
};
// The POI under the window point within `radius`: at most one record
// (count 1), or null (count 0). Clears the subway selection first.
vx_mappoi_struct* vx_mapengine_selectmappois(GLMapper* engine, int x, int y, int radius, int* count);
void vx_mapengine_set_searched_subwayids(GLMapper* engine, const int64_t* ids, int count);
void vx_mapengine_set_show_featurespot_icon(GLMapper* engine, int show);
// Boxes of the window (x, y, width, height in window pixels, `count` of them,
// at most 16 taken) that labels keep out of: the host's controls over the
// map. Boxes with a size that is not positive and finite are skipped; a
// change lays the labels out again. GL thread.
void vx_mapengine_set_label_free_rects(GLMapper* engine, const float* xywh, int count);
// The same for markers that move with the map (at most 64 taken): labels
// keep out of them too, but as they move on every frame with the map, a
// change lays nothing out again (names that a marker now covers are not
// drawn until it has moved on or the next layout places them clear of it).
void vx_mapengine_set_label_free_marks(GLMapper* engine, const float* xywh, int count);
int vx_mapengine_is_show_featurespot_icon(GLMapper* engine);
vx_indoor_struct* vx_mapengine_newBuildingInfo();
void vx_mapengine_releaseBuildingInfo(vx_indoor_struct* record);
void vx_mapengine_setIndoorBuildingToBeActive(GLMapper* engine, const vx_indoor_struct* record);
vx_indoor_struct* vx_mapengine_indoorBuildingHitTest(GLMapper* engine, int x, int y);
// The scrambling key of the indoor payloads, shared with the indoor data
// service (a host setting; indoor payloads stay unread until it is set).
void vx_mapengine_set_indoorkey(GLMapper* engine, uint64_t key);

void vx_set_fn_logreport(void* context, void (*fn)(void* context, int level, const char* text));

// A new projection: a byte copy of the engine's live camera (GL thread).
// Null without an engine.
vx_projection* vx_projection_create(GLMapper* engine);

void vx_mapengine_set_fn_mapcreate(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_processevent(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_renderer(GLMapper* engine, vx_fn_renderer fn, void* context);
void vx_mapengine_set_fn_orthorender(GLMapper* engine, vx_fn_orthorender fn, void* context);
void vx_mapengine_set_fn_initmapview(GLMapper* engine, vx_fn_initmapview fn, void* context);
void vx_mapengine_set_fn_destorymap(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_mapdatarequired(GLMapper* engine, vx_fn_mapdatarequired fn, void* context);
void vx_mapengine_set_fn_labelsrequired(GLMapper* engine, vx_fn_labelsrequired fn, void* context);
void vx_mapengine_set_fn_getasciicharwidths(GLMapper* engine, vx_fn_getasciicharwidths fn, void* context);
void vx_mapengine_set_fn_getCharsWidth(GLMapper* engine, vx_fn_getCharsWidth fn, void* context);
void vx_mapengine_set_fn_referencechanged(GLMapper* engine, vx_fn_referencechanged fn, void* context);
void vx_mapengine_set_fn_networkactivitychange(GLMapper* engine, vx_fn_networkactivitychange fn, void* context);
void vx_mapengine_set_fn_downloaddata(GLMapper* engine, vx_fn_downloaddata fn, void* context);
void vx_mapengine_set_fn_indoorBuildingActivity(GLMapper* engine, vx_fn_indoorBuildingActivity fn, void* context);
void vx_mapengine_set_fn_clearcache(GLMapper* engine, vx_fn_void fn, void* context);
void vx_mapengine_set_fn_roadtips(GLMapper* engine, vx_fn_roadtips fn, void* context);
void vx_mapengine_set_fn_transferparam(GLMapper* engine, vx_fn_transferparam fn, void* context);
