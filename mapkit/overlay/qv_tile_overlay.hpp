#pragma once
// A tile overlay: square raster tiles over the map, named by a URL template
// with the placeholders "{x}", "{y}", "{z}" and "{scale}" (or made by a
// subclass, as the heat map does). Tile (x, y, z) covers the map rect with
// origin (x, y) * 2^(28 - z) and side 2^(28 - z) map points.
//
// Loads go through the overlay's own image downloader, made by the first
// load and dropped by cancelDownload. Failures (no URL, a download that
// fails) reach only the load's callback: the tile stays blank and nothing
// reaches the host.
//
// Threads: the settings are set on the main thread and read by the view's
// loader thread; loadTileAtPath runs on the loader thread, cancelDownload
// on any.
//
// Ownership: shared between the host and the map view; it owns its image downloader.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "mapkit/services/mapkit_error.hpp"

class QVImageDownloader;

// The address of one tile: column from the west, row from the north, zoom
// level (2^z by 2^z tiles) and the screen scale the tile is for.
struct QVTileOverlayPath {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
  double contentScaleFactor = 1;
};

inline constexpr const char* kQVURLDomain = "NSURLDomain";

class QVTileOverlay : public QVOverlay {
 public:
  // The tile's bytes (null when none) and an error (null when none).
  using ResultBlock = std::function<void(std::shared_ptr<std::string> data, const mapkit::Error* error)>;

  QVTileOverlay();
  explicit QVTileOverlay(std::optional<std::string> URLTemplate);
  ~QVTileOverlay() override;
  static std::shared_ptr<QVTileOverlay> initWithURLTemplate(std::string t) {
    return std::make_shared<QVTileOverlay>(std::move(t));
  }

  const std::optional<std::string>& URLTemplate() const { return m_template; }
  QVMapSize tileSize() const { return {256, 256}; }
  std::int64_t minimumZ() const { return m_minimumZ.load(); }
  void setMinimumZ(std::int64_t z) { m_minimumZ = z; }
  std::int64_t maximumZ() const { return m_maximumZ.load(); }
  void setMaximumZ(std::int64_t z) { m_maximumZ = z; }
  bool canReplaceMapContent() const { return m_canReplaceMapContent; }
  void setCanReplaceMapContent(bool v) { m_canReplaceMapContent = v; }
  QVMapRect boundingMapRect() const override;
  void setBoundingMapRect(QVMapRect r);
  CLLocationCoordinate2D coordinate() const override { return {0, 0}; }

  // The URL of a tile, or nothing without a template or for text that is
  // not an http or https URL.
  virtual std::optional<std::string> URLForTilePath(const QVTileOverlayPath& path) const;
  // Starts the load of one tile; the callback runs at most once.
  virtual void loadTileAtPath(const QVTileOverlayPath& path, ResultBlock result);
  // Whether the bytes loadTileAtPath hands over are raw RGBA pixels of a
  // square tile (computing subclasses) rather than an image file.
  virtual bool deliversRawPixels() const { return false; }
  // Cancels every waiting and running download and drops the downloader.
  void cancelDownload();

 private:
  std::optional<std::string> m_template;
  std::atomic<std::int64_t> m_minimumZ{0};
  std::atomic<std::int64_t> m_maximumZ{20};
  bool m_canReplaceMapContent = false;
  mutable std::mutex m_mutex;  // guards the rect and the downloader
  QVMapRect m_boundingMapRect{{0, 0}, {4294967295.0, 4294967295.0}};
  std::shared_ptr<QVImageDownloader> m_downloader;
};

// The text of a template with every placeholder replaced (literal,
// case-sensitive): "{x}", "{y}", "{z}" as decimal integers, "{scale}" as
// "%f".
std::string QVTileOverlayFillTemplate(const std::string& t, const QVTileOverlayPath& path);
