#pragma once
// The indoor buildings wanted in one frame: up to 122 entries of building id,
// floor and data version, with a state per entry (the grid states: 0 not
// found anywhere, 1 payload in the data cache, 2 expanded building in the
// building cache, 3 task pending, 6 payload on disk older than a day) and,
// once the building is expanded, its object (owned by the building cache,
// never by the list).
//
// A plain record with fixed arrays (no allocation per frame), copied by value
// into tasks. The tiles manager owns the frame's list and resets it at the
// start of every frame; render thread only.

#include <cstddef>
#include <cstdint>

class TgIndoorBuilding;

// One wanted building: the 24-byte record the list keeps per entry.
struct BuildingEntry {
  char id[20];  // NUL-terminated, at most 19 characters
  int16_t floor;
  uint16_t version;
};
static_assert(sizeof(BuildingEntry) == 24, "one building entry is 24 bytes");

struct BuildingsDescription {
  static constexpr int32_t kMaxBuildings = 122;

  BuildingsDescription() { Reset(); }

  // Count 0, every entry, state and object cleared.
  void Reset();
  // Appends a building (id cut to 19 characters) with its state and returns
  // its index; on a full list, or when the same id with the same floor is
  // already listed, nothing changes and -1 is returned.
  int32_t Add(const char* id, int16_t floor, uint16_t version, uint8_t state);
  // Index of an entry with that id and floor, or -1.
  int32_t IsBuildingExisted(const char* id, int16_t floor) const;
  // Index of the first entry with that id (any floor), or -1.
  int32_t FindBuildingByName(const char* id) const;
  // "%s-%d" of the entry's id and floor (the payload key); nothing for an
  // index outside the list.
  void GetKeyNameByIndex(int32_t index, char* buffer, size_t size) const;
  static void SetKeyName(const char* id, int floor, char* buffer, size_t size);

  int32_t count;
  int32_t capacity;
  BuildingEntry entries[kMaxBuildings];
  uint8_t states[kMaxBuildings];
  TgIndoorBuilding* objects[kMaxBuildings];
};
