/*
 * Picks the nine cache capacities from a fixed row per device class, using flags passed in or read
 * from the current device profile.
 */
#include "mapengine/data/cache/memory_cache_capacities.hpp"

#include "mapengine/base/device_profile.hpp"

MemoryCacheCapacities MemoryCacheCapacitiesFor(bool iPadRetina, bool isPad, bool isPad1, bool isPhone6plus) {
  if (iPadRetina) return {200, 200, 200, 200, 200, 1200, 960, 140, 256};
  // Reached only when the retina test fails; a 6 Plus gets 40 and 120 where other devices here get
  // 20 and 100.
  if (!isPad || isPad1) {
    const int32_t raw = isPhone6plus ? 40 : 20;
    return {raw, 32, raw, raw, 2, 400, isPhone6plus ? 120 : 100, 100, 100};
  }
  return {100, 100, 100, 100, 100, 600, 480, 70, 128};
}

MemoryCacheCapacities CurrentMemoryCacheCapacities() {
  return MemoryCacheCapacitiesFor(iPadRetina() != 0, isPad() != 0, isPad1() != 0, isPhone6plus() != 0);
}
