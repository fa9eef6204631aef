#pragma once
// Builds offline city files and city bounds tables for tests, written from the
// formats the offline reader expects. Only the tiles a case needs are listed.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/offline/city_file_writer.hpp"

namespace test_support {

// The tools' city file writer, with the offsets of the fields that cases
// damage.
class city_file_builder : public vexa_offline::city_file_writer {
 public:
  // Where the built file keeps its index size S (offset 16) and level-info
  // length A (offset 20), for cases that damage them.
  static constexpr size_t kIndexSizeOffset = 16;
  static constexpr size_t kLevelInfoLengthOffset = 20;
};

struct city_bounds_row {
  std::string name;
  int32_t min_x, min_y, max_x, max_y;  // tile coordinates at level 16
};

// The city bounds table in its built-in layout: count, city section length,
// the cities, then four order arrays (by min x, min y, max x, max y).
std::string build_city_bounds_table(const std::vector<city_bounds_row>& rows);

// The quadtree grid name of tile (x, y) at `level` (bit 0 east, bit 1 south).
std::string grid_name_of_tile(int x, int y, int level);

}  // namespace test_support
