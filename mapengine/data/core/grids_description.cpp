/*
 * Keeps names, kinds, states and objects in parallel arrays, where one index below the count means
 * the same grid in each. Add fills the next slot with a null object, to be set from outside, and
 * the lookups scan from the front.
 */
#include "mapengine/data/core/grids_description.hpp"

#include <cstring>

void GridsDescription::Reset() {
  count = 0;
  memset(names, 0, sizeof(names));
  memset(states, 0, sizeof(states));
  memset(kinds, 0, sizeof(kinds));
  for (TvGridObject*& o : objects) o = nullptr;
}

int32_t GridsDescription::Add(const char* name, uint8_t kind, uint8_t state) {
  // A full list returns 122, one past the last index, which GetKeyNameByIndex ignores.
  if (count >= kMaxGrids) return count;
  const int32_t i = count;
  memset(names[i], 0, kGridNameField);
  if (name != nullptr) strncpy(names[i], name, kGridNameField - 1);
  kinds[i] = kind;
  states[i] = state;
  objects[i] = nullptr;
  ++count;
  return i;
}

int32_t GridsDescription::FindGridByName(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // Entries without an object are skipped, so a grid that is merely listed is not found here,
    // unlike in IsGridExist.
    if (objects[i] == nullptr) continue;
    const char* own = objects[i]->GetGridName();
    if (own != nullptr && strcmp(own, name) == 0) return i;
  }
  return -1;
}

bool GridsDescription::IsGridExist(const char* name, uint8_t kind) const {
  if (name == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (kinds[i] == kind && strcmp(names[i], name) == 0) return true;
  }
  return false;
}

void GridsDescription::GetKeyNameByIndex(int32_t index, char* buffer, size_t size) const {
  if (index < 0 || index >= count) return;
  CTvVexaEnv::SetGridKindKeyName(buffer, size, names[index], kinds[index]);
}

void GridsDescription::SetKeyName(const char* name, size_t size, int kind, char* buffer) {
  CTvVexaEnv::SetGridKindKeyName(buffer, size, name, kind);
}
