#pragma once
// The raster ring cache: satellite tiles in a ring of 500 records. A new tile
// takes the next ring position and, once the ring is full, overwrites the
// oldest. Tile bytes lie in blocks of 25,000 bytes of one data file (at most 8
// blocks, 200,000 bytes, per tile); an index file describes the ring:
//
//   <folder>/<ring>.ind  positions in use (u32), next position (u32), then
//                        500 records of 41 bytes: valid flag, name (20),
//                        eight block numbers (i16, -1 for none), size (u32)
//   <folder>/<ring>.dat  block b at b * 25,000
//
// Opening checks every record (name, size, block numbers inside the file and
// owned by one record only, one record per name); a record that fails is
// dropped and marked invalid in the file. A header that does not hold starts
// the ring empty. Records are kept by ring position, so the record that is
// overwritten is always the one at the next position.
//
// A save writes the tile's blocks before the record that points at them and
// invalidates a record before its blocks are reused, so a process killed half
// way never leaves a name pointing at another tile's bytes.
//
// No lock of its own: the engine calls it under its disk mutex.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapengine/data/store/disk_file.hpp"

struct TvRecyleDBIndexItem {
  static constexpr size_t kFileSize = 41;
  uint8_t valid = 1;
  char name[20] = {};
  int16_t blocks[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t size = 0;
  int32_t position = -1;  // in memory only

  void SetWithDataBuffer(const uint8_t* bytes);  // reads the 41-byte form
  void SetBufferData(uint8_t* bytes) const;      // writes the 41-byte form
};

class TvRecycleDb {
 public:
  static constexpr uint32_t kRingSize = 500;
  static constexpr int kBlockCount = 4000;
  static constexpr uint32_t kBlockSize = 25000;
  static constexpr uint32_t kMaxTileSize = 8 * kBlockSize;

  TvRecycleDb(const char* folder, const char* ringName);
  ~TvRecycleDb();
  TvRecycleDb(const TvRecycleDb&) = delete;
  TvRecycleDb& operator=(const TvRecycleDb&) = delete;

  // Opens or creates both files and loads the ring. False when the folder or
  // ring name is unusable, a file can be neither opened nor created, or
  // another open ring (in this process or another) holds the files: both
  // are locked while open, and nothing of another's files is read or
  // changed. A ring is used only by the process that opened it: calls from
  // a child made by fork() are refused.
  bool Open();
  void Close();
  bool IsOpen() const { return m_index.IsOpen() && m_data.IsOpen(); }

  // 0 when stored; 1 when a file is not open, or for an empty, unnamed or
  // oversized tile (nothing is changed then). A tile saved under a name that
  // is already in the ring replaces it.
  int SaveData(const char* name, const void* bytes, uint32_t size);
  // A malloc'ed copy of the tile (caller frees) and its size, or none.
  uint8_t* GetData(const char* name, uint32_t* size);
  // Fills the eight block numbers with -1, then with the lowest free blocks
  // the size needs; marks them used when asked; returns how many it found.
  int FindBlockInfo(uint32_t size, int16_t blocks[8], bool mark);
  // 1 when the name was in the ring (now removed), 0 otherwise.
  int DeleteData(const char* name);

  uint32_t NextPosition() const { return m_next; }
  uint32_t PositionsInUse() const { return m_inUse; }
  int UsedBlocks() const;

 private:
  bool LoadIndex();
  bool CreateIndex();
  void WriteHeader();
  void WriteRecord(const TvRecyleDBIndexItem& item, uint32_t position);
  void Invalidate(uint32_t position);
  void FreeBlocks(const TvRecyleDBIndexItem& item);
  void Drop(uint32_t position);

  std::string m_folder;
  std::string m_name;
  bool m_usable = false;
  vmap_store::DiskFile m_index;
  vmap_store::DiskFile m_data;
  // Calls from a child made by fork() are refused.
  vmap_store::OwnerProcess m_owner;
  std::unordered_map<std::string, TvRecyleDBIndexItem*> m_names;
  std::array<TvRecyleDBIndexItem*, kRingSize> m_ring{};
  std::vector<uint8_t> m_blockUsed;
  uint32_t m_next = 0;
  uint32_t m_inUse = 0;
};
