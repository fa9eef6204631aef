#pragma once
// One camera of the whole-route camera list the facade hands the host.

#include <cstdint>

struct tag_CameraInfo {
  int32_t cameraType = 0;
  int32_t cameraSpeed = 0;  // km/h limit
  double longitude = 0;     // degrees
  double latitude = 0;
};
