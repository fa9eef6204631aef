// Tile overlays' outside bytes: the engine's screen-tile buffer and the tile
// names in it, a URL template filled for a tile, and downloaded tile bytes
// decoded as a PNG or JPEG picture (libjpeg's error exit jumps back). The
// first byte picks the part; names that parse give tiles within 62 levels.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "mapkit/overlay/qv_tile_overlay.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "platform/graphics/raster_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      for (const std::string& name : QVTileOverlayView::parseScreenTiles(body, n)) {
        if (name.size() > 255) __builtin_trap();
        const auto t = QVTileOverlayView::parseTile(name);
        if (t && (t->z != static_cast<int64_t>(name.size()) || t->x < 0 || t->y < 0 || (t->z < 63 && (t->x >> t->z) != 0)))
          __builtin_trap();
        if (t) QVTileOverlayView::tileKey(t->x, t->y, t->z, 2);
      }
      break;
    }
    case 1: {
      QVTileOverlayPath path;
      if (n >= 8) std::memcpy(&path.contentScaleFactor, body, 8);
      path.x = n > 8 ? static_cast<int8_t>(body[8]) * 1000003LL : 3;
      const std::string tmpl(reinterpret_cast<const char*>(body), n);
      QVTileOverlay overlay(tmpl);
      overlay.URLForTilePath(path);
      break;
    }
    default: {
      const auto image = platform::graphics::decode_image(std::string_view(reinterpret_cast<const char*>(body), n), 1024);
      if (image && image->rgba.size() != static_cast<size_t>(image->width) * image->height * 4) __builtin_trap();
      break;
    }
  }
  return 0;
}
