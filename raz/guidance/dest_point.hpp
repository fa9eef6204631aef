#pragma once
// One way point or the destination as guidance receives it with the name the
// host gave it (the host's bytes, zero-terminated, at most 63 of them).

#include "raz/baselib/geo_point.hpp"

struct tag_DestPoint {
  tag_GeoPoint point;  // engine units
  char name[64] = {};
};
