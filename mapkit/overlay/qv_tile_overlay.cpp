/*
 * Turns a tile's address into a URL by filling the template, refuses text that does not pass the
 * request check, and hands the URL to a downloader that the first load creates. The mutex covers
 * the bounding rect and the downloader pointer, never a download call. Cancelling takes the
 * downloader away, so the next load starts with a new one.
 */
#include "mapkit/overlay/qv_tile_overlay.hpp"

#include <cinttypes>
#include <cstdio>

#include "mapkit/overlay/qv_image_downloader.hpp"
#include "platform/net/http_message.hpp"

namespace {

void ReplaceAll(std::string& text, std::string_view key, const std::string& value) {
  // The search resumes behind the inserted value, so a value that contained the key could not loop
  // forever.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

std::string QVTileOverlayFillTemplate(const std::string& t, const QVTileOverlayPath& path) {
  std::string url = t;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%" PRId64, path.x);
  ReplaceAll(url, "{x}", buf);
  std::snprintf(buf, sizeof buf, "%" PRId64, path.y);
  ReplaceAll(url, "{y}", buf);
  std::snprintf(buf, sizeof buf, "%" PRId64, path.z);
  ReplaceAll(url, "{z}", buf);
  // A scale beyond any screen's is printed in the shortest form, so the
  // buffer always holds it.
  const double s = path.contentScaleFactor;
  // NaN fails both comparisons and goes to the other branch as well. A scale of 2 gives
  // "2.000000".
  if (s > -1e15 && s < 1e15)
    std::snprintf(buf, sizeof buf, "%f", s);
  else
    std::snprintf(buf, sizeof buf, "%g", s);
  ReplaceAll(url, "{scale}", buf);
  return url;
}

QVTileOverlay::QVTileOverlay() = default;

QVTileOverlay::QVTileOverlay(std::optional<std::string> URLTemplate) : m_template(std::move(URLTemplate)) {}

QVTileOverlay::~QVTileOverlay() { cancelDownload(); }

QVMapRect QVTileOverlay::boundingMapRect() const {
  std::lock_guard hold(m_mutex);
  return m_boundingMapRect;
}

void QVTileOverlay::setBoundingMapRect(QVMapRect r) {
  std::lock_guard hold(m_mutex);
  m_boundingMapRect = r;
}

std::optional<std::string> QVTileOverlay::URLForTilePath(const QVTileOverlayPath& path) const {
  if (!m_template) return std::nullopt;
  platform::net::request probe;
  probe.url = QVTileOverlayFillTemplate(*m_template, path);
  if (platform::net::check_request(probe) != platform::net::refusal::none) return std::nullopt;
  return std::move(probe.url);
}

void QVTileOverlay::loadTileAtPath(const QVTileOverlayPath& path, ResultBlock result) {
  const std::optional<std::string> url = URLForTilePath(path);
  if (!url) {
    // The error lives on this stack frame: a callback may read it only while it runs, and it runs
    // before this function returns.
    const mapkit::Error e{kQVURLDomain, 0, "url is nil!"};
    if (result) result(nullptr, &e);
    return;
  }
  std::shared_ptr<QVImageDownloader> downloader;
  {
    std::lock_guard hold(m_mutex);
    if (!m_downloader) m_downloader = std::make_shared<QVImageDownloader>();
    // The local copy keeps the downloader alive if cancelDownload drops the member before the call
    // below.
    downloader = m_downloader;
  }
  downloader->downloadWithUrl(*url, std::move(result));
}

void QVTileOverlay::cancelDownload() {
  std::shared_ptr<QVImageDownloader> downloader;
  {
    std::lock_guard hold(m_mutex);
    downloader.swap(m_downloader);
  }
  // Called with the mutex released, so the cancelling cannot block on a lock held here.
  if (downloader) downloader->cancelDownload();
}
