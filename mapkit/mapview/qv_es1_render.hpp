#pragma once
// The renderer host: the host side of the map engine. It owns the GL
// context (an offscreen OpenGL ES 1.1 context on a pbuffer of the view's
// size, or drawing into the window's drawable when the layer has a target), creates the engine with the built-in look and destroys it, keeps
// the working projection (the camera copy the map view edits between
// frames), answers the engine's callbacks, owns the map data provider and
// hands downloaded data into the engine on its serial data queue.
//
// Threads:
//   the host's GL thread   construction, render(), projection(), settings,
//                          reconstructMapEngine(), destruction; and, inside
//                          the engine's frame, processevent, renderer,
//                          referencechanged, mapdatarequired for kinds 3, 4
//   engine loader worker   mapdatarequired for the other kinds, labels
//   download workers       the three data hand-over calls
// "telvoran.providerDispatchQueue" serialises every hand-over, the traffic
// cache calls and every destruction of the engine: a hand-over and a reload
// or teardown never touch the engine at the same time, and a hand-over
// after the engine is gone does nothing. "telvoran.fontModelCreator"
// serialises the glyph answers.
//
// Teardown: the provider is detached first (any hand-over under way has
// returned and none starts); the overlay drawing kit is cleared with the
// context current and released, so its textures go in their own context;
// then, on the data queue with the context current, the projection and the
// engine are destroyed (its callback slots go with it: its workers read them
// until they are stopped); then the provider cancels its downloads; the
// context goes last, so the engine frees its GL objects in its own context.
//
// Ownership: owned by the base view (unique_ptr from create); its delegate is not owned and is cleared by its owner.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_internal_texture_argument.hpp"
#include "mapkit/services/vexa_core_data_render.hpp"
#include "platform/graphics/image.hpp"

// The engine's interface is mapengine/render/engine/vx_mapengine.hpp (the
// functions on GLMapper and vx_projection); the provider's is
// mapkit/services/vexa_core_data_provider.hpp.
class GLMapper;
class MapState;
using vx_projection = MapState;
struct vx_maptile_struct;
struct vx_indoor_struct;
struct QVIndoorInfo;
class GLESUtility;
class QVCallbackBridge;
class QVInternalTexture;
struct InternalTextureSink;
class VXFontModelCreator;
class VexaCoreDataProvider;
namespace platform::dispatch {
class serial_queue;
}
namespace platform::gl {
class offscreen_context;
}
namespace platform::ui {
class gl_layer;
}

class QVES1Render;

// The renderer host's delegate (the map view). Every method is optional and
// runs on the thread of the callback that causes it. The three loading
// events (download workers) run with the delegate guarded: setDelegate
// waits for one under way, so they must be quick and must not set the
// delegate themselves.
class QVES1RenderDelegate {
 public:
  virtual ~QVES1RenderDelegate() = default;
  virtual void mapInitComplete() {}
  virtual void render(QVES1Render* /*render*/, int /*stage*/) {}
  virtual void referenceDidChange() {}
  virtual void willStartLoading() {}
  virtual void didFinishLoadingWithDataSize(long /*size*/) {}
  virtual void didFailLoadingWithError(const mapkit::Error& /*error*/) {}
  virtual void setIndoorViewIsHidden(bool /*hidden*/) {}
  // A new indoor building became active (the engine's frame).
  virtual void didFinishLoadingIndoorWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& /*info*/) {}
  virtual void need2StartRender() {}
};

class QVES1Render : public VexaCoreDataRender {
 public:
  // The context, the provider (with the settings' two addresses), the two
  // queues and the engine; nothing (and the reason in `error`) when the
  // resource bundle "Vexa.bundle" was not found, no GL context can be made,
  // or the data root does not fit the engine's setup block.
  static std::unique_ptr<QVES1Render> create(int width, int height, std::string* error = nullptr);
  ~QVES1Render() override;
  QVES1Render(const QVES1Render&) = delete;
  QVES1Render& operator=(const QVES1Render&) = delete;

  // Non-owning; may be changed or cleared at any time from the GL thread.
  void setDelegate(QVES1RenderDelegate* delegate);

  // One frame: the framebuffer made again from the layer when it was
  // dropped, the engine's frame, then presentFramebuffer().
  void render();
  // The same, but a frame that would draw the picture the surface already
  // shows draws nothing and is not presented (the layer keeps its picture;
  // a snapshot asked for is still taken): false then. With a delegate, whose
  // drawing at the render stages the engine cannot judge, every frame draws.
  bool renderIfChanged();

  // The GL layer of the base view (none while headless: the size given to
  // create() stays). resizeFromLayer() stores the layer and drops the
  // framebuffer, so the next render() makes it again at the layer's
  // drawable size (bounds x scale pixels) and hands the engine that size.
  bool resizeFromLayer(const std::shared_ptr<platform::ui::gl_layer>& layer);
  // Only while there is no framebuffer: a layer with an empty drawable (or
  // none) keeps the current size. The camera edits made so far go to the
  // engine first; without an engine one is made.
  void createFramebufferFromLayer(platform::ui::gl_layer* layer);
  void deleteFramebuffer() { m_hasFramebuffer = false; }
  bool hasFramebuffer() const { return m_hasFramebuffer; }
  // Takes the snapshot when one is asked, then shows the frame in the layer:
  // its pixels are read only when a picture of the layer is made.
  void presentFramebuffer();
  // Frames presented to the layer so far.
  long framesPresented() const { return m_framesPresented; }
  // While set, render() and renderIfChanged() draw nothing (the map view
  // sets it while the application is inactive).
  void setRenderDisabled(bool disabled) { m_renderDisabled = disabled; }
  bool renderDisabled() const { return m_renderDisabled; }

  // The working projection, made from the engine's camera on first use after
  // a frame start; null without an engine.
  vx_projection* projection();
  void cleanProjection();
  // Drops the engine (edits not yet handed over are lost); the next render()
  // creates a new one with every callback set again.
  void reconstructMapEngine();

  GLMapper* mapEngine() const { return m_engine; }
  // The overlay drawing kit, made right after the context and kept for the
  // host's whole life (GL thread, inside the engine's frame).
  GLESUtility* glesUtility() const { return m_glesUtility.get(); }
  // Makes the host's GL context current on this thread (overlay views load
  // and free their textures outside the frame); false without a context.
  bool makeContextCurrent();
  int backingWidth() const { return m_width; }
  int backingHeight() const { return m_height; }
  VexaCoreDataProvider& provider() { return *m_provider; }

  // The look: the argument's engine field is filled in here.
  void updateInternalTextureWithArgument(QVInternalTextureArgument argument);
  // Where the look's later updates go (the engine by default; tests record
  // them on their way).
  void setInternalTextureSink(const InternalTextureSink& sink);
  // Switches the engine's disk stores on or off. Switched on while another
  // engine owns them, see ownsDiskCaches().
  void setEngineReadDataBase(bool on);
  // Whether this host's engine owns the disk caches under the data root (the
  // grid store folder, the indoor cache). Two engines on one data root (two
  // map views, or two copies of a host) cannot share them: the first owns
  // them, the other fetches its data and keeps it in memory only, and this
  // host says so once on stderr. False without an engine.
  bool ownsDiskCaches() const;
  bool ownsIndoorCache() const;
  // The indoor cache was refused because another engine owns it (false when
  // it was refused for an unusable lock file or cache file).
  bool indoorCacheInUse() const;
  // Empties the indoor cache folder while the engine keeps the cache open
  // and locked; true when done. Only the owner's clear does anything.
  bool clearIndoorCache();
  void setIndoorIsShow(bool on);
  // Makes the info's active row the engine's active floor of its building.
  void setIndoorInfo(const QVIndoorInfo& info);
  // The engine's indoor record as the map view's info (rows from the last
  // floor to the first, the active floor's row active) and back.
  static std::shared_ptr<QVIndoorInfo> getIndoorInfoWithVXIndoorBuilding(const vx_indoor_struct& record);
  static vx_indoor_struct* getVXIndoorBuildingWithIndoorInfo(const QVIndoorInfo& info);
  double mapLenForPixelLen(int pixels);

  // Reads the next presented frame back (RGBA, rows top first).
  void takeSnapshotOnNextFrame() { m_snapshotEnabled = true; }
  // A snapshot is asked for and the next presented frame has not come yet.
  bool snapshotEnabled() const { return m_snapshotEnabled; }
  // Nothing asked for and nothing kept.
  void cancelSnapshot() {
    m_snapshotEnabled = false;
    m_snapshot.reset();
  }
  // The last snapshot, handed out once.
  std::optional<platform::graphics::image> snapshotImage();
  // Reads the frame just drawn, now (GL thread).
  platform::graphics::image readFrame();

  // Data hand-over, any thread (download workers): synchronous on the data
  // queue; nothing without an engine.
  void putMapDataWithDataType(int kind, const std::uint8_t* bytes, int size) override;
  void updataTmcCacheWithDatatype(int kind, const std::uint8_t* bytes, int size, const char* key) override;
  void getTmcDataFromCacheWithKey(const char* key, bool checkOutOfDate, bool deleteOutOfDate, int* result,
                                  std::uint8_t* tag, int* tagLength) override;
  void willStartLoading() override;
  void didFinishLoadingWithDataSize(long size) override;
  void didFailLoadingWithError(const mapkit::Error& error) override;

  // Engine callback answers.
  void createMap() {}
  void destroyMap() {}
  void processMapEvent();
  void renderMap(int stage);
  // render() and renderIfChanged(): true when a frame was drawn and presented.
  bool drawFrame(bool keepUnchanged);
  // The snapshot asked for, read from the surface.
  void takeSnapshot();
  void referenceChanged(const char* previous, const char* current);
  void initMap(int width, int height);
  void mapDataRequired(int kind, vx_maptile_struct* tiles, int count);
  void labelsRequired(const std::uint16_t* codes, int count);
  // One glyph cell drawn on the font queue: the glyph renderer's working
  // buffer, good until the next glyph is drawn (null without a renderer).
  const std::uint8_t* getCharBitmap(std::uint16_t code);
  void requireCharWidths(const std::uint16_t* codes, int count, int fontSize, std::uint8_t* widths);
  // The engine never calls the next three. The 256-entry ASCII width table
  // filled with one value: four times the font size (its low byte).
  void requireAsciiCharWidths(char* widths, int fontSize);
  void networkActivityChange(int state);
  // A download's end: flag 0 tells the delegate of the size received; a
  // non-zero flag with an error tells it of the failure, without one nothing.
  // (The loading events of the map view come through the callback bridge.)
  void downloadData(int flag, int urlHash, int size, const mapkit::Error* error);
  void indoorBuildingActivity(vx_indoor_struct* building);
  std::string m_indoorPoiid;  // the building last reported to the delegate

  // Stages seen so far, for hosts that wait for "all drawn" (999).
  int lastStage() const { return m_lastStage.load(); }
  bool allDrawn() const { return m_allDrawn.load(); }
  void clearAllDrawn() { m_allDrawn = false; }

 private:
  // Tells the host once, on stderr, when the engine runs without its disk
  // caches because another engine owns them.
  void noteDiskCaches();
  QVES1Render();
  bool createMapEngine();
  void setUpCallback();
  void destroyEngineOnDataQueue();
  template <class Fn>
  void onDataQueue(Fn fn);
  // Runs fn on the font queue and waits for it.
  template <class Fn>
  void onFontQueue(Fn fn);
  QVES1RenderDelegate* delegate();

  std::unique_ptr<platform::gl::offscreen_context> m_context;
  std::unique_ptr<GLESUtility> m_glesUtility;
  int m_width = 0;
  int m_height = 0;
  GLMapper* m_engine = nullptr;       // written on the data queue only, while the GL thread waits
  vx_projection* m_projection = nullptr;
  std::unique_ptr<VexaCoreDataProvider> m_provider;
  std::shared_ptr<QVCallbackBridge> m_bridge;
  std::mutex m_bridgeMutex;
  std::unique_ptr<QVInternalTexture> m_internalTexture;
  std::unique_ptr<platform::dispatch::serial_queue> m_providerQueue;
  std::unique_ptr<platform::dispatch::serial_queue> m_fontQueue;
  std::unique_ptr<VXFontModelCreator> m_fontCreator;  // used on the font queue only
  std::mutex m_delegateMutex;
  QVES1RenderDelegate* m_delegate = nullptr;
  bool m_renderDisabled = false;
  // The host was told that another engine owns the disk caches.
  bool m_toldCachesElsewhere = false;
  bool m_hasFramebuffer = true;  // the size given to create()
  std::weak_ptr<platform::ui::gl_layer> m_layer;
  void* m_drawnSurface = nullptr;  // the window surface drawn into, or null for the pbuffer
  // Lets a layer's reader find the host while it lives (cleared at teardown).
  std::shared_ptr<QVES1Render*> m_alive;
  long m_framesPresented = 0;
  bool m_snapshotEnabled = false;
  std::optional<platform::graphics::image> m_snapshot;
  std::atomic<int> m_lastStage{-1};
  std::atomic<bool> m_allDrawn{false};
};
