#pragma once
// The sample cities' offline files, made from the real-world tiles: each
// city's tiles converted into VMP4 grids (kinds 0, 1, 7 and 8 at the levels
// of its zooms) and written into one city file, with empty tiles in a
// margin around them so that a view at the edge finds every grid it lists.

#include <filesystem>
#include <string>

#include "tools/offline/sample_package.hpp"

namespace vexa_offline {

struct city_file_result {
  bool ok = false;
  std::string error;
  std::string bytes;  // the city file
  std::size_t grids = 0, empty_tiles = 0, source_tiles = 0;
};

city_file_result make_city_file(const std::filesystem::path& fixtures_package, const sample_city& city);

}  // namespace vexa_offline
