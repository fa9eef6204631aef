/*
 * Finds a tile in one city's offline file and reads its data. A search picks the level-info record
 * for the tile type and level, then the tile's row by dy, then its column by dx in the row
 * section. The data offset this yields is what the reading step takes. Both sections must be set
 * before a search, while reading needs only the file and the data base.
 */
#include "mapengine/data/store/city_mesh_index.hpp"

#include <cstdlib>

#include "mapengine/base/base_inflate.hpp"
#include "mapengine/data/store/le_bytes.hpp"

using namespace vmap_store;

namespace {

// Limits the packed and the unpacked size alike, before either is used to allocate memory.
constexpr uint32_t kMaxTileRecord = 1048576;

}  // namespace

CityMeshIndex::CityMeshIndex(const std::string& city, DiskFile file, uint32_t dataBase)
    : m_name(city), m_dataBase(dataBase), m_file(std::move(file)) {}

void CityMeshIndex::SetLevelInfo(const uint8_t* bytes, size_t length) { m_levelInfo.assign(bytes, bytes + length); }

void CityMeshIndex::SetRowEntity(const uint8_t* bytes, size_t length) { m_rows.assign(bytes, bytes + length); }

// Binary search over 6-byte entries, which must ascend by dx: entry 2 has its dx at table + 14 and
// its offset at table + 16. False means either a missing column or a table running past the
// section; the caller has to tell the two apart.
bool CityMeshIndex::GetDataOffset(uint32_t rowPosition, uint16_t dx, int32_t* dataOffset) const {
  if (static_cast<size_t>(rowPosition) + 2 > m_rows.size()) return false;
  const uint8_t* table = m_rows.data() + rowPosition;
  const size_t count = get_u16(table);
  if (static_cast<size_t>(rowPosition) + 2 + 6 * count > m_rows.size()) return false;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint16_t v = get_u16(table + 2 + 6 * mid);
    if (v == dx) {
      if (dataOffset != nullptr) *dataOffset = get_i32(table + 4 + 6 * mid);
      return true;
    }
    if (v < dx) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

int CityMeshIndex::SearchDataWithTile(int32_t x, int32_t y, int level, int tileType,
                                      tagMeshIndexFoundResult* result) const {
  if (m_levelInfo.empty() || m_rows.empty()) return 0;
  const uint8_t* p = m_levelInfo.data();
  const size_t n = m_levelInfo.size();
  size_t at = 0;
  const uint8_t* rec = nullptr;
  size_t body = 0;
  while (at + 4 <= n) {
    const size_t len = get_u16(p + at + 2);
    if (at + 4 + len > n) return 1;
    if (p[at] == tileType && p[at + 1] == level) {
      rec = p + at;
      body = len;
      break;
    }
    at += 4 + len;
  }
  // The 22 bytes are the bounds (16), 4 skipped bytes and the row count (2). The body starts after
  // the 4-byte record header, so the count is at rec + 24 and the rows begin at rec + 26.
  if (rec == nullptr || body < 22) return 1;
  const int32_t min_x = get_i32(rec + 4), min_y = get_i32(rec + 8);
  const int32_t max_x = get_i32(rec + 12), max_y = get_i32(rec + 16);
  const size_t rows = get_u16(rec + 24);
  if (rows == 0 || 22 + 9 * rows > body) return 1;
  if (x < min_x || x > max_x || y < min_y || y > max_y) return 1;
  // Subtracted in 64 bits, since the distance between two int32 values may not fit in 32.
  const int64_t dy = static_cast<int64_t>(y) - min_y;
  const int64_t dx = static_cast<int64_t>(x) - min_x;
  if (dy > 0xFFFF || dx > 0xFFFF) return 1;
  // Signed, because hi becomes -1 when dy lies before the first row.
  int64_t lo = 0, hi = static_cast<int64_t>(rows) - 1;
  const uint8_t* row = nullptr;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const uint8_t* r = rec + 26 + 9 * mid;
    const uint16_t v = get_u16(r);
    if (v == dy) {
      row = r;
      break;
    }
    if (v < dy) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (row == nullptr) return 1;
  if (dx < get_u16(row + 2) || dx > get_u16(row + 4)) return 1;
  tagMeshIndexFoundResult found;
  found.rowPosition = get_u24(row + 6);
  if (found.rowPosition == 0) {
    found.empty = true;
  } else if (found.rowPosition + 2u > m_rows.size()) {
    return 1;
  } else if (!GetDataOffset(found.rowPosition, static_cast<uint16_t>(dx), &found.dataOffset)) {
    // A column table that runs past its section is damage, not an empty tile.
    const size_t count = get_u16(m_rows.data() + found.rowPosition);
    if (found.rowPosition + 2 + 6 * count > m_rows.size()) return 1;
    // The row's span covers the tile, but its intact table has no such column: listed without
    // data.
    found.empty = true;
  }
  // Written only on success; a return of 0 or 1 leaves the caller's struct untouched.
  if (result != nullptr) *result = found;
  return 2;
}

// The returned buffer comes from malloc and belongs to the caller.
uint8_t* CityMeshIndex::ReadTile(int32_t dataOffset, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (dataOffset < 0) return nullptr;
  // Added in 64 bits so that a large base plus offset cannot wrap round to a position inside the
  // file.
  const uint64_t at = static_cast<uint64_t>(m_dataBase) + static_cast<uint32_t>(dataOffset);
  const int64_t file_size = m_file.Size();
  if (file_size < 0 || at + 8 > static_cast<uint64_t>(file_size)) return nullptr;
  uint8_t h[8];
  if (!m_file.ReadAt(at, h, sizeof(h))) return nullptr;
  const uint32_t unpacked = get_u32(h), packed = get_u32(h + 4);
  if (unpacked < 1 || unpacked > kMaxTileRecord || packed < 1 || packed > kMaxTileRecord) return nullptr;
  if (at + 8 + packed > static_cast<uint64_t>(file_size)) return nullptr;
  std::vector<uint8_t> in(packed);
  if (!m_file.ReadAt(at + 8, in.data(), packed)) return nullptr;
  // The 20 spare bytes keep a stream of exactly `unpacked` bytes from filling the buffer. The
  // stored size only sets the capacity; the length reported is the count actually inflated.
  const uint32_t capacity = unpacked + 20;
  auto* out = static_cast<uint8_t*>(std::malloc(capacity));
  if (out == nullptr) return nullptr;
  // Only a stream that ends within the buffer is a tile; one that fills the
  // buffer first is cut, and fails.
  size_t produced = capacity;
  if (Vexabase_Zdecompress(in.data(), packed, out, &produced) != 0 || produced == 0) {
    std::free(out);
    return nullptr;
  }
  if (length != nullptr) *length = static_cast<uint32_t>(produced);
  return out;
}
