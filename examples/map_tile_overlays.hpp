#pragma once
// The map example's raster layers over the standard view: a tile overlay
// whose URL template names the sample service's overlay tiles, every tile
// fetched over loopback HTTP by the overlay's image downloader (tiles.png),
// and a heat map of the city's building centroids weighted by their
// footprint area, radius 12, default gradient (heatmap.png).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace map_example {

struct TileOverlayStory {
  std::filesystem::path out;
  std::string urlTemplate;
  // Draws until the view's grids and labels are all drawn; true when they are.
  std::function<bool()> drawAll;
  std::function<bool(const std::filesystem::path&)> screenshot;
  std::function<int()> overlayRequests;
};

// The pictures written; `failed` counts the steps that failed.
int RunTileOverlays(QVMapView& map, platform::ui::window& window, const std::vector<mvt_convert::SourceTile>& sources,
                    const TileOverlayStory& story, int& failed);

}  // namespace map_example
