#pragma once
// The position the manager reports to the host, and the manager's holder of
// the latest fix and heading. Both keep a time stamp that only moves forward.
//
// Ownership: plain values, copied.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_property.hpp"
#include "platform/location/location.hpp"

namespace navi {
using Date = std::chrono::system_clock::time_point;
// A date as a description prints it: "2026-12-17 04:33:43 +0000" (UTC).
std::string FormatDate(Date date);
}  // namespace navi

class VexaNaviLocation {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, coordinate, setCoordinate, std::nullopt)
  VEXA_NAVI_PROPERTY(double, accuracy, setAccuracy, 0)  // metres
  VEXA_NAVI_PROPERTY(double, altitude, setAltitude, 0)  // metres
  VEXA_NAVI_PROPERTY(std::int64_t, heading, setHeading, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, speed, setSpeed, 0)
  VEXA_NAVI_PROPERTY(bool, isMatchNaviPath, setIsMatchNaviPath, false)

 public:
  // The time stamp starts at the current date.
  VexaNaviLocation();
  navi::Date timestamp() const { return m_timestamp; }
  // Keeps `date` only when it is later than the stored one; an earlier or
  // equal date, or none, leaves the stored date.
  void setTimestamp(std::optional<navi::Date> date);

  std::string description() const;

 private:
  navi::Date m_timestamp;
};

class VexaNaviGPSInfo {
 public:
  // The time stamp starts at the current date (or `made`, for a caller that
  // keeps its own clock).
  VexaNaviGPSInfo();
  explicit VexaNaviGPSInfo(navi::Date made);

  const std::optional<platform::location::fix>& location() const { return m_location; }
  // Stores the fix only when it is stamped later than the time stamp, which
  // then takes the fix's stamp; a fix older than this holder, or not newer
  // than the last one kept, is dropped.
  void setLocation(std::optional<platform::location::fix> location);
  const std::optional<platform::location::heading>& heading() const { return m_heading; }
  void setHeading(std::optional<platform::location::heading> heading) { m_heading = std::move(heading); }
  navi::Date timestamp() const { return m_timestamp; }
  void setTimestamp(navi::Date date) { m_timestamp = date; }

 private:
  bool updateTimestamp(navi::Date date);

  std::optional<platform::location::fix> m_location;
  std::optional<platform::location::heading> m_heading;
  navi::Date m_timestamp;
};
