#pragma once
// A way point as guidance follows it along the route.

#include <cstdint>

enum : int32_t { kViaAhead = 0, kViaPassed = 1, kViaArrived = 3 };

struct tag_ViaPoint {
  int32_t state = kViaAhead;  // kViaAhead, kViaPassed (passed without arrival), kViaArrived
  int32_t segIndex = 0;       // the segment that ends at the way point
  char name[64] = {};         // the host's bytes, always zero-terminated
};
