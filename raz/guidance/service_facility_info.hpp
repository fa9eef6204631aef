#pragma once
// One service area or toll gate ahead as the host is shown it. The name is
// owned by the record (SetName_ServiceFacilityInfo, released by
// Release_PtrMember_ServiceFacilityInfo, host_route_records.hpp).

#include <cstdint>

struct tag_ServiceFacilityInfo {
  int32_t distance = 0;  // metres from the car
  int32_t type = 0;      // 0 service area, 1 toll gate
  char16_t* name = nullptr;
  int32_t nameLength = 0;  // code units, without the terminator
  double lon = 0;          // degrees
  double lat = 0;
};
