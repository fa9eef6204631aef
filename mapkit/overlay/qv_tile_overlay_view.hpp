#pragma once
// The GL view of a tile overlay. In every frame it asks the engine which
// tiles of the current grid are on screen, draws one textured square per
// tile whose texture is ready and queues the tiles it has not seen before
// for its loader, a thread named "NetworkLoad" that hands them one by one,
// oldest first, to the overlay. Loaded tiles come back on the main queue and
// become textures in a later frame; a tile not ready is simply not drawn.
//
// Tiles are kept in a count-limited cache (100 on a phone, 200 on other
// devices) whose evictions delete their textures; a tile that failed stays
// blank until the cache drops it or reloadData. Downloaded bytes that are no
// image are failed tiles; raw RGBA pixels are taken only from overlays that
// compute their tiles, and only for a square of 4 s^2 bytes with s within
// the GL's largest texture.
//
// Threads: everything here on the main thread with the map's GL context
// current (glRender), except the loader's pass; the load list is read and
// changed under its lock, and the loader sleeps on a condition variable
// while it is empty. The view's release ends and joins the loader.
//
// Ownership: shared by the container; shares its overlay; the delivery queue it is handed is not owned.

#include <GLES/gl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mapkit/overlay/qv_overlay_view.hpp"
#include "mapkit/overlay/qv_tile_overlay.hpp"
#include "platform/foundation/object_cache.hpp"
#include "platform/graphics/image.hpp"

namespace platform::dispatch {
class main_queue;
}

// One tile of the cache: the loaded picture (a decoded image or raw RGBA
// pixels) until it becomes a texture. Main thread only.
struct QVTileEntry {
  std::shared_ptr<const platform::graphics::image> image;
  std::shared_ptr<const std::vector<std::uint8_t>> raw;
  bool textured = false;
  GLuint textureID = 0;
};

struct QVTileIndex {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
  friend bool operator==(const QVTileIndex&, const QVTileIndex&) = default;
};

class QVTileOverlayView;

// The load list shared by a view and its loader.
struct QVTileLoadList {
  struct Request {
    std::shared_ptr<QVTileEntry> renderDic;
    QVTileOverlayPath tilePath;
  };
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Request> requests;
  bool stopping = false;
  std::shared_ptr<QVTileOverlay> overlay;
  platform::dispatch::main_queue* delivery = nullptr;
  std::size_t maxTextureSide = 2048;
};

class QVTileOverlayViewRender {
 public:
  // Starts the loader thread unless `startThread` is false (tests run the
  // passes themselves).
  explicit QVTileOverlayViewRender(std::weak_ptr<QVTileLoadList> list, bool startThread = true);
  ~QVTileOverlayViewRender();  // stops and joins the thread
  // One pass of the thread: the oldest request, if any, handed to the
  // overlay; false when the list was empty or is gone.
  static bool loadOnePass(const std::weak_ptr<QVTileLoadList>& list);
  // The load's callback: decodes on the calling thread, stores on the main
  // queue.
  static void deliver(const std::shared_ptr<QVTileLoadList>& list, const std::shared_ptr<QVTileEntry>& entry,
                      std::shared_ptr<std::string> data, const mapkit::Error* error);

 private:
  static void loadTileThread(std::weak_ptr<QVTileLoadList> list);
  std::weak_ptr<QVTileLoadList> m_list;
  std::thread m_thread;
};

class QVTileOverlayView : public QVOverlayView {
 public:
  explicit QVTileOverlayView(std::shared_ptr<QVTileOverlay> overlay);
  ~QVTileOverlayView() override;
  static std::shared_ptr<QVTileOverlayView> initWithTileOverlay(std::shared_ptr<QVTileOverlay> overlay) {
    return std::make_shared<QVTileOverlayView>(std::move(overlay));
  }

  const std::shared_ptr<QVTileOverlay>& tileOverlay() const { return m_tileOverlay; }
  double screenScale() const { return m_screenScale; }
  void glRender() override;
  // Empties the cache (deleting every texture): every tile loads again.
  void reloadData();

  // The steps of drawing the tiles, each its own operation.
  // The names in an engine screen-tile buffer: a count byte, then per tile
  // a length byte, the name and one more byte; stops at the first entry
  // that does not fit.
  static std::vector<std::string> parseScreenTiles(const std::uint8_t* buffer, std::size_t length);
  std::vector<std::string> getCurrentTiles() const;
  // A quadtree key (one digit 0-3 per level) as its tile; nothing for a
  // character other than a decimal digit or a name longer than 62.
  static std::optional<QVTileIndex> parseTile(std::string_view name);
  static std::string tileKey(std::int64_t x, std::int64_t y, std::int64_t z, double scale);
  // The map corners SW, SE, NE, NW of a 256-pixel tile at pixel scale s.
  static void mapCornersForTile(std::int64_t x, std::int64_t y, double s, QVMapPoint out[4]);
  void glRenderTiles(const std::vector<std::string>& names);
  bool loadTileWithTilePath(const QVTileOverlayPath& path, const std::string& key);
  GLuint loadTextureIDWithKey(const std::string& key);
  bool hasLoader() const { return m_render != nullptr; }
  std::size_t cachedTiles() const { return m_cache.count(); }
  std::size_t queuedTiles() const;
  std::size_t cacheLimit() const { return m_cache.count_limit(); }
  // Tests: deliver loads on this queue instead of the shared main queue, and
  // run the loader's passes by hand (no thread).
  void setDeliveryQueue(platform::dispatch::main_queue* q);
  void setLoaderThreadEnabled(bool on) { m_threadEnabled = on; }
  const std::weak_ptr<QVTileLoadList> loadList() const { return m_list; }
  int tilesDrawnLastFrame() const { return m_drawn; }

 private:
  void createLoadTileThread();
  void evict(const std::shared_ptr<QVTileEntry>& entry);

  std::shared_ptr<QVTileOverlay> m_tileOverlay;
  double m_screenScale = 1;
  platform::foundation::object_cache<std::string, std::shared_ptr<QVTileEntry>> m_cache;
  std::shared_ptr<QVTileLoadList> m_list;
  std::unique_ptr<QVTileOverlayViewRender> m_render;
  platform::dispatch::main_queue* m_delivery = nullptr;
  bool m_threadEnabled = true;
  int m_drawn = 0;
};
