#pragma once
// Records of the drive statistics that guidance keeps for one guided drive
// and the facade hands the host: the statistics themselves and the events
// of the drive (where the top speed was reached, reroutes, over-speed and
// sudden braking).

#include <cstdint>

// Times in seconds, distances in metres, speeds in km/h.
struct tag_NaviStaticInfo {
  int32_t startSecond = 0;        // fix time (second of day) at which timing started
  int32_t normalRouteTime = 0;    // as handed to guidance when the drive started
  int32_t initialRouteTime = 0;   // the route's estimate at the start
  int32_t wholeRouteDistance = 0;
  int32_t drivenTime = 0;
  int32_t drivenDistance = 0;
  int32_t averageSpeed = 0;
  int32_t highestSpeed = 0;
  int32_t overSpeedCount = 0;
  int32_t rerouteCount = 0;
  int32_t brakeCount = 0;
  int32_t slowTime = 0;
};
static_assert(sizeof(tag_NaviStaticInfo) == 12 * sizeof(int32_t), "twelve int32 fields, no padding");

// Event kinds of `tag_EventTip::type`.
enum : int { kEventTopSpeed = 0, kEventReroute = 1, kEventOverSpeed = 2, kEventSuddenBrake = 3 };

struct tag_EventTip {
  double lon = 0;  // degrees
  double lat = 0;
  int32_t type = 0;
};

// The breakdown of one drive.
struct DriveDetail {
  float roadClassDistance[12] = {};  // metres by road class 0-10, 11 for 11 and above
  float trafficDistance[5] = {};     // metres by traffic state 0-4 (others under 0)
  int32_t speedBand[16] = {};        // position updates by 10 km/h band, the last 150 and above
  int32_t accidentAreaCount = 0;
  int32_t motorwayOverSpeedCount = 0;
  int32_t secondsGained = 0;  // against the normal route time, at arrival
  int64_t startDateTime = 0;  // local date and time when timing started (seconds)
};
