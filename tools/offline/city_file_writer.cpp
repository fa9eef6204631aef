/*
 * Collects tiles in memory and lays them out as one city file when build() is called. build()
 * groups the tiles by type and level, writes the bounds and row records of each group, and fills
 * the column tables and packed tile data alongside. Numbers are stored low byte first. Rows point
 * to column tables and those to tile data by offset, so the sections are joined after the last
 * group is done.
 */
#include "tools/offline/city_file_writer.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <zlib.h>

namespace vexa_offline {

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put24(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  s.push_back(static_cast<char>((v >> 16) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string zlib_pack(const std::string& in) {
  // compressBound gives the largest size the stream can need; compress then sets n to the real
  // size, and the string is cut to it.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
               static_cast<uLong>(in.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(n);
  return out;
}

}  // namespace

void city_file_writer::add_tile(int type, int level, int x, int y, const std::string& bytes) {
  m_tiles.push_back({type, level, x, y, false, bytes});
}

void city_file_writer::add_empty_tile(int type, int level, int x, int y) {
  m_tiles.push_back({type, level, x, y, true, {}});
}

std::string city_file_writer::build() const {
  std::map<std::pair<int, int>, std::vector<const tile*>> groups;
  for (const tile& t : m_tiles) groups[{t.type, t.level}].push_back(&t);

  std::string level_info;
  std::string rows_section(1, '\0');  // position 0 means "no column table"
  std::string data;
  for (auto& [key, tiles] : groups) {
    int min_x = tiles[0]->x, max_x = min_x, min_y = tiles[0]->y, max_y = min_y;
    for (const tile* t : tiles) {
      min_x = std::min(min_x, t->x);
      max_x = std::max(max_x, t->x);
      min_y = std::min(min_y, t->y);
      max_y = std::max(max_y, t->y);
    }
    std::map<int, std::vector<const tile*>> by_row;
    // Rows are keyed by their distance from min_y; a row without tiles gets no record.
    for (const tile* t : tiles) by_row[t->y - min_y].push_back(t);
    std::string body;
    put32(body, static_cast<uint32_t>(min_x));
    put32(body, static_cast<uint32_t>(min_y));
    put32(body, static_cast<uint32_t>(max_x));
    put32(body, static_cast<uint32_t>(max_y));
    put32(body, 0);
    put16(body, static_cast<uint32_t>(by_row.size()));
    for (auto& [dy, row] : by_row) {
      // The range comes from the row's outermost tiles, empty ones included. With min_x 5 and
      // tiles at 5, 6 (empty) and 7, first is 0, last is 2 and the column table lists 0 and 2.
      std::sort(row.begin(), row.end(), [](const tile* a, const tile* b) { return a->x < b->x; });
      int first = row.front()->x - min_x, last = row.back()->x - min_x;
      std::vector<const tile*> listed;
      for (const tile* t : row) {
        if (!t->empty) listed.push_back(t);
      }
      uint32_t position = 0;
      if (!listed.empty()) {
        position = static_cast<uint32_t>(rows_section.size());
        put16(rows_section, static_cast<uint32_t>(listed.size()));
        for (const tile* t : listed) {
          put16(rows_section, static_cast<uint32_t>(t->x - min_x));
          // The offset counts from the start of the data section and must be taken before the
          // tile's two sizes and stream are appended.
          put32(rows_section, static_cast<uint32_t>(data.size()));
          std::string packed = zlib_pack(t->bytes);
          put32(data, static_cast<uint32_t>(t->bytes.size()));
          put32(data, static_cast<uint32_t>(packed.size()));
          data += packed;
        }
      }
      put16(body, static_cast<uint32_t>(dy));
      put16(body, static_cast<uint32_t>(first));
      put16(body, static_cast<uint32_t>(last));
      put24(body, position);
    }
    level_info.push_back(static_cast<char>(key.first));
    level_info.push_back(static_cast<char>(key.second));
    put16(level_info, static_cast<uint32_t>(body.size()));
    level_info += body;
  }
  // The literal ends at its first zero byte, after 13 characters; resize puts the zeros back to
  // make 16.
  std::string out = "VexaCityFile\x01\0\0\0";
  out.resize(16, '\0');
  // This length includes the two-byte size field that follows it, so the tile data starts at byte
  // 20 plus this value.
  put32(out, static_cast<uint32_t>(2 + level_info.size() + rows_section.size()));
  put16(out, static_cast<uint32_t>(level_info.size()));
  out += level_info;
  out += rows_section;
  out += data;
  return out;
}

}  // namespace vexa_offline
