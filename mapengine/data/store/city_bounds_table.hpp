#pragma once
// The built-in city bounds table the offline reader starts from (364 cities,
// 11,712 bytes in the layout of city_bounds_index.hpp).

#include <cstdint>
#include <vector>

std::vector<uint8_t> BuiltInCityBoundsTable();
// How many rows carry real bounds; the others cover the whole grid.
int BuiltInCityBoundsKnownRows();
