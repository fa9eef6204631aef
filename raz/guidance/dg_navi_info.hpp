#pragma once
// Records that guidance hands the host through the facade.

#include <cstdint>

// The navigation information of one guidance step. The name pointers point
// into guidance's own buffers, which the next step overwrites: a receiver
// copies what it needs during the call.
struct tag_DGNaviInfo {
  int32_t naviMode = 2;  // 1 GPS guidance without emulator; 2 otherwise
  const char16_t* currentRoadName = nullptr;
  int32_t currentRoadNameLength = 0;
  const char16_t* nextRoadName = nullptr;
  int32_t nextRoadNameLength = 0;
  int32_t serviceAreaDistance = 0;
  int32_t restAreaType = 0;
  int32_t cameraDistance = 0;
  int32_t cameraType = 0;
  int32_t cameraLimitSpeed = 0;
  int32_t cameraIndex = 0;
  int32_t iconType = 0;
  int32_t routeRemainDistance = 0;  // metres
  int32_t routeRemainTime = 0;      // seconds
  int32_t segmentRemainDistance = 0;
  int32_t segmentRemainTime = 0;
  int32_t carDirection = 0;  // degrees
  double longitude = 0;      // degrees
  double latitude = 0;
  int32_t limitedSpeed = -1;  // km/h, -1 none
  int32_t currentSegmentIndex = 0;
  int32_t currentLinkNumber = 0;
  int32_t currentPointNumber = 0;
};

// One approaching camera.
struct tag_RouteCameraInfo {
  int32_t type = 0;
  int32_t speedLimit = 0;  // km/h, type 0 only
  int32_t distance = 0;    // metres from the car
  int32_t index = 0;       // sequence number
};

// Text conversion for guidance's names: UTF-16 to UTF-8 and back, through
// RAZ_BaseLib::mcGBCodeT. `count` holds the output capacity (bytes or code
// units) on entry and the number written on return, which is also the
// result; no terminator is written, and a character that does not fit whole
// ends the conversion. Null buffers and lengths or capacities of 0 or less
// write nothing.
int UnicodeToChar(char* out, int& count, unsigned short* in, int inLength);
int CharToUnicode(unsigned short* out, int& count, const char* in, int inLength);
