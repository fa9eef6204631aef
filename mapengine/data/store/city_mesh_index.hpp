#pragma once
// The tile index of one offline city file:
//
//   0        16   header (not interpreted)
//   16       4    index size S (i32, above 2)
//   20       2    level-info length A (u16)
//   22       A    level-info records: tile type, level, body length L (u16),
//                 then min x, min y, max x, max y (i32), 4 bytes not
//                 interpreted, row count N (u16), N rows of 9 bytes: dy, first
//                 dx, last dx (u16), column table position (u24; 0: none)
//   22+A     S-2-A  row section: column tables (count u16, then per column
//                 dx u16 and data offset i32, sorted by dx)
//   20+S+off      tile record: unpacked size R, packed size P (u32), P bytes
//                 of zlib stream
//
// Every record, row and column entry is checked against the end of its
// section; one that runs past it ends the look-up as "not in this city".

#include <cstdint>
#include <string>
#include <vector>

#include "mapengine/data/store/disk_file.hpp"

struct tagMeshIndexFoundResult {
  uint32_t rowPosition = 0;  // position of the row's column table
  bool empty = false;        // the city lists the tile without data
  int32_t dataOffset = 0;    // from the data base, when not empty
};

class CityMeshIndex {
 public:
  CityMeshIndex(const std::string& city, vmap_store::DiskFile file, uint32_t dataBase);

  void SetLevelInfo(const uint8_t* bytes, size_t length);
  void SetRowEntity(const uint8_t* bytes, size_t length);

  // 0 when no sections are loaded; 1 when the tile is not in this city; 2
  // when it is, with `result` holding the data offset or the empty flag.
  int SearchDataWithTile(int32_t x, int32_t y, int level, int tileType, tagMeshIndexFoundResult* result) const;
  // True when the column table at `rowPosition` lists column `dx`.
  bool GetDataOffset(uint32_t rowPosition, uint16_t dx, int32_t* dataOffset) const;

  // Reads and inflates the tile record at `dataOffset`; none on any failure.
  // The length is the number of bytes inflated.
  uint8_t* ReadTile(int32_t dataOffset, uint32_t* length);

  const std::string& Name() const { return m_name; }
  uint32_t Hits() const { return m_hits; }
  void AddHit() { ++m_hits; }

 private:
  std::string m_name;
  uint32_t m_hits = 0;
  uint32_t m_dataBase;
  vmap_store::DiskFile m_file;
  std::vector<uint8_t> m_levelInfo;
  std::vector<uint8_t> m_rows;
};
