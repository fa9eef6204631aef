#pragma once
// The tile status file "tiles.dat": for every grid name with vector data in
// the grid disk store, its version, the bytes stored, when it was last stored
// or confirmed, and its slot in each layer of the store.
//
//   0        15 bytes  "ZorbitMapCache\0"
//   15       4         reserved, 0
//   19       4         total bytes
//   23       4         record count
//   27+38*i  38        slot i (0..4,999): name (16), size, version, time
//                      stamp, four layer slots (16-bit), own slot (16-bit);
//                      38 bytes of 0xFF when free
//
// Loading checks every slot: its own-slot field must be its position, its name
// 1 to 15 quadrant digits and unique; other slots are freed in the file. The
// total bytes are recomputed from the records that survive.
//
// No lock of its own: the engine calls it under its disk mutex. Time stamps
// come from the base clock's wall time.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapengine/data/store/disk_file.hpp"

struct vmap_tilestatus_rec {
  char name[16] = {};
  uint32_t size = 0;
  int32_t version = 0;
  uint32_t stamp = 0;
  int16_t layer_slots[4] = {-1, -1, -1, -1};  // roadmap, building, standard, poi
  int16_t own_slot = -1;
  uint8_t status = 1;  // 1 stored or confirmed in this run, 2 loaded and not confirmed
};

struct vmap_tilestatus {
  vmap_store::DiskFile file;
  std::vector<vmap_tilestatus_rec*> records;  // oldest first
  std::unordered_map<std::string, vmap_tilestatus_rec*> table;
  bool check_expiry = true;
  std::string folder;
  std::string path;
  uint64_t total_bytes = 0;
  uint32_t reserved = 0;
  std::vector<int16_t> free_slots;  // a stack: the back is handed out next
  bool recreated = false;  // the file was missing or damaged at open and started empty
};

// Never none for a usable folder path: a file that cannot be created leaves a
// table that works in memory only. None for a folder longer than 255, and
// when another open table (in this process or another) holds the file: the
// file is locked while open, and nothing of another's file is read or
// changed.
vmap_tilestatus* vmap_tilestatus_open(const char* folder);
void vmap_tilestatus_close(vmap_tilestatus* table);
// True when open found no usable file and started an empty table: whatever
// the grid store still holds is then unknown to the table.
bool vmap_tilestatus_wasRecreated(const vmap_tilestatus* table);

// Records that `bytes` of data kind `kind` of grid `name` were stored in the
// grid store's slot `layer_slot` at `version`. False for a name that is not 1
// to 15 quadrant digits (nothing recorded).
bool vmap_tilestatus_record(vmap_tilestatus* table, const char* name, int kind, uint32_t bytes,
                            int layer_slot, int32_t version);
vmap_tilestatus_rec* vmap_tilestatus_find(vmap_tilestatus* table, const char* name);
int32_t vmap_tilestatus_getVersion(vmap_tilestatus* table, const char* name);
int vmap_tilestatus_getStatus(vmap_tilestatus* table, const char* name);
void vmap_tilestatus_markChecked(vmap_tilestatus* table, const char* name, bool flag);
void vmap_tilestatus_setCheckExpiry(vmap_tilestatus* table, bool on);
vmap_tilestatus_rec* vmap_tilestatus_oldest(vmap_tilestatus* table);
void vmap_tilestatus_remove(vmap_tilestatus* table, const char* name);
int vmap_tilestatus_count(vmap_tilestatus* table);
uint32_t vmap_tilestatus_totalBytes(vmap_tilestatus* table);
void vmap_tilestatus_writeRecord(const vmap_tilestatus_rec* record, vmap_store::DiskFile& file);
void vmap_tilestatus_writeHeader(vmap_tilestatus* table);

// The layer position of a data kind (0, 1, 7, 8 give 0 to 3), -1 for others.
int vmap_tilestatus_layerOf(int kind);
