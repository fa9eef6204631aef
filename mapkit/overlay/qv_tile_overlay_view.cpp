/*
 * Draws a tile overlay frame by frame. The main thread asks the engine for the visible tile names,
 * turns each into a tile index, and puts an empty cache entry and a request in place for a tile it
 * has not met. The loader thread passes requests to the overlay, and the callback decodes the
 * bytes and posts the picture to the main queue. A later frame finds it in the entry, uploads it
 * and draws it. Entry contents belong to the main thread, while the request queue and the stop
 * flag are used under the list's lock.
 */
#include "mapkit/overlay/qv_tile_overlay_view.hpp"

#include <pthread.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/raster_image.hpp"
#include "platform/ui/screen.hpp"

namespace {

constexpr int kScreenTileBufferLength = 4000;
constexpr int kGridBackgroundKind = 5;  // the engine's grid-background tiles
// With 62 digits the largest weight is 2^61 and a coordinate stays below 2^62, which a signed
// 64-bit integer holds.
constexpr std::size_t kLongestTileName = 62;

}  // namespace

// ---- the loader ----

QVTileOverlayViewRender::QVTileOverlayViewRender(std::weak_ptr<QVTileLoadList> list, bool startThread)
    : m_list(std::move(list)) {
  if (startThread) m_thread = std::thread(loadTileThread, m_list);
}

// The flag is set under the lock so that the loader either sees it before it sleeps or is already
// waiting when notified. A pass in progress is not interrupted: the join waits until the overlay's
// loadTileAtPath returns. Requests still queued are not started.
QVTileOverlayViewRender::~QVTileOverlayViewRender() {
  if (auto list = m_list.lock()) {
    {
      std::lock_guard hold(list->mutex);
      list->stopping = true;
    }
    list->wake.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
}

void QVTileOverlayViewRender::loadTileThread(std::weak_ptr<QVTileLoadList> weak) {
  pthread_setname_np(pthread_self(), "NetworkLoad");
  for (;;) {
    // A strong reference is taken anew in each turn, so the thread ends by itself once the list is
    // gone.
    std::shared_ptr<QVTileLoadList> list = weak.lock();
    if (!list) return;
    {
      std::unique_lock hold(list->mutex);
      // Sleeps until a tile is queued or the view goes (the bound only
      // guards against a lost wake-up).
      list->wake.wait_for(hold, std::chrono::seconds(1), [&] { return list->stopping || !list->requests.empty(); });
      if (list->stopping) return;
    }
    loadOnePass(weak);
  }
}

bool QVTileOverlayViewRender::loadOnePass(const std::weak_ptr<QVTileLoadList>& weak) {
  std::shared_ptr<QVTileLoadList> list = weak.lock();
  if (!list) return false;
  QVTileLoadList::Request request;
  {
    std::lock_guard hold(list->mutex);
    if (list->requests.empty() || list->stopping) return false;
    // The request is copied and stays at the front until the overlay's call returns, so
    // queuedTiles still counts it. New requests go to the back, so the pop below removes this same
    // one as long as only one pass runs at a time.
    request = list->requests.front();
  }
  std::shared_ptr<QVTileEntry> entry = request.renderDic;
  if (list->overlay) {
    // The lock is not held here: the overlay may run the callback at once, as it does for a
    // missing URL, and deliver takes the same lock for a picture. The main thread can also go on
    // queueing meanwhile.
    list->overlay->loadTileAtPath(request.tilePath,
                                  [list, entry](std::shared_ptr<std::string> data, const mapkit::Error* error) {
                                    deliver(list, entry, std::move(data), error);
                                  });
  }
  std::lock_guard hold(list->mutex);
  if (!list->requests.empty()) list->requests.pop_front();
  return true;
}

void QVTileOverlayViewRender::deliver(const std::shared_ptr<QVTileLoadList>& list,
                                      const std::shared_ptr<QVTileEntry>& entry, std::shared_ptr<std::string> data,
                                      const mapkit::Error* error) {
  if (error || !data || data->empty()) return;  // the tile stays blank
  std::shared_ptr<const platform::graphics::image> image;
  std::shared_ptr<const std::vector<std::uint8_t>> raw;
  const bool rawPixels = list->overlay && list->overlay->deliversRawPixels();
  if (rawPixels) {
    // A square of RGBA pixels, no larger than a texture may be.
    const std::size_t n = data->size() / 4;
    // 262144 bytes are 65536 pixels and give side 256. 1000 bytes are 250 pixels and give side 15,
    // and as 15 * 15 is 225 the tile is dropped.
    const auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    if (data->size() % 4 != 0 || side * side != n || side > list->maxTextureSide) return;
    raw = std::make_shared<const std::vector<std::uint8_t>>(data->begin(), data->end());
  } else {
    auto decoded = platform::graphics::decode_image(*data, static_cast<int>(list->maxTextureSide));
    if (!decoded) return;  // not an image: a failed tile
    image = std::make_shared<const platform::graphics::image>(std::move(*decoded));
  }
  platform::dispatch::main_queue* q;
  {
    std::lock_guard hold(list->mutex);
    q = list->delivery ? list->delivery : &platform::dispatch::main_queue::shared();
  }
  // Only the main queue writes to the entry, which therefore needs no lock. The task holds the
  // entry and not the view, so it may run after the view is gone.
  q->post([entry, image = std::move(image), raw = std::move(raw)] {
    if (entry->textured) return;
    entry->image = image;
    entry->raw = raw;
  });
}

// ---- the view ----

QVTileOverlayView::QVTileOverlayView(std::shared_ptr<QVTileOverlay> overlay)
    : QVOverlayView(overlay), m_tileOverlay(std::move(overlay)) {
  const auto& screen = platform::ui::screen::main();
  m_cache.set_count_limit(screen.user_interface_idiom() == platform::ui::screen::idiom::phone ? 100 : 200);
  // The callback captures this, so the destructor has to take it out again.
  m_cache.set_eviction_callback([this](const std::shared_ptr<QVTileEntry>& e) { evict(e); });
  m_screenScale = screen.scale();
}

QVTileOverlayView::~QVTileOverlayView() {
  // The loader first, so that it starts no download after the cancel.
  m_render.reset();
  if (m_tileOverlay) m_tileOverlay->cancelDownload();
  m_list.reset();
  m_cache.remove_all();  // the textures go with their entries
  // Cleared only after remove_all, which needs the callback to delete the textures.
  m_cache.set_eviction_callback(nullptr);
}

void QVTileOverlayView::setDeliveryQueue(platform::dispatch::main_queue* q) {
  m_delivery = q;
  if (m_list) {
    std::lock_guard hold(m_list->mutex);
    m_list->delivery = q;
  }
}

void QVTileOverlayView::evict(const std::shared_ptr<QVTileEntry>& entry) {
  // An entry evicted while loading has no texture to delete. Its request still holds it, but the
  // picture then lands where no key finds it, and the tile is queued again when next drawn.
  if (!entry || !entry->textured || entry->textureID == 0) return;
  if (GLESUtility* kit = kitWithContext()) kit->clearTexture(&entry->textureID);
  entry->textureID = 0;
}

void QVTileOverlayView::reloadData() { m_cache.remove_all(); }

std::size_t QVTileOverlayView::queuedTiles() const {
  if (!m_list) return 0;
  std::lock_guard hold(m_list->mutex);
  return m_list->requests.size();
}

std::vector<std::string> QVTileOverlayView::parseScreenTiles(const std::uint8_t* buffer, std::size_t length) {
  std::vector<std::string> names;
  if (!buffer || length == 0) return names;
  const std::size_t count = buffer[0];
  std::size_t at = 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= length) break;
    const std::size_t len = buffer[at];
    // The bytes 1, 2, '1', '2', 0 hold one name: the entry at 1 needs 1 + 2 + 1 bytes and ends
    // exactly at length 5, giving "12".
    if (at + 1 + len + 1 > length) break;
    names.emplace_back(reinterpret_cast<const char*>(buffer + at + 1), len);
    at += 1 + len + 1;
  }
  return names;
}

std::vector<std::string> QVTileOverlayView::getCurrentTiles() const {
  QVES1Render* host = render();
  GLMapper* engine = host ? host->mapEngine() : nullptr;
  if (!engine) return {};
  std::uint8_t buffer[kScreenTileBufferLength];
  // A buffer the engine leaves untouched then reads as a count of zero.
  std::memset(buffer, 0, sizeof buffer);
  vx_mapengine_get_screentiles(engine, buffer, kScreenTileBufferLength, kGridBackgroundKind);
  return parseScreenTiles(buffer, sizeof buffer);
}

std::optional<QVTileIndex> QVTileOverlayView::parseTile(std::string_view name) {
  if (name.size() > kLongestTileName) return std::nullopt;
  QVTileIndex t;
  const std::size_t L = name.size();
  for (std::size_t i = 0; i < L; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    // The first digit weighs most. In "12" the 1 adds 2 to x and the 2 adds 1 to y, giving tile
    // (2, 1) at level 2. An empty name is tile (0, 0) at level 0.
    const std::int64_t weight = std::int64_t{1} << (L - 1 - i);
    const int d = c - '0';
    if (d >= 2) t.y += weight;
    if (d & 1) t.x += weight;
  }
  t.z = static_cast<std::int64_t>(L);
  return t;
}

std::string QVTileOverlayView::tileKey(std::int64_t x, std::int64_t y, std::int64_t z, double scale) {
  char buf[160];
  // A scale that is not finite or is too large is written as 0, which bounds the key's length.
  // Tile (2, 1, 2) at scale 2 becomes "KeyAtTilePath2,1,2,2.000000".
  std::snprintf(buf, sizeof buf, "KeyAtTilePath%" PRId64 ",%" PRId64 ",%" PRId64 ",%f", x, y, z,
                std::isfinite(scale) && std::fabs(scale) < 1e15 ? scale : 0.0);
  return buf;
}

void QVTileOverlayView::mapCornersForTile(std::int64_t x, std::int64_t y, double s, QVMapPoint out[4]) {
  // Map y grows to the south, so maxY is the southern edge and the last corner is the rect's
  // origin.
  const double minX = static_cast<double>(x) * 256 * s, minY = static_cast<double>(y) * 256 * s;
  const double maxX = minX + 256 * s, maxY = minY + 256 * s;
  out[0] = {minX, maxY};
  out[1] = {maxX, maxY};
  out[2] = {maxX, minY};
  out[3] = {minX, minY};
}

// Needs the GL context current for the size query. The overlay and the texture limit are set
// before the thread starts, because the loader reads them without the lock; a query that yields
// nothing positive leaves the default limit.
void QVTileOverlayView::createLoadTileThread() {
  m_list = std::make_shared<QVTileLoadList>();
  m_list->overlay = m_tileOverlay;
  m_list->delivery = m_delivery;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (maxSide > 0) m_list->maxTextureSide = static_cast<std::size_t>(maxSide);
  m_render = std::make_unique<QVTileOverlayViewRender>(m_list, m_threadEnabled);
}

bool QVTileOverlayView::loadTileWithTilePath(const QVTileOverlayPath& path, const std::string& key) {
  if (!m_list || m_cache.contains(key)) return false;
  // The empty entry marks the tile as asked for, so later frames do not queue it again, even after
  // a failure. Cache and request share it, which is how the picture reaches the key.
  auto [entry, made] = m_cache.insert_if_absent(key, [] { return std::make_shared<QVTileEntry>(); });
  if (!made) return false;
  {
    std::lock_guard hold(m_list->mutex);
    m_list->requests.push_back({entry, path});
  }
  m_list->wake.notify_one();
  return true;
}

GLuint QVTileOverlayView::loadTextureIDWithKey(const std::string& key) {
  std::optional<std::shared_ptr<QVTileEntry>> found = m_cache.object_for_key(key);
  if (!found || !*found) return 0;
  QVTileEntry& e = **found;
  if (e.textured) return e.textureID;
  if (!e.image && !e.raw) return 0;  // loading, or failed
  GLESUtility* kit = render() ? render()->glesUtility() : nullptr;
  GLuint id = 0;
  if (kit) {
    if (e.image) {
      kit->loadTextureImage(e.image.get(), &id, false);
    } else {
      // deliver has already checked that the pixels form a square, so the root is exact.
      const double side = std::floor(std::sqrt(static_cast<double>(e.raw->size() / 4)));
      kit->loadTextureBuffer(e.raw.get(), QVSize{side, side}, &id, false);
    }
  }
  e.image.reset();
  e.raw.reset();
  // Set even when the upload gave no id: the pixels are released, and the upload is not tried
  // again in every frame.
  e.textured = true;
  e.textureID = id;
  return id;
}

void QVTileOverlayView::glRenderTiles(const std::vector<std::string>& names) {
  m_drawn = 0;
  if (names.empty() || !m_tileOverlay) return;
  if (!m_list) createLoadTileThread();
  // One scale, from the first name's length, serves the whole list. Length 2 gives 2^18, so a tile
  // is 256 * 2^18 = 2^26 map points wide, a quarter of the 2^28 world.
  const double s = std::ldexp(1.0, 20 - static_cast<int>(std::min<std::size_t>(names.front().size(), 255)));
  const QVMapRect bounds = m_tileOverlay->boundingMapRect();
  const std::int64_t minZ = m_tileOverlay->minimumZ(), maxZ = m_tileOverlay->maximumZ();
  for (const std::string& name : names) {
    const std::optional<QVTileIndex> t = parseTile(name);
    if (!t) continue;
    QVMapPoint corners[4];
    mapCornersForTile(t->x, t->y, s, corners);
    const QVMapRect rect = QVMapRectMake(corners[3].x, corners[3].y, 256 * s, 256 * s);
    // Tiles outside the bounds are skipped before queueing, so they cost neither a download nor a
    // cache place.
    if (!QVMapRectIntersectsRect(rect, bounds)) continue;
    if (t->z > maxZ || t->z < minZ) continue;  // texture 0: neither queued nor drawn
    const std::string key = tileKey(t->x, t->y, t->z, m_screenScale);
    loadTileWithTilePath({t->x, t->y, t->z, m_screenScale}, key);
    const GLuint texture = loadTextureIDWithKey(key);
    if (texture == 0) continue;
    const std::vector<QVGLPoint> points = glPointsForMapPoints(corners, 4);
    // The draw call is handed a bare pointer for four corners, so a shorter result must not reach
    // it.
    if (points.size() < 4) continue;
    renderIconWithTextureID(texture, points.data());
    ++m_drawn;
  }
}

void QVTileOverlayView::glRender() { glRenderTiles(getCurrentTiles()); }
