#pragma once
// One entry of the guide list: the turn-by-turn list of a route, one entry
// per segment.

#include <cstdint>

struct tag_NaviGuide {
  int32_t length = 0;  // metres
  int32_t time = 0;    // free-flow seconds
  int32_t iconType = 0;
  const char16_t* name = nullptr;  // owned by the guidance module until its next list
  int32_t nameLength = 0;          // code units
  double longitude = 0;            // degrees: the segment's last shape point
  double latitude = 0;
};
