/*
 * Turns a folder of vector tiles into the set of grids the engine asks for. read_sources loads the
 * tiles, and make_grid_set takes them over, picks the indoor building, then converts each kind at
 * its levels. GridSet::find looks grids up by the same key text that make_grid_set stores them
 * under.
 */
#include "tools/mvt_convert/grid_set.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "mapengine/data/core/tv_vexa_env.hpp"

namespace fs = std::filesystem;

namespace mvt_convert {

const char* const kAttribution =
    "Map data (c) OpenStreetMap contributors, available under the Open Database License (ODbL) 1.0; "
    "tiles from the @mapbox/mvt-fixtures package (ISC/CC0).";

const Grid* GridSet::find(int kind, const std::string& name) const {
  auto it = grids.find(std::to_string(kind) + "/" + name);
  return it == grids.end() ? nullptr : &it->second;
}

bool read_sources(const fs::path& folder, std::vector<SourceTile>& out, std::size_t* bytes, std::string* error) {
  std::error_code ec;
  std::vector<fs::path> files;
  // A folder that cannot be opened gives an empty walk, which ends in the "no tiles" error below.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the order of sources the same on each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    SourceTile s;
    if (!parse_tile_name(p.filename().string(), &s.z, &s.x, &s.y)) continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    if (!mvt::decode(data, s.tile)) {
      if (error) *error = p.string() + ": not a vector tile";
      return false;
    }
    if (bytes) *bytes += data.size();
    out.push_back(std::move(s));
  }
  if (out.empty()) {
    if (error) *error = folder.string() + ": no z-x-y.mvt tiles";
    return false;
  }
  return true;
}

GridSet make_grid_set(std::vector<SourceTile> sources, int min_zoom, int max_zoom) {
  GridSet set;
  set.indoor = pick_indoor_building(sources);
  for (int kind : {0, 1, 7, 8}) {
    // Several zooms can share a grid level; the set converts it once.
    std::set<int> levels;
    for (int z = min_zoom; z <= max_zoom; ++z) {
      const int level = CTvVexaEnv::GetDataGridLevel(kind, z);
      if (level > 0) levels.insert(level);
    }
    // A grid's name has one digit per level, so grids of different levels never share a key.
    for (int level : levels)
      for (Grid& g : convert(sources, kind, level, set.indoor ? &*set.indoor : nullptr)) set.grids[std::to_string(kind) + "/" + g.name] = std::move(g);
  }
  // Moved only now, because the conversions above still read the tiles.
  set.sources = std::move(sources);
  return set;
}

}  // namespace mvt_convert
