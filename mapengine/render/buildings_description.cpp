/*
 * Keeps a frame's building list in parallel arrays, where one index names the entry, its state and
 * its object. Add looks the pair up before appending, so an id and floor occur once, and both
 * lookups scan linearly up to count.
 */
#include "mapengine/render/buildings_description.hpp"

#include <cstdio>
#include <cstring>

void BuildingsDescription::Reset() {
  count = 0;
  capacity = kMaxBuildings;
  memset(entries, 0, sizeof(entries));
  memset(states, 0, sizeof(states));
  for (TgIndoorBuilding*& o : objects) o = nullptr;
}

int32_t BuildingsDescription::Add(const char* id, int16_t floor, uint16_t version, uint8_t state) {
  if (id == nullptr || count >= kMaxBuildings || IsBuildingExisted(id, floor) >= 0) return -1;
  BuildingEntry& e = entries[count];
  // Clearing first leaves byte 19 zero, so the strncpy below, which copies at most 19 characters,
  // yields a terminated id even when it cuts.
  memset(&e, 0, sizeof(e));
  strncpy(e.id, id, sizeof(e.id) - 1);
  e.floor = floor;
  e.version = version;
  states[count] = state;
  objects[count] = nullptr;
  return count++;
}

int32_t BuildingsDescription::IsBuildingExisted(const char* id, int16_t floor) const {
  if (id == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // Compared as stored: an id longer than 19 characters matches its cut form.
    if (entries[i].floor == floor && strncmp(entries[i].id, id, sizeof(entries[i].id) - 1) == 0) return i;
  }
  return -1;
}

int32_t BuildingsDescription::FindBuildingByName(const char* id) const {
  if (id == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (strncmp(entries[i].id, id, sizeof(entries[i].id) - 1) == 0) return i;
  }
  return -1;
}

void BuildingsDescription::GetKeyNameByIndex(int32_t index, char* buffer, size_t size) const {
  if (index < 0 || index >= count) return;
  SetKeyName(entries[index].id, entries[index].floor, buffer, size);
}

// A negative floor keeps its sign after the dash: id "ab" with floor -1 gives "ab--1". A small
// buffer gets a cut but terminated key.
void BuildingsDescription::SetKeyName(const char* id, int floor, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  snprintf(buffer, size, "%s-%d", id != nullptr ? id : "", floor);
}
