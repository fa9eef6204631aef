// vexa_mvt_convert SOURCE_DIR OUT_DIR [MIN_ZOOM MAX_ZOOM]
//
// Converts the "z-x-y.mvt" tiles of SOURCE_DIR into VMP4 grids, written as
// OUT_DIR/<kind>/<grid name>.vmp4, for the zooms 15 to 17 unless given, and
// writes OUT_DIR/ATTRIBUTION.txt with the data's attribution.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/mvt_convert/grid_set.hpp"

int main(int argc, char** argv) {
  // The zooms are given both or not at all. Bad usage exits with 2, sources that cannot be read
  // with 1.
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR [MIN_ZOOM MAX_ZOOM]\n", argv[0]);
    return 2;
  }
  const int min_zoom = argc == 5 ? std::atoi(argv[3]) : 15;
  const int max_zoom = argc == 5 ? std::atoi(argv[4]) : 17;
  std::vector<mvt_convert::SourceTile> sources;
  std::string error;
  if (!mvt_convert::read_sources(argv[1], sources, nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The tiles move into the set, so sources must not be used after this line.
  const mvt_convert::GridSet set = mvt_convert::make_grid_set(std::move(sources), min_zoom, max_zoom);
  const std::filesystem::path out = argv[2];
  for (const auto& [key, grid] : set.grids) {
    // Grids of different kinds can cover the same square and then have the same name; the folder
    // per kind keeps them from overwriting each other.
    const std::filesystem::path file = out / std::to_string(grid.kind) / (grid.name + ".vmp4");
    // Opening a file for writing does not create its folder, so this comes first. It does nothing
    // when the folder is already there.
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps newline bytes in the grid data from being translated on some platforms.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(grid.vmp4.data()),
                                                static_cast<std::streamsize>(grid.vmp4.size()));
    std::printf("kind %d  level %2d  %-16s %6d features  %7zu bytes\n", grid.kind, grid.level, grid.name.c_str(),
                grid.features, grid.vmp4.size());
  }
  std::ofstream(out / "ATTRIBUTION.txt") << mvt_convert::kAttribution << "\n";
  std::printf("%zu grids written to %s\n%s\n", set.grids.size(), out.c_str(), mvt_convert::kAttribution);
  return 0;
}
