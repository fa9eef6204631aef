#pragma once
// What the map kit's tests reach of the GL base view: the frame rates it
// has handed the engine. Not installed and not included by any public
// header.

#include <vector>

#include "mapkit/mapview/qv_base_map_view.hpp"

struct QVBaseMapViewAccess {
  // Parameter 2301 values sent so far (the last is the current one).
  static const std::vector<int>& sentFrameRates(const QVBaseMapView& v) { return v.m_sentRates; }
};
