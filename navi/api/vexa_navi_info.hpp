#pragma once
// The guidance snapshot and one entry of the guide list. Both copy as values
// (every property) and archive under their property names.
//
// Ownership: plain values, copied.

#include <cstdint>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_property.hpp"

class VexaNaviInfo {
  VEXA_NAVI_PROPERTY(std::int64_t, naviMode, setNaviMode, 0)  // 1 real-position guidance, 2 simulation
  VEXA_NAVI_PROPERTY(std::int64_t, iconType, setIconType, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, carDirection, setCarDirection, 0)  // degrees
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, carCoordinate, setCarCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<std::string>, currentRoadName, setCurrentRoadName, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<std::string>, nextRoadName, setNextRoadName, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, routeRemainDistance, setRouteRemainDistance, 0)  // metres
  VEXA_NAVI_PROPERTY(std::int64_t, routeRemainTime, setRouteRemainTime, 0)          // seconds
  VEXA_NAVI_PROPERTY(std::int64_t, currentSegmentIndex, setCurrentSegmentIndex, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, segmentRemainDistance, setSegmentRemainDistance, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, segmentRemainTime, setSegmentRemainTime, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraDistance, setCameraDistance, 0)  // -1 in walking guidance
  VEXA_NAVI_PROPERTY(std::int64_t, cameraType, setCameraType, 0)          // -1 in walking guidance
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, cameraCoordinate, setCameraCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraLimitSpeed, setCameraLimitSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, serviceAreaDistance, setServiceAreaDistance, 0)  // -1 in walking guidance
  VEXA_NAVI_PROPERTY(std::int64_t, restAreaType, setRestAreaType, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, cameraIndex, setCameraIndex, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, limitedSpeed, setLimitedSpeed, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, currentLinkNumber, setCurrentLinkNumber, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, currentPointNumber, setCurrentPointNumber, 0)

 public:
  VexaNaviInfo() = default;

  // The first 16 properties, naviMode to serviceAreaDistance, under their
  // names; the last five are not archived and read back as 0.
  void encodeWithCoder(platform::foundation::keyed_archiver& coder) const;
  static VexaNaviInfo initWithCoder(const platform::foundation::keyed_unarchiver& coder);

  std::string description() const;
};

class VexaNaviGuide {
  VEXA_NAVI_PROPERTY(std::optional<std::string>, name, setName, std::nullopt)  // road name
  VEXA_NAVI_PROPERTY(std::int64_t, length, setLength, 0)                       // metres
  VEXA_NAVI_PROPERTY(std::int64_t, time, setTime, 0)                           // seconds
  VEXA_NAVI_PROPERTY(std::int64_t, iconType, setIconType, 0)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)  // where it begins

 public:
  VexaNaviGuide() = default;

  // Keys "name", "length", "time", "iconType", "coordinate".
  void encodeWithCoder(platform::foundation::keyed_archiver& coder) const;
  static VexaNaviGuide initWithCoder(const platform::foundation::keyed_unarchiver& coder);

  std::string description() const;
};
