#pragma once
// The search key of a raster junction picture: the road entering the junction
// at the end of a route segment and the road leaving it. The route view fills
// it; the junction picture plug-in and manager copy it as a whole.

#include <cstdint>

// One road at the junction.
struct tag_RoadKey {
  uint32_t x = 0;  // engine coordinates (1/3,600,000 degree) of the road's point near the junction
  uint32_t y = 0;
  float angle = 0;      // the road's direction in radians
  uint8_t formWay = 0;  // 4 bits used
  uint8_t roadClass = 0;  // 4 bits used
};

struct tag_CrossSearchKey {
  tag_RoadKey inRoad;   // entering road
  tag_RoadKey outRoad;  // leaving road
};
