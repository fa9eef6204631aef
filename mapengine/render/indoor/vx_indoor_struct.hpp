#pragma once
// The indoor building record that crosses between the engine and its host
// (the indoor-building-activity callback, the host's floor choice and the hit
// test). Zero-filled when new. A text field ends at its first NUL or fills
// the field: read it with strnlen(field, sizeof field). The record owns its
// arrays and strings, all allocated with malloc, so either side frees them
// with the functions below.

#include <cstdint>

extern "C" {

struct vx_indoor_struct {
  char name_cn[64];        // Chinese building name
  char name_en[64];        // English building name
  char floor_name[8];      // name of the floor this record shows or asks for
  int32_t floor;           // its number: 0 none, negative below ground
  char poiid[20];          // base-36 text of the building's 64-bit id
  char building_type[8];
  int32_t floor_count;
  int32_t* floor_numbers;  // floor_count entries
  char** floor_names;      // floor_count short names
  char** floorNona;        // floor_count long names
  int32_t park_floor_count;
  int32_t* park_floor_numbers;  // park_floor_count entries
};

// Frees the arrays and strings and zeroes the counts and the active floor;
// the text fields stay. A null record is ignored.
void VexaMGR_UnInit_vx_indoor_building(vx_indoor_struct* record);

// Copies `src` into `dst` (nothing when they are the same record or either
// is null): dst's arrays are freed first, then the names, floor name, id,
// active floor and type are copied, then the floor arrays (a negative count
// or a missing array copies as none) and, when src has a park array with a
// positive count, the park array. Texts are copied within their fields: a
// text that fills its field is kept whole, without terminator (readers take
// at most the field); the building id is always terminated.
void vx_indoor_building_copy(vx_indoor_struct* dst, const vx_indoor_struct* src);

}  // extern "C"
