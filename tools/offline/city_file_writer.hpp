#pragma once
// Writes the engine's offline city files ("<city>.dat"): the header
// "VexaCityFile" with format 1, the index (level infos per tile type and
// level, each with its bounds and rows of column ranges, then the column
// tables) and the tiles as zlib streams, in the layout the engine's offline
// reader takes. Shared by the offline tools and the tests' builder.

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_offline {

class city_file_writer {
 public:
  // A tile with data, stored as a zlib stream of `bytes`.
  void add_tile(int type, int level, int x, int y, const std::string& bytes);
  // A tile inside its row's column range that the column table leaves out:
  // the reader answers it as an empty tile.
  void add_empty_tile(int type, int level, int x, int y);
  std::size_t tiles() const { return m_tiles.size(); }
  // The whole file.
  std::string build() const;

 private:
  struct tile {
    int type, level, x, y;
    bool empty;
    std::string bytes;
  };
  std::vector<tile> m_tiles;
};

}  // namespace vexa_offline
