#pragma once
// Which offline cities can hold a tile: a table of city bounding boxes in
// tile coordinates at level 16, with the cities sorted by each bound.
//
// Table layout (little-endian): city count (u16), city section length (u16),
// per city: name length (u8), name, min x, min y, max x, max y (i32); then
// four arrays of count city indexes (u16): the cities sorted ascending by
// min x, min y, max x and max y.

#include <cstddef>
#include <cstdint>
#include <vector>

struct tagCityBoundsInfo {
  char name[32] = {};
  int32_t bounds[4] = {};  // min x, min y, max x, max y at level 16
};

class CityBoundsIndex {
 public:
  // Parses a table; false (and an empty index) when any count, length, name
  // or city index does not fit.
  bool SetIndexBuffer(const uint8_t* table, size_t length);

  // Appends to `out` the indexes of the candidate cities of tile (x, y) at
  // `level`, in table order, at most `*count` in all on entry (the capacity);
  // `*count` becomes the number appended. Every city whose bounds contain the
  // tile is a candidate; a few others may be too.
  void FindCityWithTile(int32_t x, int32_t y, int level, uint16_t* out, int* count) const;

  int Count() const { return static_cast<int>(m_cities.size()); }
  const tagCityBoundsInfo& City(int index) const { return m_cities[static_cast<size_t>(index)]; }

 private:
  // One filter step over the order array of `bound`: clears marks of cities
  // that cannot hold `value`; false when the value lies outside every city.
  bool GetIndexInSortedBuffer(int shift, int bound, int32_t value, std::vector<uint8_t>& marks) const;

  std::vector<tagCityBoundsInfo> m_cities;
  std::vector<uint16_t> m_order[4];
};
