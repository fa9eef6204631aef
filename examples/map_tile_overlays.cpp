/*
 * Lays two raster layers over a map in turn, first tiles fetched by URL template and then a heat
 * map computed from building outlines, and counts the screenshots written. A temporary delegate
 * creates the view for each layer and keeps it, so that the wait loop can ask that view about its
 * tiles. Each step adds its overlay, lets the base map finish, ticks the run loop until the tiles
 * settle, takes the picture, then removes the overlay and forgets the view. The caller's delegate
 * is put back at the end.
 */
#include "examples/map_tile_overlays.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "mapkit/overlay/qv_heat_map.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "platform/ui/run_loop.hpp"

namespace map_example {

namespace {

// Answers tile overlays with their view (the example's transcript stays the
// delegate before and after).
class TileOverlayHost : public QVMapViewDelegate {
 public:
  // Keeps the latest tile view in `view` besides returning it, which is how RunTileOverlays gets
  // hold of it. Other overlays get null and leave `view` as it was.
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    auto tiles = std::dynamic_pointer_cast<QVTileOverlay>(o);
    if (!tiles) return nullptr;
    view = QVTileOverlayView::initWithTileOverlay(tiles);
    return view;
  }
  std::shared_ptr<QVTileOverlayView> view;
};

// Ticks until every tile the view lists is loaded and drawn on eight frames
// in a row (failed tiles would never be drawn: then the bound ends it).
bool DrawTilesUntilDone(QVTileOverlayView& view, int limit, int& drawn) {
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int settled = 0;
  for (int i = 0; i < limit; ++i) {
    loop.tick();
    // Written on every tick, so after a timeout the caller still prints how many tiles the last
    // frame drew.
    drawn = view.tilesDrawnLastFrame();
    // `drawn > 0` matters at the start: with nothing queued and nothing cached yet, 0 == 0 would
    // otherwise pass as finished.
    const bool done = view.hasLoader() && view.queuedTiles() == 0 && drawn > 0 &&
                      static_cast<std::size_t>(drawn) == view.cachedTiles();
    settled = done ? settled + 1 : 0;
    if (settled >= 8) return true;
  }
  return false;
}

// Building footprints: area-weighted centroid and area of each outer ring,
// in map points (level-20 pixels).
std::shared_ptr<QVHeatMapTileOverlay::Data> BuildingNodes(const std::vector<mvt_convert::SourceTile>& sources,
                                                          double& totalSquareMetres) {
  auto nodes = std::make_shared<QVHeatMapTileOverlay::Data>();
  totalSquareMetres = 0;
  for (const mvt_convert::SourceTile& s : sources) {
    const mvt::Layer* layer = s.tile.layer("building");
    if (!layer) continue;
    // `side` is a tile's width in map points and `f` the size of one tile unit. At zoom 15 a tile
    // is 256 * 32 = 8192 points wide, so with an extent of 4096 `f` is 2.
    const double side = std::ldexp(256.0, 20 - s.z), f = side / layer->extent;
    for (const mvt::Feature& ft : layer->features) {
      // Only the first ring of a feature is measured, so holes in later rings are not taken off
      // its area.
      if (ft.type != mvt::GeomType::polygon || ft.parts.empty() || ft.parts.front().size() < 3) continue;
      const mvt::Line& ring = ft.parts.front();
      double a = 0, cx = 0, cy = 0;
      // `j` trails `i` and starts at the last point, so the closing edge is included. A ring that
      // repeats its first point only adds a zero term.
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double xi = s.x * side + ring[i].x * f, yi = s.y * side + ring[i].y * f;
        const double xj = s.x * side + ring[j].x * f, yj = s.y * side + ring[j].y * f;
        // Shoelace sum: `a` becomes twice the signed area. A square of side 10 at the origin gives
        // a = 200 and cx = 3000, so the centroid is 3000 / 600 = 5. The winding's sign cancels in
        // that division; the area needs fabs.
        const double c = xj * yi - xi * yj;
        a += c;
        cx += (xj + xi) * c;
        cy += (yj + yi) * c;
      }
      // A ring without area would make the centroid a division by zero.
      if (std::fabs(a) < 1e-9) continue;
      const QVMapPoint centre{cx / (3 * a), cy / (3 * a)};
      const CLLocationCoordinate2D coordinate = QVCoordinateForMapPoint(centre);
      // The length of a map point depends on latitude, so the scale is taken at each centroid, and
      // squared for the area.
      const double metres = QVMetersPerMapPointAtLatitude(coordinate.latitude);
      const double area = std::fabs(a) / 2 * metres * metres;
      totalSquareMetres += area;
      nodes->push_back(std::make_shared<QVHeatMapNode>(coordinate, static_cast<float>(area)));
    }
  }
  return nodes;
}

}  // namespace

int RunTileOverlays(QVMapView& map, platform::ui::window& window, const std::vector<mvt_convert::SourceTile>& sources,
                    const TileOverlayStory& story, int& failed) {
  int pictures = 0;
  QVMapViewDelegate* saved = map.delegate();
  TileOverlayHost host;
  map.setDelegate(&host);

  // tiles.png: the template overlay, every tile over loopback HTTP.
  {
    std::printf("  tiles.png\n");
    auto overlay = QVTileOverlay::initWithURLTemplate(story.urlTemplate);
    const int before = story.overlayRequests();
    map.addOverlay(overlay);
    int drawn = 0;
    // The order of the tests matters: the view is checked before it is dereferenced, and the tiles
    // are waited for only once the base map is drawn.
    const bool all = host.view && story.drawAll() && DrawTilesUntilDone(*host.view, 3000, drawn);
    const std::filesystem::path file = story.out / "tiles.png";
    const bool written = all && story.screenshot(file);
    std::printf("  %-14s zoom %4.1f  %d overlay tiles drawn (%d requests over loopback HTTP, template %s)  %s -> %s\n",
                "tiles.png", map.zoomLevel(), drawn, story.overlayRequests() - before,
                "overlay/{z}/{x}/{y}@{scale}.png", all ? "all drawn" : "NOT all drawn",
                written ? file.c_str() : "(not written)");
    if (written) ++pictures; else ++failed;
    map.removeOverlay(overlay);
    // Without this the heat map step could find the old view and wait on the wrong tiles.
    host.view.reset();
  }
  // heatmap.png: building centroids weighted by footprint area.
  {
    std::printf("  heatmap.png\n");
    double area = 0;
    auto nodes = BuildingNodes(sources, area);
    auto heat = std::make_shared<QVHeatMapTileOverlay>();
    heat->setRadius(12);
    heat->setData(nodes);
    map.addOverlay(heat);
    int drawn = 0;
    const bool all = !nodes->empty() && host.view && story.drawAll() && DrawTilesUntilDone(*host.view, 3000, drawn);
    const std::filesystem::path file = story.out / "heatmap.png";
    const bool written = all && story.screenshot(file);
    std::printf("  %-14s zoom %4.1f  %zu building centroids (%.0f m² of footprints), radius %lld, %d tiles  %s -> %s\n",
                "heatmap.png", map.zoomLevel(), nodes->size(), area, static_cast<long long>(heat->radius()), drawn,
                all ? "all drawn" : "NOT all drawn", written ? file.c_str() : "(not written)");
    if (written) ++pictures; else ++failed;
    map.removeOverlay(heat);
    host.view.reset();
  }
  map.setDelegate(saved);
  return pictures;
}

}  // namespace map_example
