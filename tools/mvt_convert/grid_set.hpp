#pragma once
// A folder of MVT tiles ("z-x-y.mvt") turned into the VMP4 grids the engine
// asks for when it shows them: for each data kind, the grid levels of the
// kind at the zooms given (the engine's own level table), every grid the
// tiles cover.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace mvt_convert {

struct GridSet {
  // Key: "<kind>/<grid name>".
  std::map<std::string, Grid> grids;
  std::vector<SourceTile> sources;
  std::size_t source_bytes = 0;
  // The building whose grids name its indoor map, if any.
  std::optional<IndoorFootprint> indoor;
  const Grid* find(int kind, const std::string& name) const;
};

// Reads every "z-x-y.mvt" of the folder; false (with `error`) when one does
// not decode or the folder has none.
bool read_sources(const std::filesystem::path& folder, std::vector<SourceTile>& out, std::size_t* bytes,
                  std::string* error);

// The grids of kinds 0, 1, 7 and 8 for the zooms in [min_zoom, max_zoom].
GridSet make_grid_set(std::vector<SourceTile> sources, int min_zoom, int max_zoom);

// The attribution the data carries, to keep beside the grids.
extern const char* const kAttribution;

}  // namespace mvt_convert
