/*
 * Turns one city's source tiles into the bytes of its offline file. The sources are read and
 * converted into a grid set, and each grid goes to the file writer at the tile position decoded
 * from its name. The bounds gathered per level on the way then decide where empty tiles are added,
 * which is why that pass comes second.
 */
#include "tools/offline/offline_cities.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <tuple>

#include "mapengine/data/store/offline_map_manager.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/offline/city_file_writer.hpp"

namespace vexa_offline {

namespace {

// Each digit adds one bit to x (its bit 0) and one to y (its bit 1), the first digit being the
// highest. "213" gives x 3 and y 5.
void tileOfGrid(const std::string& name, int* x, int* y) {
  int tx = 0, ty = 0;
  for (char c : name) {
    const int d = c - '0';
    tx = (tx << 1) | (d & 1);
    ty = (ty << 1) | ((d >> 1) & 1);
  }
  *x = tx;
  *y = ty;
}

}  // namespace

city_file_result make_city_file(const std::filesystem::path& fixtures_package, const sample_city& city) {
  city_file_result out;
  std::vector<mvt_convert::SourceTile> sources;
  if (!mvt_convert::read_sources(fixtures_package / "real-world" / city.fixtures, sources, nullptr, &out.error)) {
    return out;
  }
  // Counted here because the sources are moved away in the next step.
  out.source_tiles = sources.size();
  const mvt_convert::GridSet set = mvt_convert::make_grid_set(std::move(sources), city.min_zoom, city.max_zoom);
  city_file_writer writer;
  struct bounds {
    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
  };
  std::map<int, bounds> byLevel;
  std::set<std::tuple<int, int, int, int>> present;  // type, level, x, y
  std::set<int> kinds;
  for (const auto& [key, grid] : set.grids) {
    int x = 0, y = 0;
    tileOfGrid(grid.name, &x, &y);
    const int type = OfflineMapManager::TileTypeOfDataKind(grid.kind);
    writer.add_tile(type, grid.level, x, y, std::string(grid.vmp4.begin(), grid.vmp4.end()));
    present.insert({type, grid.level, x, y});
    // A level's first grid creates inverted bounds, so that grid sets both ends. The bounds are
    // shared by all kinds at the level.
    bounds& b = byLevel[grid.level];
    b.min_x = std::min(b.min_x, x);
    b.min_y = std::min(b.min_y, y);
    b.max_x = std::max(b.max_x, x);
    b.max_y = std::max(b.max_y, y);
    kinds.insert(grid.kind);
    ++out.grids;
  }
  // A margin of empty tiles around the data, for every kind at every level.
  constexpr int kMargin = 6;
  for (const auto& [level, b] : byLevel) {
    for (int kind : {0, 1, 7, 8}) {
      const int type = OfflineMapManager::TileTypeOfDataKind(kind);
      for (int y = b.min_y - kMargin; y <= b.max_y + kMargin; ++y) {
        for (int x = b.min_x - kMargin; x <= b.max_x + kMargin; ++x) {
          // Holes inside the bounds are filled too, but a tile with data must not be added again
          // as empty.
          if (present.count({type, level, x, y})) continue;
          writer.add_empty_tile(type, level, x, y);
          present.insert({type, level, x, y});
          ++out.empty_tiles;
        }
      }
    }
  }
  out.bytes = writer.build();
  // Without grids the writer still returns a file, so ok and not the bytes tells success.
  out.ok = out.grids > 0;
  if (!out.ok) out.error = "no grids";
  return out;
}

}  // namespace vexa_offline
