/*
 * Packs city rows into a bounds table and turns tile coordinates into quadtree names. The cities
 * are packed into a string of their own first, because their total length goes in front of them.
 * The four lists at the end hold row numbers, not coordinates, each sorted by one bound.
 */
#include "tests/support/mapengine/store/city_file_builder.hpp"

#include <algorithm>
#include <numeric>

namespace test_support {

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

std::string build_city_bounds_table(const std::vector<city_bounds_row>& rows) {
  std::string cities;
  for (const auto& r : rows) {
    cities.push_back(static_cast<char>(r.name.size()));
    cities += r.name;
    put32(cities, static_cast<uint32_t>(r.min_x));
    put32(cities, static_cast<uint32_t>(r.min_y));
    put32(cities, static_cast<uint32_t>(r.max_x));
    put32(cities, static_cast<uint32_t>(r.max_y));
  }
  std::string out;
  // The count and the section length are 16-bit fields, so each can hold at most 65535.
  put16(out, static_cast<uint32_t>(rows.size()));
  put16(out, static_cast<uint32_t>(cities.size()));
  out += cities;
  for (int bound = 0; bound < 4; ++bound) {
    std::vector<uint16_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    auto value = [&](uint16_t i) {
      const auto& r = rows[i];
      return bound == 0 ? r.min_x : bound == 1 ? r.min_y : bound == 2 ? r.max_x : r.max_y;
    };
    // Rows with equal bounds keep their input order, which makes the bytes repeatable. For min_x
    // values 30, 10, 20 the first list is 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return value(a) < value(b); });
    for (uint16_t i : order) put16(out, i);
  }
  return out;
}

std::string grid_name_of_tile(int x, int y, int level) {
  std::string name;
  for (int i = level - 1; i >= 0; --i) {
    // One bit of x and one of y make a digit, highest level first: tile (5, 3) at level 3 gives
    // "123". Level 0 gives an empty name.
    int digit = ((x >> i) & 1) | (((y >> i) & 1) << 1);
    name.push_back(static_cast<char>('0' + digit));
  }
  return name;
}

}  // namespace test_support
