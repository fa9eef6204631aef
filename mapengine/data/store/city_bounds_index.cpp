/*
 * Answers which cities may hold a map tile, from a table of bounding boxes and four arrays that
 * order the cities by each bound. Loading checks the whole table before keeping it. A lookup marks
 * every city, then one binary search per bound clears cities that cannot match. The searches lean
 * towards keeping a city, so a result is a candidate, not proof.
 */
#include "mapengine/data/store/city_bounds_index.hpp"

#include <cstring>

#include "mapengine/data/store/le_bytes.hpp"

using namespace vmap_store;

bool CityBoundsIndex::SetIndexBuffer(const uint8_t* table, size_t length) {
  m_cities.clear();
  for (auto& o : m_order) o.clear();
  if (table == nullptr || length < 4) return false;
  const size_t count = get_u16(table);
  const size_t section = get_u16(table + 2);
  // Each city has a u16 in each of the four order arrays, hence 8 bytes per city. Two cities with
  // names of 3 and 5 bytes make a section of 20 + 22 = 42 and a table of exactly 62 bytes.
  if (4 + section + 8 * count != length) return false;
  std::vector<tagCityBoundsInfo> cities;
  size_t at = 4;
  const size_t end = 4 + section;
  for (size_t i = 0; i < count; ++i) {
    if (at + 1 > end) return false;
    const size_t n = table[at];
    if (n == 0 || n > 31 || at + 1 + n + 16 > end) return false;
    tagCityBoundsInfo c;
    std::memcpy(c.name, table + at + 1, n);
    for (int b = 0; b < 4; ++b) c.bounds[b] = get_i32(table + at + 1 + n + 4 * b);
    cities.push_back(c);
    at += 1 + n + 16;
  }
  if (at != end) return false;
  std::vector<uint16_t> order[4];
  for (int b = 0; b < 4; ++b) {
    std::vector<uint8_t> seen(count, 0);
    for (size_t i = 0; i < count; ++i) {
      uint16_t v = get_u16(table + end + 2 * (b * count + i));
      // With no index out of range or repeated, each array names every city exactly once.
      if (v >= count || seen[v]) return false;
      seen[v] = 1;
      order[b].push_back(v);
    }
    // A search over an array that is not sorted would drop cities that hold
    // the tile.
    for (size_t i = 1; i < count; ++i) {
      if (cities[order[b][i - 1]].bounds[b] > cities[order[b][i]].bounds[b]) return false;
    }
  }
  // Filled only now, so a table refused half way leaves the index empty.
  m_cities = std::move(cities);
  for (int b = 0; b < 4; ++b) m_order[b] = std::move(order[b]);
  return true;
}

bool CityBoundsIndex::GetIndexInSortedBuffer(int shift, int bound, int32_t value, std::vector<uint8_t>& marks) const {
  const std::vector<uint16_t>& order = m_order[bound];
  const int count = static_cast<int>(order.size());
  if (count == 0) return false;
  auto at = [&](int pos) { return m_cities[order[static_cast<size_t>(pos)]].bounds[bound] >> shift; };
  const bool is_min = bound < 2;
  if (is_min ? at(0) > value : at(count - 1) < value) return false;
  int lo = 0, hi = count - 1, f = -1;
  // For a min bound, f is the lowest probed position above `value`; for a max bound, the highest
  // probed one below it. Probing stops at two positions: with minimums 1, 3, 5, 7, 9 and value 4,
  // f ends at 2, so 7 and 9 are cleared but 5 stays marked.
  while (hi >= lo) {
    const int mid = lo + (hi - lo) / 2;
    if (hi - lo + 1 <= 2 || mid == hi) break;
    const bool below = is_min ? at(mid) <= value : at(mid) < value;
    if (is_min) {
      if (below) {
        lo = mid;
      } else {
        hi = mid;
        f = mid;
      }
    } else {
      if (below) {
        lo = mid;
        f = mid;
      } else {
        hi = mid;
      }
    }
  }
  if (f >= 0) {
    if (is_min) {
      for (int p = f + 1; p < count; ++p) marks[order[static_cast<size_t>(p)]] = 0;
    } else {
      for (int p = 0; p <= f; ++p) marks[order[static_cast<size_t>(p)]] = 0;
    }
  }
  return true;
}

void CityBoundsIndex::FindCityWithTile(int32_t x, int32_t y, int level, uint16_t* out, int* count) const {
  const int capacity = count != nullptr ? *count : 0;
  if (count != nullptr) *count = 0;
  if (out == nullptr || count == nullptr || level < 0 || m_cities.empty()) return;
  // Bounds are kept at level 16: coarser tiles compare against shifted
  // bounds, finer tiles are shifted down to level 16 themselves.
  int shift = 16 - level;
  if (shift < 0) {
    if (-shift > 30) return;
    x >>= -shift;
    y >>= -shift;
    shift = 0;
  }
  if (shift > 30) shift = 30;
  std::vector<uint8_t> marks(m_cities.size(), 1);
  const int32_t values[4] = {x, y, x, y};
  for (int b = 0; b < 4; ++b) {
    if (!GetIndexInSortedBuffer(shift, b, values[b], marks)) return;
  }
  for (size_t i = 0; i < marks.size() && *count < capacity; ++i) {
    if (marks[i]) out[(*count)++] = static_cast<uint16_t>(i);
  }
}
