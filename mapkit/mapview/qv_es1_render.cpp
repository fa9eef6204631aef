#include "mapkit/mapview/qv_es1_render.hpp"

#include "mapkit/overlay/gles_utility.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"
#include "mapkit/mapview/qv_indoor_view.hpp"
#include "mapkit/mapview/qv_internal_texture.hpp"
#include "mapkit/mapview/vx_font_model_creator.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/vexa_core_data_provider.hpp"
#include "platform/dispatch/serial_queue.hpp"
#include "platform/foundation/resource_bundle.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/screen.hpp"

namespace {

constexpr int kParamReadDataBase = 2601;
constexpr int kParamIndoor = 1026;

QVES1Render* Self(void* context) { return static_cast<QVES1Render*>(context); }

// The host functions: the engine calls each with the renderer host as its
// context, and each sends the renderer host one message.

void onCreateMap(void* c) { Self(c)->createMap(); }
void onProcessMapEvent(void* c) { Self(c)->processMapEvent(); }
void onRenderMap(void* c, int stage) { Self(c)->renderMap(stage); }
void onInitMapView(void* c, int w, int h) { Self(c)->initMap(w, h); }
void onDestroyMap(void* c) { Self(c)->destroyMap(); }
void onMapDataRequired(void* c, int kind, vx_maptile_struct* tiles, int count) {
  Self(c)->mapDataRequired(kind, tiles, count);
}
void onLabelsRequired(void* c, const uint16_t* codes, int count) { Self(c)->labelsRequired(codes, count); }
void onGetAsciiCharWidths(void* c, char* widths, int fontSize) { Self(c)->requireAsciiCharWidths(widths, fontSize); }
void onGetCharWidths(void* c, const uint16_t* codes, int count, int size, uint8_t* widths) {
  Self(c)->requireCharWidths(codes, count, size, widths);
}
void onReferenceChanged(void* c, const char* previous, const char* current) {
  Self(c)->referenceChanged(previous, current);
}
void onNetworkActivityChange(void* c, int state) { Self(c)->networkActivityChange(state); }
void onDownloadData(void* c, int flag, int urlHash, int size, int errorCode) {
  // The engine passes an error as its code (0 for none).
  const mapkit::Error error{mapkit::kURLErrorDomain, errorCode, ""};
  Self(c)->downloadData(flag, urlHash, size, errorCode != 0 ? &error : nullptr);
}
void onIndoorBuildingActivity(void* c, vx_indoor_struct* b) { Self(c)->indoorBuildingActivity(b); }

}  // namespace

template <class Fn>
void QVES1Render::onDataQueue(Fn fn) {
  if (m_providerQueue->is_current()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  if (!m_providerQueue->post([&] {
        fn();
        done.set_value();
      }))
    return;
  finished.wait();
}

template <class Fn>
void QVES1Render::onFontQueue(Fn fn) {
  if (m_fontQueue->is_current()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  if (!m_fontQueue->post([&] {
        fn();
        done.set_value();
      }))
    return;
  finished.wait();
}

std::unique_ptr<QVES1Render> QVES1Render::create(int width, int height, std::string* error) {
  // The built-in look comes from the resource bundle: without it there is
  // nothing to draw with.
  if (QVResources::sharedResources().bundlePath().empty()) {
    if (error) *error = platform::foundation::missing_resource_bundle_text("Vexa.bundle");
    return nullptr;
  }
  std::unique_ptr<QVES1Render> r(new QVES1Render());
  r->m_alive = std::make_shared<QVES1Render*>(r.get());
  // The context an earlier host left, when there is one: GL has made its
  // programs for the map's states there already.
  r->m_context = platform::gl::offscreen_context::take_or_create(width, height, error);
  if (!r->m_context || !r->m_context->make_current()) return nullptr;
  r->m_glesUtility = std::make_unique<GLESUtility>();
  r->m_width = r->m_context->width();
  r->m_height = r->m_context->height();
  r->m_provider = std::make_unique<VexaCoreDataProvider>();
  r->m_provider->setRender(r.get());
  r->m_provider->setBaseServer(QVMapServices::sharedServices().internalServerAddress());
  r->m_provider->setIndoorServer(QVMapServices::sharedServices().indoorServerAddress());
  r->m_providerQueue = std::make_unique<platform::dispatch::serial_queue>("telvoran.providerDispatchQueue");
  r->m_fontQueue = std::make_unique<platform::dispatch::serial_queue>("telvoran.fontModelCreator");
  // The glyph renderer's cells match the engine's glyph cells (24 x scale).
  r->onFontQueue([&] { r->m_fontCreator = std::make_unique<VXFontModelCreator>(scaleFactor()); });
  if (!r->createMapEngine()) {
    if (error) *error = "the map data root does not fit the engine's setup block";
    return nullptr;
  }
  return r;
}

QVES1Render::QVES1Render() = default;

QVES1Render::~QVES1Render() {
  if (m_alive) *m_alive = nullptr;
  // No download may reach this object once it starts to go.
  if (m_provider) m_provider->setRender(nullptr);
  {
    std::lock_guard<std::mutex> lock(m_bridgeMutex);
    if (m_bridge) m_bridge->setRender(nullptr);
  }
  if (m_context) {
    // The kit frees its line textures in the context they were made in.
    m_context->make_current();
    if (m_glesUtility) m_glesUtility->clear();
    m_glesUtility.reset();
    m_context->release();
  }
  // The engine's workers may still ask for data until the engine is gone;
  // the provider, now without a renderer host, ignores them.
  if (m_providerQueue) destroyEngineOnDataQueue();
  m_provider.reset();
  m_providerQueue.reset();
  if (m_fontQueue) onFontQueue([this] { m_fontCreator.reset(); });
  m_fontQueue.reset();
  // The engine and the kit have deleted what they made in the context; it
  // is kept for the next host.
  platform::gl::offscreen_context::keep(std::move(m_context));
}

void QVES1Render::destroyEngineOnDataQueue() {
  onDataQueue([this] {
    m_context->make_current();
    // The slots go with the engine: its workers read them until it has
    // stopped them, so they are not cleared while the workers run.
    cleanProjection();
    // The next engine in this context (a kept one) finds GL's programs made.
    m_context->set_programs_made(vx_mapengine_finish_programs(m_engine) != 0 || m_context->programs_made());
    vx_mapengine_destroy(m_engine);
    m_engine = nullptr;
    m_context->release();
  });
}

bool QVES1Render::createMapEngine() {
  if (m_engine != nullptr) {
    m_context->release();
    destroyEngineOnDataQueue();
    m_context->make_current();
  }
  QVResources& resources = QVResources::sharedResources();
  vx_mapenv_struct env{};
  const std::string root = resources.coreBasePath();
  // A root cut to fit would point the engine at another folder.
  if (root.size() >= sizeof env.dataRoot) return false;
  createDirectoryAndForbidBackup(resources.coreCachePath());
  std::memcpy(env.dataRoot, root.data(), root.size());
  std::string font;
  onDataQueue([] {});  // keeps the order of hand-overs queued before the new engine
  {
    std::promise<std::string> name;
    std::future<std::string> got = name.get_future();
    m_fontQueue->post([&] {
      char buffer[sizeof env.fontSignature] = {};
      if (m_fontCreator) m_fontCreator->getCurrentFontName(buffer, sizeof buffer);
      name.set_value(buffer);
    });
    font = got.get();
  }
  std::memcpy(env.fontSignature, font.data(), std::min(font.size(), sizeof env.fontSignature - 1));
  GLMapper* engine = vx_mapengine_new(&env);
  vx_mapengine_set_context_programs(engine, m_context->programs_made() ? 1 : 0);
  m_internalTexture = std::make_unique<QVInternalTexture>();
  QVInternalTextureArgument argument;
  argument.engine = engine;
  m_internalTexture->initInternalTextureWithArgument(argument);
  vx_mapengine_surface_initmap(engine, m_width, m_height);
  onDataQueue([&] { m_engine = engine; });
  setUpCallback();
  vx_mapengine_surface_create(engine);
  noteDiskCaches();
  return true;
}

bool QVES1Render::ownsDiskCaches() const {
  return m_engine != nullptr && (vx_mapengine_diskstores(m_engine) & kVxDiskStoresGrid) != 0;
}

bool QVES1Render::ownsIndoorCache() const {
  return m_engine != nullptr && (vx_mapengine_diskstores(m_engine) & kVxDiskStoresIndoor) != 0;
}

bool QVES1Render::indoorCacheInUse() const {
  return m_engine != nullptr && (vx_mapengine_diskstores(m_engine) & kVxDiskStoresIndoorInUse) != 0;
}

bool QVES1Render::clearIndoorCache() { return m_engine != nullptr && vx_mapengine_clear_indoorcache(m_engine) != 0; }

void QVES1Render::noteDiskCaches() {
  if (m_engine == nullptr || m_toldCachesElsewhere) return;
  const int held = vx_mapengine_diskstores(m_engine);
  if ((held & kVxDiskStoresOn) == 0) return;
  const std::string root = QVResources::sharedResources().coreBasePath();
  if ((held & kVxDiskStoresGrid) == 0) {
    m_toldCachesElsewhere = true;
    std::fprintf(stderr,
                 "vexa: the map caches under %s belong to another map engine (another program on the same data root, "
                 "or another map view); this map fetches its data and keeps it in memory only\n",
                 root.c_str());
  } else if ((held & kVxDiskStoresIndoorInUse) != 0) {
    // The grid store is this engine's but the indoor cache another's: the
    // other program took it first, or still holds it.
    m_toldCachesElsewhere = true;
    std::fprintf(stderr,
                 "vexa: the indoor map cache under %s belongs to another map engine (another program on the same data "
                 "root, or another map view); this map keeps its indoor floors in memory only\n",
                 root.c_str());
  }
}

void QVES1Render::setUpCallback() {
  GLMapper* e = m_engine;
  vx_mapengine_set_fn_mapcreate(e, onCreateMap, this);
  vx_mapengine_set_fn_processevent(e, onProcessMapEvent, this);
  vx_mapengine_set_fn_renderer(e, onRenderMap, this);
  vx_mapengine_set_fn_initmapview(e, onInitMapView, this);
  vx_mapengine_set_fn_destorymap(e, onDestroyMap, this);
  vx_mapengine_set_fn_mapdatarequired(e, onMapDataRequired, this);
  vx_mapengine_set_fn_labelsrequired(e, onLabelsRequired, this);
  vx_mapengine_set_fn_getasciicharwidths(e, onGetAsciiCharWidths, this);
  vx_mapengine_set_fn_getCharsWidth(e, onGetCharWidths, this);
  vx_mapengine_set_fn_referencechanged(e, onReferenceChanged, this);
  vx_mapengine_set_fn_networkactivitychange(e, onNetworkActivityChange, this);
  vx_mapengine_set_fn_downloaddata(e, onDownloadData, this);
  vx_mapengine_set_fn_indoorBuildingActivity(e, onIndoorBuildingActivity, this);
  // The indoor payloads' key, when the host has one.
  if (std::optional<std::uint64_t> key = QVMapServices::sharedServices().indoorDataKey()) vx_mapengine_set_indoorkey(e, *key);
}

void QVES1Render::setDelegate(QVES1RenderDelegate* delegate) {
  std::lock_guard<std::mutex> lock(m_delegateMutex);
  m_delegate = delegate;
}

QVES1RenderDelegate* QVES1Render::delegate() {
  std::lock_guard<std::mutex> lock(m_delegateMutex);
  return m_delegate;
}

void QVES1Render::render() { drawFrame(false); }

bool QVES1Render::renderIfChanged() { return drawFrame(delegate() == nullptr); }

bool QVES1Render::drawFrame(bool keepUnchanged) {
  if (m_renderDisabled) return false;
  // A layer shown in a window (or taken out of one) draws into the window's
  // drawable (or its own pbuffer) from this frame on.
  if (m_hasFramebuffer) {
    std::shared_ptr<platform::ui::gl_layer> layer = m_layer.lock();
    const platform::ui::gl_target* target = layer ? layer->target().get() : nullptr;
    if ((target ? target->egl_surface() : nullptr) != m_drawnSurface) deleteFramebuffer();
  }
  if (!m_hasFramebuffer) createFramebufferFromLayer(m_layer.lock().get());
  if (m_engine == nullptr && !createMapEngine()) return false;
  m_context->make_current();
  glViewport(0, 0, m_width, m_height);
  if (!keepUnchanged) {
    vx_mapengine_surface_rendermap(m_engine);
  } else if (vx_mapengine_surface_rendermap_ifchanged(m_engine) == 0) {
    takeSnapshot();
    return false;
  }
  presentFramebuffer();
  return true;
}

bool QVES1Render::resizeFromLayer(const std::shared_ptr<platform::ui::gl_layer>& layer) {
  m_layer = layer;
  deleteFramebuffer();
  return true;
}

void QVES1Render::createFramebufferFromLayer(platform::ui::gl_layer* layer) {
  if (m_hasFramebuffer || !m_context) return;
  glFlush();
  const int w = layer != nullptr ? layer->drawable_width() : 0;
  const int h = layer != nullptr ? layer->drawable_height() : 0;
  void* surface = layer != nullptr && layer->target() ? layer->target()->egl_surface() : nullptr;
  if (surface != nullptr && w > 0 && h > 0 && m_context->draw_into(surface, w, h)) {
    m_drawnSurface = surface;
  } else {
    m_drawnSurface = nullptr;
    if (w <= 0 || h <= 0 || !m_context->resize(w, h)) m_context->make_current();
  }
  m_width = m_context->width();
  m_height = m_context->height();
  m_hasFramebuffer = true;
  if (m_engine != nullptr) {
    if (m_projection != nullptr) vx_mapengine_set_mapstate(m_engine, m_projection);
    vx_mapengine_surface_initmap(m_engine, m_width, m_height);
  } else {
    createMapEngine();
  }
  cleanProjection();
}

void QVES1Render::takeSnapshot() {
  if (!m_snapshotEnabled) return;
  m_snapshotEnabled = false;
  m_snapshot = readFrame();
}

void QVES1Render::presentFramebuffer() {
  if (!m_context) return;
  takeSnapshot();
  // The frame handed to the renderer, with no more than three queued there.
  m_context->end_frame();
  std::shared_ptr<platform::ui::gl_layer> layer = m_layer.lock();
  if (!layer) return;
  ++m_framesPresented;
  // The pbuffer keeps the last frame drawn: a reader that runs later (when a
  // picture of the window is made) reads the frame shown then.
  std::weak_ptr<QVES1Render*> alive = m_alive;
  layer->present([alive]() -> std::optional<platform::graphics::image> {
    std::shared_ptr<QVES1Render*> host = alive.lock();
    if (!host || *host == nullptr) return std::nullopt;
    platform::graphics::image frame = (*host)->readFrame();
    frame.scale = platform::ui::screen::main().scale();
    return frame;
  });
}

platform::graphics::image QVES1Render::readFrame() {
  platform::graphics::image img;
  if (!m_context) return img;
  m_context->make_current();
  glFinish();
  img.width = m_width;
  img.height = m_height;
  img.rgba = m_context->read_pixels();
  // The drawable is opaque: what blending left in the alpha channel (each
  // translucent stroke multiplies it down) is not part of the picture, whose
  // colours are already those over the ground drawn first.
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

std::optional<platform::graphics::image> QVES1Render::snapshotImage() {
  std::optional<platform::graphics::image> out = std::move(m_snapshot);
  m_snapshot.reset();
  return out;
}

vx_projection* QVES1Render::projection() {
  if (m_projection == nullptr && m_engine != nullptr) m_projection = vx_projection_create(m_engine);
  return m_projection;
}

void QVES1Render::cleanProjection() {
  if (m_projection) vx_projection_destroy(m_projection);
  m_projection = nullptr;
}

void QVES1Render::reconstructMapEngine() {
  cleanProjection();
  deleteFramebuffer();
  m_context->release();
  destroyEngineOnDataQueue();
  m_context->make_current();
}

void QVES1Render::processMapEvent() {
  if (m_projection != nullptr && m_engine != nullptr) {
    const MapState* before = vx_mapengine_get_mapstate(m_engine);
    const bool moved = before == nullptr || before->centerX != m_projection->centerX ||
                       before->centerY != m_projection->centerY || before->zoom != m_projection->zoom ||
                       before->tilt != m_projection->tilt || before->rotation != m_projection->rotation;
    vx_mapengine_set_mapstate(m_engine, m_projection);
    // A camera that moved has grids and labels of its own to draw: "all
    // drawn" waits for them again.
    if (moved) {
      m_allDrawn = false;
      vx_parameter_struct arm{};
      arm.value1 = 1;
      vx_mapengine_setparameter(m_engine, 2800, &arm);
    }
  }
  cleanProjection();
}

void QVES1Render::renderMap(int stage) {
  m_lastStage = stage;
  if (stage == kStageAllDrawn) m_allDrawn = true;
  if (QVES1RenderDelegate* d = delegate()) d->render(this, stage);
}

void QVES1Render::referenceChanged(const char*, const char*) {
  if (QVES1RenderDelegate* d = delegate()) d->referenceDidChange();
}

void QVES1Render::initMap(int, int) {
  if (QVES1RenderDelegate* d = delegate()) d->mapInitComplete();
}

void QVES1Render::mapDataRequired(int kind, vx_maptile_struct* tiles, int count) {
  std::shared_ptr<QVCallbackBridge> bridge;
  {
    std::lock_guard<std::mutex> lock(m_bridgeMutex);
    if (!m_bridge) m_bridge = std::make_shared<QVCallbackBridge>(this);
    bridge = m_bridge;
  }
  if (m_provider) m_provider->requireMapDataWithDataSource(static_cast<unsigned>(kind), tiles, count, bridge);
}

void QVES1Render::labelsRequired(const std::uint16_t* codes, int count) {
  if (codes == nullptr || count <= 0) return;
  GLMapper* engine = m_engine;
  if (engine == nullptr) return;
  // Each glyph is handed to the engine before this call returns, so the
  // label job finds them all; the engine copies each cell before the next
  // glyph is drawn into the same buffer.
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* cell = getCharBitmap(codes[i]);
    if (cell != nullptr) vx_mapengine_putcharbitmap(engine, codes[i], cell);
  }
}

const std::uint8_t* QVES1Render::getCharBitmap(std::uint16_t code) {
  const std::uint8_t* cell = nullptr;
  onFontQueue([&] { cell = m_fontCreator ? m_fontCreator->fontModelForChar(code) : nullptr; });
  return cell;
}

void QVES1Render::requireCharWidths(const std::uint16_t* codes, int count, int fontSize, std::uint8_t* widths) {
  if (codes == nullptr || widths == nullptr || count <= 0) return;
  for (int i = 0; i < count; ++i) widths[i] = static_cast<std::uint8_t>(std::clamp(fontSize, 0, 255));
  onFontQueue([&] {
    if (m_fontCreator) m_fontCreator->charWidths(codes, count, fontSize, widths);
  });
}

void QVES1Render::requireAsciiCharWidths(char* widths, int fontSize) {
  if (widths == nullptr) return;
  const char width = static_cast<char>((static_cast<unsigned>(fontSize) * 4u) & 0xFFu);
  std::memset(widths, width, 256);
}

void QVES1Render::networkActivityChange(int state) {
  if (state != 0) willStartLoading();
}

void QVES1Render::downloadData(int flag, int, int size, const mapkit::Error* error) {
  if (flag == 0) {
    didFinishLoadingWithDataSize(size);
  } else if (error != nullptr) {
    didFailLoadingWithError(*error);
  }
}

void QVES1Render::indoorBuildingActivity(vx_indoor_struct* building) {
  QVES1RenderDelegate* d = delegate();
  if (d == nullptr) return;
  d->setIndoorViewIsHidden(building == nullptr);
  if (building == nullptr) return;
  // Coming back to the building last reported shows the picker as it was.
  const std::string id(building->poiid, strnlen(building->poiid, sizeof(building->poiid)));
  if (id == m_indoorPoiid) return;
  std::shared_ptr<QVIndoorInfo> info = getIndoorInfoWithVXIndoorBuilding(*building);
  m_indoorPoiid = id;
  d->didFinishLoadingIndoorWithIndoorInfo(info);
}

namespace {

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// A text that fills its field keeps every byte (the engine reads at most the
// field); a shorter one ends with a zero byte.
void CopyField(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size);
  std::memcpy(out, text.data(), n);
  if (n < size) out[n] = '\0';
}

// For a field the engine compares as a C string: always terminated.
void CopyTerminatedField(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

std::shared_ptr<QVIndoorInfo> QVES1Render::getIndoorInfoWithVXIndoorBuilding(const vx_indoor_struct& r) {
  auto info = std::make_shared<QVIndoorInfo>();
  info->name_cn = Field(r.name_cn, sizeof(r.name_cn));
  info->name_en = Field(r.name_en, sizeof(r.name_en));
  info->poiid = Field(r.poiid, sizeof(r.poiid));
  info->building_type = Field(r.building_type, sizeof(r.building_type));
  const int n = r.floor_count > 0 && r.floor_numbers != nullptr ? r.floor_count : 0;
  info->numberOfFloor = n;
  info->numberOfParkFloor = r.park_floor_count > 0 ? r.park_floor_count : 0;
  info->activeFloorIndex = 0;
  // The picker lists the floors from the top down: the record's last first.
  for (int i = n - 1; i >= 0; --i) {
    QVIndoorFloorInfo f;
    if (r.floor_names != nullptr && r.floor_names[i] != nullptr) f.floorName = Field(r.floor_names[i], 8);
    if (r.floorNona != nullptr && r.floorNona[i] != nullptr) f.floorNona = Field(r.floorNona[i], 48);
    f.floorIndex = r.floor_numbers[i];
    if (f.floorIndex == r.floor) info->activeFloorIndex = static_cast<int>(info->floorInfo.size());
    info->floorInfo.push_back(std::move(f));
  }
  return info;
}

vx_indoor_struct* QVES1Render::getVXIndoorBuildingWithIndoorInfo(const QVIndoorInfo& info) {
  vx_indoor_struct* r = vx_mapengine_newBuildingInfo();
  if (r == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> g(info.lock);
  CopyField(r->name_cn, sizeof(r->name_cn), info.name_cn);
  CopyField(r->name_en, sizeof(r->name_en), info.name_en);
  CopyTerminatedField(r->poiid, sizeof(r->poiid), info.poiid);
  CopyField(r->building_type, sizeof(r->building_type), info.building_type);
  // An active row out of range means row 0; an empty list no active floor.
  if (const QVIndoorFloorInfo* f = info.activeFloor()) {
    r->floor = f->floorIndex;
    CopyField(r->floor_name, sizeof(r->floor_name), f->floorName);
  }
  return r;
}

void QVES1Render::setIndoorInfo(const QVIndoorInfo& info) {
  vx_indoor_struct* r = getVXIndoorBuildingWithIndoorInfo(info);
  if (m_engine != nullptr && r != nullptr) vx_mapengine_setIndoorBuildingToBeActive(m_engine, r);
  vx_mapengine_releaseBuildingInfo(r);
  if (QVES1RenderDelegate* d = delegate()) d->need2StartRender();
}

void QVES1Render::putMapDataWithDataType(int kind, const std::uint8_t* bytes, int size) {
  onDataQueue([&] {
    if (m_engine) vx_mapengine_putmapdata(m_engine, kind, bytes, size);
  });
}

void QVES1Render::updataTmcCacheWithDatatype(int kind, const std::uint8_t* bytes, int size, const char* key) {
  onDataQueue([&] {
    if (m_engine) vx_mapengine_updata_tmccache(m_engine, kind, bytes, size, key);
  });
}

void QVES1Render::getTmcDataFromCacheWithKey(const char* key, bool check, bool del, int* result, std::uint8_t* tag,
                                             int* tagLength) {
  onDataQueue([&] {
    if (m_engine) vx_mapengine_tmcdatacache_check_valid(m_engine, key, check, del, result, tag, tagLength);
  });
}

// The loading events come from download workers while the main thread may
// be tearing the map view down: they run with the delegate guarded, so
// setDelegate (the teardown's) waits until one under way has returned.
void QVES1Render::willStartLoading() {
  std::lock_guard<std::mutex> lock(m_delegateMutex);
  if (m_delegate) m_delegate->willStartLoading();
}

void QVES1Render::didFinishLoadingWithDataSize(long size) {
  std::lock_guard<std::mutex> lock(m_delegateMutex);
  if (m_delegate) m_delegate->didFinishLoadingWithDataSize(size);
}

void QVES1Render::didFailLoadingWithError(const mapkit::Error& error) {
  std::lock_guard<std::mutex> lock(m_delegateMutex);
  if (m_delegate) m_delegate->didFailLoadingWithError(error);
}

void QVES1Render::updateInternalTextureWithArgument(QVInternalTextureArgument argument) {
  m_context->make_current();
  if (!m_internalTexture || m_engine == nullptr) return;
  argument.engine = m_engine;
  m_internalTexture->updateInternalTextureWithArgument(argument);
}

void QVES1Render::setInternalTextureSink(const InternalTextureSink& sink) {
  m_internalTexture = std::make_unique<QVInternalTexture>(sink);
}

void QVES1Render::setEngineReadDataBase(bool on) {
  if (m_engine == nullptr) return;
  vx_parameter_struct p{};
  p.value1 = on ? 1 : 0;
  vx_mapengine_setparameter(m_engine, kParamReadDataBase, &p);
  if (on) noteDiskCaches();
}

void QVES1Render::setIndoorIsShow(bool on) {
  if (m_engine == nullptr) return;
  vx_parameter_struct p{};
  p.value1 = on ? 1 : 0;
  vx_mapengine_setparameter(m_engine, kParamIndoor, &p);
}

bool QVES1Render::makeContextCurrent() { return m_context && m_context->make_current(); }

double QVES1Render::mapLenForPixelLen(int pixels) {
  vx_projection* p = projection();
  return p == nullptr ? 0.0 : vx_projection_get_mapLenWithWin(p, pixels);
}
