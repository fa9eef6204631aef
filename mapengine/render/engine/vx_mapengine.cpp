/*
 * The C-style functions through which a host drives a GLMapper: they check the arguments, turn
 * them into engine types and pass them on. Most calls that change what is drawn also call
 * NoteOutsideChange, usually just before the change. A null engine is accepted by nearly all of
 * them and gives a neutral result. Most callbacks are stored in the engine's callbacks struct,
 * while three are held by the VmapEngine behind it. Traffic records have two functions of their
 * own that work on the traffic cache under its lock.
 */
#include "mapengine/render/engine/vx_mapengine.hpp"

#include "mapengine/render/engine/gl_mapper.hpp"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

namespace {

std::atomic<vx_fn_dataprovider_engine> g_dataProviderHook{nullptr};

void TellDataProvider(GLMapper* engine) {
  // The hook is loaded once into a local, so another thread that clears it between the test and
  // the call cannot turn this into a call through null.
  if (vx_fn_dataprovider_engine hook = g_dataProviderHook.load()) hook(engine);
}

}  // namespace

void vx_mapengine_set_dataprovider_hook(vx_fn_dataprovider_engine hook) { g_dataProviderHook.store(hook); }

vx_fn_dataprovider_engine vx_mapengine_dataprovider_hook() { return g_dataProviderHook.load(); }

GLMapper* vx_mapengine_new(const vx_mapenv_struct* env) {
  GLMapper* engine = new GLMapper(env);
  TellDataProvider(engine);
  return engine;
}

void vx_mapengine_destroy(GLMapper* engine) {
  // Told before the delete, so the provider can let go of the engine's pointer while the engine
  // still exists.
  TellDataProvider(nullptr);
  delete engine;
}

void vx_mapengine_surface_create(GLMapper* engine) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->SurfaceCreate();
}

void vx_mapengine_set_context_programs(GLMapper* engine, int made) {
  if (engine != nullptr) engine->SetContextPrograms(made != 0);
}

int vx_mapengine_finish_programs(GLMapper* engine) { return engine != nullptr && engine->FinishPrograms() ? 1 : 0; }

void vx_mapengine_surface_initmap(GLMapper* engine, int width, int height) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->SurfaceInitMap(width, height);
}

void vx_mapengine_surface_rendermap(GLMapper* engine) {
  if (engine != nullptr) engine->drawFrame();
}

int vx_mapengine_surface_rendermap_ifchanged(GLMapper* engine) {
  return engine != nullptr && engine->drawFrame(true) ? 1 : 0;
}

void vx_mapengine_changeMapEnv(GLMapper* engine, const vx_mapenv_struct* env) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->ChangeMapEnv(env);
}

// Copies the host's camera over the live state. The pointer from vx_mapengine_get_mapstate is that
// live state itself, so writing through it changes the camera without a NoteOutsideChange.
void vx_mapengine_set_mapstate(GLMapper* engine, const MapState* camera) {
  if (engine == nullptr || camera == nullptr || engine->GetRenderContext() == nullptr) return;
  engine->NoteOutsideChange();
  camera->CopyToMapState(&engine->GetRenderContext()->GetMapState());
}

MapState* vx_mapengine_get_mapstate(GLMapper* engine) {
  if (engine == nullptr || engine->GetRenderContext() == nullptr) return nullptr;
  return &engine->GetRenderContext()->GetMapState();
}

void vx_mapengine_setparameter(GLMapper* engine, int id, const vx_parameter_struct* values) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  // A null values pointer means four zeros, not "leave as it is".
  const vx_parameter_struct zeros{0, 0, 0, 0};
  engine->SetGLEngineParameter(id, values != nullptr ? *values : zeros);
}

void vx_mapengine_getparameter(GLMapper*, int, vx_parameter_struct*) {}

int vx_mapengine_diskstores(GLMapper* engine) {
  // The state is returned without translation, so the public flags must equal the internal ones;
  // this stops the build when they drift apart.
  static_assert(kVxDiskStoresOn == kVmapStoresOn && kVxDiskStoresGrid == kVmapStoresGrid &&
                kVxDiskStoresIndoor == kVmapStoresIndoor && kVxDiskStoresIndoorInUse == kVmapStoresIndoorInUse);
  return engine != nullptr ? vmap_basedb_state(engine->GetEngine()) : 0;
}

int vx_mapengine_clear_indoorcache(GLMapper* engine) {
  return engine != nullptr ? vmap_indoor_clear(engine->GetEngine()) : 0;
}

int vx_mapengine_get_asciiwidths(GLMapper*, const char*, int, uint8_t*) { return 0; }

int vx_mapengine_canStopMapRender(GLMapper* engine) {
  return engine != nullptr && engine->CanStopRenderMap() ? 1 : 0;
}

void vx_mapengine_setcitybound(GLMapper*, const void*) {}

// Parses a style sheet and makes it the one for its kind. Besides the parser's own codes, -3 says
// that compression was neither 0 nor 1.
int vx_mapengine_set_styledata(GLMapper* engine, const void* bytes, int length, int kind, int compression) {
  if (engine == nullptr || bytes == nullptr || length < 0) return kStyleParseBad;
  if (compression != 0 && compression != 1) return -3;
  const auto* data = static_cast<const uint8_t*>(bytes);
  int rc = kStyleParseOk;
  std::unique_ptr<TvVmapV4StyleCache> sheet =
      compression == 1 ? TvVmapV4StyleCache::ParseCompressed(data, static_cast<size_t>(length), &rc)
                       : TvVmapV4StyleCache::Parse(data, static_cast<size_t>(length), &rc);
  // A sheet that cannot be used leaves the current one in place and notes no change. A sheet can
  // also come back together with a code other than kStyleParseOk, so the pointer is tested and not
  // rc.
  if (!sheet) return rc;
  engine->NoteOutsideChange();
  // A sheet cut short keeps its whole records and is used; the overrun is
  // reported to the host.
  vmap_style_set(engine->GetEngine(), kind, std::move(sheet));
  // The ground colour follows the map sheet from the next frame on.
  if (engine->IsSurfaceCreated()) engine->ApplyBackgroundColour();
  return rc;
}

int vx_mapengine_putmapdata(GLMapper* engine, int kind, const void* buffer, int length) {
  // A negative length has to be stopped here, because the cast to size_t would turn it into a huge
  // one.
  if (engine == nullptr || buffer == nullptr || length <= 0) return 0;
  engine->NoteOutsideChange();
  return engine->PutMapData(kind, static_cast<const uint8_t*>(buffer), static_cast<size_t>(length));
}

int vx_mapengine_putcharbitmap(GLMapper* engine, uint16_t code, const uint8_t* bitmap) {
  if (engine == nullptr || bitmap == nullptr) return 0;
  engine->NoteOutsideChange();
  const GLMapperLabelHooks& hooks = engine->labelHooks;
  if (hooks.putGlyph != nullptr) hooks.putGlyph(hooks.context, code, bitmap);
  return 0;
}

void vx_mapengine_tmcdatacache_check_valid(GLMapper* engine, const char* key, int checkOutdated, int dropOutdated,
                                           int* state, uint8_t* tag, int* tagLength) {
  // Set first, so each early return reports -1. The tag and its length are written only when a
  // record with data was found, so the caller must not read them otherwise.
  if (state != nullptr) *state = -1;
  if (engine == nullptr || key == nullptr || engine->GetEngine() == nullptr) return;
  TmcGridDataMemoryCache* cache = engine->GetEngine()->trafficCache;
  if (cache == nullptr) return;
  cache->Lock();
  int found = -1;
  // Look up without dropping, so the tag is copied before an outdated record goes.
  VmapGridData* record = cache->GetItem(engine->GetEngine(), key, checkOutdated != 0, &found, false, false);
  if (record != nullptr && record->data != nullptr && record->size > 0) {
    // The copy ends where the record ends: a length byte of 9 in a record of 5 bytes gives 4. The
    // length is a single byte, so a tag buffer of 255 bytes is always large enough.
    const uint32_t n = std::min<uint32_t>(record->data[0], record->size - 1);
    if (tag != nullptr) std::memcpy(tag, record->data + 1, n);
    if (tagLength != nullptr) *tagLength = static_cast<int>(n);
  }
  // Done under the same lock as the look-up, so no other user of the lock can replace the record
  // in between. The record pointer must not be used after this.
  if (found == 0 && dropOutdated != 0) cache->DeleteItem(engine->GetEngine(), key, false);
  cache->UnLock();
  if (state != nullptr) *state = found;
}

// Takes a traffic record the host has fetched again. When its tag equals the cached one, only the
// times are renewed and the grid stays; otherwise the cached record is dropped and the new one
// goes through vx_mapengine_putmapdata.
void vx_mapengine_updata_tmccache(GLMapper* engine, int kind, const void* record, int length, const char* key) {
  if (engine == nullptr || record == nullptr || length <= 0 || key == nullptr || engine->GetEngine() == nullptr) return;
  TmcGridDataMemoryCache* cache = engine->GetEngine()->trafficCache;
  const auto* r = static_cast<const uint8_t*>(record);
  const auto n = static_cast<size_t>(length);
  // The record's name, tag and stamp, each checked against its length.
  size_t tagAt = 0;
  // The same limits as in PutMapData: a 3-letter name puts the tag's length byte at 8, and a tag
  // of 2 bytes then needs a record of at least 15.
  bool parsed = n >= 5 && r[4] >= 1 && r[4] <= 20 && 5u + r[4] < n;
  if (parsed) {
    tagAt = 5u + r[4];
    parsed = tagAt + 1 + r[tagAt] + 4 <= n;
  }
  if (cache != nullptr && parsed) {
    cache->Lock();
    VmapGridData* cached = cache->GetItem(engine->GetEngine(), key, false, nullptr, false, false);
    if (cached != nullptr) {
      const size_t tagLength = r[tagAt];
      // The cached data starts at the tag's length byte, the incoming record at its version, hence
      // the offset tagAt on one side only. The size test also makes room for the 4 stamp bytes
      // that are overwritten below.
      const bool same = cached->data != nullptr && cached->size >= 1 + tagLength + 4 && cached->data[0] == tagLength &&
                        std::memcmp(cached->data + 1, r + tagAt + 1, tagLength) == 0;
      if (same) {
        cached->timestamp = VmapGridDataNow();
        std::memcpy(cached->data + 1 + tagLength, r + tagAt + 1 + tagLength, 4);
        // Returns without noting a change, as the traffic itself is the same and nothing has to be
        // drawn anew.
        cache->UnLock();
        return;
      }
      cache->DeleteItem(engine->GetEngine(), key, false);
    }
    cache->UnLock();
  }
  // Reached with the cache unlocked. A record that failed the checks comes here too, and for kind
  // 4 PutMapData refuses it by the same rules.
  vx_mapengine_putmapdata(engine, kind, record, length);
}

int vx_mapengine_set_internaltexture(GLMapper* engine, const void* buffer, int length, int id) {
  if (engine == nullptr || buffer == nullptr || length <= 0) return 0;
  engine->NoteOutsideChange();
  return engine->SetInternalTexture(static_cast<const uint8_t*>(buffer), static_cast<size_t>(length), id) ? 1 : 0;
}

void vx_mapengine_get_screentiles(GLMapper* engine, uint8_t* buffer, int length, int kind) {
  if (engine == nullptr || buffer == nullptr || length <= 0) return;
  // Zeroed before the checks that follow, so a host that gets no tiles reads zeros and not what
  // the buffer held before.
  std::memset(buffer, 0, static_cast<size_t>(length));
  if (engine->GetEngine() == nullptr || engine->GetEngine()->tilesMgr == nullptr) return;
  engine->GetEngine()->tilesMgr->CopyMaptilesToBuffer(buffer, static_cast<size_t>(length), kind);
}

// Finds the label at a point through the label hook. The record is allocated with calloc and
// belongs to the caller, who releases it with free; count is 1 with a record and 0 without. The
// subway selection is cleared even when nothing is hit.
vx_mappoi_struct* vx_mapengine_selectmappois(GLMapper* engine, int x, int y, int radius, int* count) {
  if (count != nullptr) *count = 0;
  if (engine == nullptr || engine->GetRenderContext() == nullptr) return nullptr;
  engine->NoteOutsideChange();
  engine->ClearSubwaySelection();
  const GLMapperLabelHooks& hooks = engine->labelHooks;
  if (hooks.selectPoi == nullptr) return nullptr;
  auto* record = static_cast<vx_mappoi_struct*>(std::calloc(1, sizeof(vx_mappoi_struct)));
  if (record == nullptr) return nullptr;
  if (hooks.selectPoi(hooks.context, x, y, radius, record) == 0) {
    std::free(record);
    return nullptr;
  }
  if (count != nullptr) *count = 1;
  return record;
}

void vx_mapengine_set_searched_subwayids(GLMapper* engine, const int64_t* ids, int count) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->SetSearchedSubwayIds(ids, count);
}

void vx_mapengine_set_label_free_rects(GLMapper* engine, const float* xywh, int count) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->SetLabelFreeRects(xywh, count);
}

void vx_mapengine_set_label_free_marks(GLMapper* engine, const float* xywh, int count) {
  if (engine == nullptr) return;
  // Noted after the call and only for a real change, so a host may send the same marks every frame
  // without forcing one to be drawn. The rects above are noted each time.
  if (engine->SetLabelFreeMarks(xywh, count)) engine->NoteOutsideChange();
}

void vx_mapengine_set_show_featurespot_icon(GLMapper* engine, int show) {
  if (engine == nullptr) return;
  engine->NoteOutsideChange();
  engine->SetShowFeatureSpotIcon(show != 0);
}

int vx_mapengine_is_show_featurespot_icon(GLMapper* engine) {
  // No engine counts as showing the icons.
  return engine == nullptr || engine->IsShowFeatureSpotIcon() ? 1 : 0;
}

vx_indoor_struct* vx_mapengine_newBuildingInfo() { return TgIndoorBuildingManager::cloneBuildingInfo(nullptr); }

void vx_mapengine_releaseBuildingInfo(vx_indoor_struct* record) { TgIndoorBuildingManager::releaseBuildingInfo(record); }

void vx_mapengine_setIndoorBuildingToBeActive(GLMapper* engine, const vx_indoor_struct* record) {
  if (engine == nullptr || engine->GetEngine() == nullptr || engine->GetEngine()->indoorBuildingManager == nullptr) {
    return;
  }
  engine->NoteOutsideChange();
  engine->GetEngine()->indoorBuildingManager->setActiveBuildingInfo(record);
}

// Buildings are not hit-tested yet: no building is under any point.
vx_indoor_struct* vx_mapengine_indoorBuildingHitTest(GLMapper* engine, int x, int y) {
  if (engine == nullptr || engine->GetEngine() == nullptr || engine->GetEngine()->indoorBuildingManager == nullptr) {
    return nullptr;
  }
  return engine->GetEngine()->indoorBuildingManager->indoorBuildingHitTest(x, y);
}

void vx_mapengine_set_indoorkey(GLMapper* engine, uint64_t key) {
  // A key given before the indoor manager exists is dropped, so it has to be set again later.
  if (engine == nullptr || engine->GetEngine() == nullptr || engine->GetEngine()->indoorBuildingManager == nullptr) {
    return;
  }
  engine->NoteOutsideChange();
  engine->GetEngine()->indoorBuildingManager->SetScrambleKey(key);
}

// The engine logs nothing; the hook is accepted and dropped.
void vx_set_fn_logreport(void*, void (*)(void*, int, const char*)) {}

// A snapshot: the camera may move on without changing it. It is made with new and belongs to the
// caller, and it is null when there is no live state to copy.
vx_projection* vx_projection_create(GLMapper* engine) {
  MapState* live = vx_mapengine_get_mapstate(engine);
  if (live == nullptr) return nullptr;
  auto* copy = new MapState();
  live->CopyToMapState(copy);
  return copy;
}

// Makes one setter for each field of vx_mapengine_callbacks. The type of fn is taken from the
// field, so a changed callback signature changes its setter too. A null fn takes the callback
// away; LoadMapDataInAync, for one, tests for that before it asks.
#define VX_SETTER(name)                                                               \
  void vx_mapengine_set_fn_##name(GLMapper* engine, decltype(vx_mapengine_callbacks::name.fn) fn, void* context) { \
    if (engine == nullptr) return;                                                    \
    engine->NoteOutsideChange();                                                      \
    engine->callbacks.name.fn = fn;                                                   \
    engine->callbacks.name.context = context;                                         \
  }

// Each name is both the field's spelling and part of the function's name, so respelling one
// changes what hosts call.
VX_SETTER(mapcreate)
VX_SETTER(processevent)
VX_SETTER(renderer)
VX_SETTER(orthorender)
VX_SETTER(initmapview)
VX_SETTER(destorymap)
VX_SETTER(mapdatarequired)
VX_SETTER(labelsrequired)
VX_SETTER(getasciicharwidths)
VX_SETTER(getCharsWidth)
VX_SETTER(referencechanged)
VX_SETTER(networkactivitychange)
VX_SETTER(downloaddata)
VX_SETTER(indoorBuildingActivity)

#undef VX_SETTER

void vx_mapengine_set_fn_clearcache(GLMapper* engine, vx_fn_void fn, void* context) {
  // This callback and the two below are kept in the VmapEngine, so they need one to exist and are
  // dropped otherwise. They note no change, since setting them alters nothing on the map.
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->clearCacheFn = fn;
  engine->GetEngine()->clearCacheContext = context;
}

void vx_mapengine_set_fn_roadtips(GLMapper* engine, vx_fn_roadtips fn, void* context) {
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->roadTipsFn = fn;
  engine->GetEngine()->roadTipsContext = context;
}

void vx_mapengine_set_fn_transferparam(GLMapper* engine, vx_fn_transferparam fn, void* context) {
  if (engine == nullptr || engine->GetEngine() == nullptr) return;
  engine->GetEngine()->transferParamFn = fn;
  engine->GetEngine()->transferParamContext = context;
}
