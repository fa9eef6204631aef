#pragma once
// Item capacities of the engine's nine memory caches by device class: retina
// iPad; phone (also the first iPad), with a larger first value on the 6 Plus;
// other iPads.

#include <cstdint>

struct MemoryCacheCapacities {
  int32_t roadMap, building, standardMap, poi, satellite, traffic;
  int32_t readyVectorGrids, readyTrafficGrids, rasterTextures;
};

// From the device predicates: iPadRetina, isPad, isPad1, isPhone6plus.
MemoryCacheCapacities MemoryCacheCapacitiesFor(bool iPadRetina, bool isPad, bool isPad1, bool isPhone6plus);

// From the device profile of the base library.
MemoryCacheCapacities CurrentMemoryCacheCapacities();
