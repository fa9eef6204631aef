#pragma once
// The fixed-size list of the grids of one data kind in view: names, data
// kinds, states and, once a grid is ready, its drawable object. A plain record
// (no allocation), copied by value into tasks.

#include <cstddef>
#include <cstdint>

#include "mapengine/data/core/tv_vexa_env.hpp"

// States of a listed grid.
enum GridState : uint8_t {
  kGridMissing = 0,       // not in memory, offline or on disk: ask the host
  kGridRawPresent = 1,    // raw data present; an expansion is or will be queued
  kGridReady = 2,         // ready to draw: the object is valid for this frame
  kGridPending = 3,       // a task for it is pending
  kGridEmptyRaster = 4,   // the service has no image for it
  kGridStaleOnDisk = 5,   // on disk but older than a day: used, and asked again
  kGridRequestAgain = 6,  // to be asked again (newer version known)
};

// What a listed drawable object exposes to the list: its grid name. Ready
// vector, traffic and raster texture grids derive from it; the cache holding
// an object owns it, never the list.
class TvGridObject {
 public:
  virtual ~TvGridObject() = default;
  virtual const char* GetGridName() const = 0;
};

// The 26-byte tile request record handed to the host.
struct vx_maptile_struct {
  char name[22];     // grid name or indoor building id, NUL-terminated
  int16_t index;     // indoor floor; 0 otherwise
  uint16_t version;  // indoor data version; 0 otherwise
};
static_assert(sizeof(vx_maptile_struct) == 26, "the host reads 26-byte records");

struct GridsDescription {
  static constexpr int32_t kMaxGrids = 122;

  GridsDescription() { Reset(); }

  void Reset();
  // Appends a grid (name cut to 20 characters); on a full list nothing
  // changes and the count is returned.
  int32_t Add(const char* name, uint8_t kind, uint8_t state);
  // Index of the first entry whose object carries that grid name, or -1.
  int32_t FindGridByName(const char* name) const;
  // An entry with that kind and exactly that name.
  bool IsGridExist(const char* name, uint8_t kind) const;
  // "%s-%d" of the entry's name and kind; nothing for an index outside the list.
  void GetKeyNameByIndex(int32_t index, char* buffer, size_t size) const;
  static void SetKeyName(const char* name, size_t size, int kind, char* buffer);

  int32_t count;
  char names[kMaxGrids][kGridNameField];
  uint8_t states[kMaxGrids];
  uint8_t kinds[kMaxGrids];
  TvGridObject* objects[kMaxGrids];
};
