/*
 * Declares value classes made of VEXA_NAVI_PROPERTY lines, each of which adds a getter, a setter
 * and a member with its start value. A fresh object has zero numbers, false flags and absent texts
 * and coordinates, and setters check nothing, so whoever fills a value answers for its ranges. The
 * macro ends in a private section, which is why each class opens "public:" again before
 * description(). A class's properties are independent of each other and may be set in any order.
 */
#pragma once
// The plain navigation values the bridges build from the engines' records:
// read-write properties, a one-line description, nothing else. Distances are
// metres, times seconds, speeds km/h as the engines give them.
//
// Ownership: plain values, copied.

#include <cstdint>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_property.hpp"

// One stretch of the traffic bar. VexaNavi::getTrafficStatusesWithStartPoint makes one for each
// item the engine returns, in the engine's order.
class VexaNaviTrafficStatus {
  VEXA_NAVI_PROPERTY(std::int64_t, status, setStatus, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, length, setLength, 0)

 public:
  std::string description() const;
};

// Figures of a drive, filled by VexaNavi::getNaviStaticInfo as a copy of the engine's record, so a
// value already handed out does not follow the drive. The property is spelled drivenDisance, in
// the getter and the setter alike.
class VexaNaviStaticInfo {
  VEXA_NAVI_PROPERTY(std::int64_t, startSecond, setStartSecond, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, estimateTime, setEstimateTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, estimateDistance, setEstimateDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, drivenTime, setDrivenTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, drivenDisance, setDrivenDisance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, averageSpeed, setAverageSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, highestSpeed, setHighestSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, overspeedCount, setOverspeedCount, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, rerouteCount, setRerouteCount, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, brakesCount, setBrakesCount, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, slowTime, setSlowTime, 0)

 public:
  std::string description() const;
};

// A named run of route segments, given by its first segment and a count: startSegmentID 4 with
// segmentCount 3 covers segments 4, 5 and 6 when the segments are consecutive. The two flags come
// from engine integers, where anything but zero counts as true.
class VexaNaviGroupSegment {
  VEXA_NAVI_PROPERTY(std::optional<std::string>, groupName, setGroupName, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, segmentCount, setSegmentCount, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, status, setStatus, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, speed, setSpeed, 0)
  VEXA_NAVI_PROPERTY(bool, isCrucial, setIsCrucial, false)
  VEXA_NAVI_PROPERTY(bool, isArrivePass, setIsArrivePass, false)
  VEXA_NAVI_PROPERTY(std::int64_t, startSegmentID, setStartSegmentID, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, distance, setDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, toll, setToll, 0)

 public:
  std::string description() const;
};

// Traffic on one link, filled by VexaNavi::getLinkTrafficStatusWithSegmentIndex. That engine call
// has no output for a delay, so delayTime is 0 in the values it returns.
class VexaNaviRoadStatus {
  VEXA_NAVI_PROPERTY(std::int64_t, speed, setSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, status, setStatus, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, passTime, setPassTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, delayTime, setDelayTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, length, setLength, 0)

 public:
  std::string description() const;
};

// A camera with its position, made from the same engine record for both VexaNavi::getCameraAtIndex
// and getAllCamera. The coordinate is optional: test it before use, as description() prints a
// default point in its place.
class VexaNaviCameraInfo {
  VEXA_NAVI_PROPERTY(std::int64_t, cameraType, setCameraType, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraSpeed, setCameraSpeed, 0)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)

 public:
  std::string description() const;
};

// A car position as handed to the delegate's location event. The direction must be read through
// its getter, since description() does not print it.
class VexaNaviCarLocation {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, direction, setDirection, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, speed, setSpeed, 0)
  VEXA_NAVI_PROPERTY(bool, isMatchNaviPath, setIsMatchNaviPath, false)

 public:
  std::string description() const;
};

// Holds integers only, so a default-built object cannot be told from one whose four fields were
// set to 0.
class VexaNaviLocationCode {
  VEXA_NAVI_PROPERTY(std::int64_t, locationCode, setLocationCode, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, length, setLength, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, time, setTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, state, setState, 0)

 public:
  std::string description() const;
};

// The name and the coordinate can each be absent on their own; description() shows a missing name
// as "(null)" but a missing coordinate as a default point.
class VexaNaviRestAreaInfo {
  VEXA_NAVI_PROPERTY(std::optional<std::string>, name, setName, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, remainDistance, setRemainDistance, 0)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)

 public:
  std::string description() const;
};

// The getter and setter keep the spelling boardcastType, which the description's label repeats.
class VexaNaviTrafficFacilityInfo {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, boardcastType, setBoardcastType, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, distance, setDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, limitSpeed, setLimitSpeed, 0)

 public:
  std::string description() const;
};

class VexaNaviServiceFacilityInfo {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<std::string>, name, setName, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, remainDistance, setRemainDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, type, setType, 0)

 public:
  std::string description() const;
};

// Places a camera by distance and index and, unlike VexaNaviCameraInfo, has no coordinate.
class VexaNaviRouteCameraInfo {
  VEXA_NAVI_PROPERTY(std::int64_t, cameraType, setCameraType, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraSpeed, setCameraSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraDistance, setCameraDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraIndex, setCameraIndex, 0)

 public:
  std::string description() const;
};

// Ties a position to a segment index and a point ID. An absent coordinate stays visible to
// DescribePoint here, as it is passed on as an optional.
class VexaNaviTrackPosition {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, carDirection, setCarDirection, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, segmentIndex, setSegmentIndex, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, pointID, setPointID, 0)

 public:
  std::string description() const;
};
