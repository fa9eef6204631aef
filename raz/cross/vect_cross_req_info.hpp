#pragma once
// One junction to request from the vector junction service. The route view
// fills it from the segment whose end is the junction.

#include <cstdint>

struct tag_VectCrossReqInfo {
  // Entering road: its last two shape points, in driving order (engine units).
  uint32_t inX1 = 0, inY1 = 0, inX2 = 0, inY2 = 0;
  // Leaving road: its first two shape points.
  uint32_t outX1 = 0, outY1 = 0, outX2 = 0, outY2 = 0;
  // Form of way in the high four bits, road class in the low four bits.
  uint8_t inRF = 0;
  uint8_t outRF = 0;
  uint32_t key = 0;  // the guidance segment index of the junction, below 65536
};
