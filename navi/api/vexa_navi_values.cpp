/*
 * Writes each navigation value as one line of the form "Class:{field:value; ...}". Numbers and
 * texts go through the navi formatting helpers, flags through Bool, and coordinates through Or0 or
 * DescribePoint. The methods only read their own members, so they have no order of calls. The
 * labels are fixed text written apart from the member names, so renaming a property leaves the log
 * line as it was.
 */
#include "navi/api/vexa_navi_values.hpp"

#include "navi/api/vexa_navi_text.hpp"

using navi::FormatDouble;
using navi::FormatInteger;
using navi::FormatText;

namespace {

// Flags print as digits, in line with the integer fields around them.
const char* Bool(bool b) { return b ? "1" : "0"; }

// Lets the descriptions read a longitude and latitude without testing for a point. An absent
// coordinate therefore prints like a default-built point, and the log line does not tell the two
// apart.
VexaNaviPoint Or0(const std::optional<VexaNaviPoint>& p) { return p.value_or(VexaNaviPoint()); }

}  // namespace

// Status 2 with length 350 gives "VexaNaviTrafficStatus:{status:2; length:350}".
std::string VexaNaviTrafficStatus::description() const {
  return "VexaNaviTrafficStatus:{status:" + FormatInteger(m_status) + "; length:" + FormatInteger(m_length) + "}";
}

// The description keeps the field names hosts' log readers know, spelling
// included ("averagetSpeed", "slwoTime").
std::string VexaNaviStaticInfo::description() const {
  // The label "drivenDistance" is spelled differently from its member, m_drivenDisance.
  return "VexaNaviStaticInfo:{startSecond:" + FormatInteger(m_startSecond) +
         "; estimateTime:" + FormatInteger(m_estimateTime) + "; estimateDistance:" + FormatInteger(m_estimateDistance) +
         "; drivenTime:" + FormatInteger(m_drivenTime) + "; drivenDistance:" + FormatInteger(m_drivenDisance) +
         "; averagetSpeed:" + FormatInteger(m_averageSpeed) + "; highestSpeed:" + FormatInteger(m_highestSpeed) +
         "; overspeedCount:" + FormatInteger(m_overspeedCount) + "; rerouteCount:" + FormatInteger(m_rerouteCount) +
         "; brakesCount:" + FormatInteger(m_brakesCount) + "; slwoTime:" + FormatInteger(m_slowTime) + "}";
}

// A missing group name prints as "(null)". Two spaces stand before "isArrivePass"; a reader that
// splits on "; " has to allow for the extra one.
std::string VexaNaviGroupSegment::description() const {
  return "VexaNaviGroupSegment:{groupName:" + FormatText(m_groupName) +
         "; segmentCount:" + FormatInteger(m_segmentCount) + "; status:" + FormatInteger(m_status) +
         "; speed:" + FormatInteger(m_speed) + "; isCrucial:" + Bool(m_isCrucial) +
         ";  isArrivePass:" + Bool(m_isArrivePass) + "; startSegmentID:" + FormatInteger(m_startSegmentID) +
         "; distance:" + FormatInteger(m_distance) + "; toll:" + FormatInteger(m_toll) + "}";
}

// Unlike most of the lines here, this one closes with ";}", so a parser finds an empty last field.
std::string VexaNaviLocationCode::description() const {
  return "VexaNaviLocationCode:{locationCode:" + FormatInteger(m_locationCode) + "; length:" + FormatInteger(m_length) +
         "; time:" + FormatInteger(m_time) + "; state:" + FormatInteger(m_state) + ";}";
}

std::string VexaNaviRoadStatus::description() const {
  return "VexaNaviRoadStatus:{speed:" + FormatInteger(m_speed) + "; status:" + FormatInteger(m_status) +
         "; passTime:" + FormatInteger(m_passTime) + "; delayTime:" + FormatInteger(m_delayTime) +
         "; length:" + FormatInteger(m_length) + "}";
}

std::string VexaNaviCameraInfo::description() const {
  const VexaNaviPoint p = Or0(m_coordinate);
  return "VexaNaviCameraInfo:{type:" + FormatInteger(m_cameraType) + "; speed:" + FormatInteger(m_cameraSpeed) +
         "; longitude:" + FormatDouble(p.longitude()) + "; latitude:" + FormatDouble(p.latitude()) + "}";
}

std::string VexaNaviRestAreaInfo::description() const {
  const VexaNaviPoint p = Or0(m_coordinate);
  return "VexaNaviRestAreaInfo:{name:" + FormatText(m_name) + "; remainDistance:" + FormatInteger(m_remainDistance) +
         "; longitude:" + FormatDouble(p.longitude()) + "; latitude:" + FormatDouble(p.latitude()) + "}";
}

// The direction is held by the value but left out of the line. The label "isMatichNaviPath"
// differs from the property's name, and the line ends in ";}".
std::string VexaNaviCarLocation::description() const {
  const VexaNaviPoint p = Or0(m_coordinate);
  return "VexaNaviCarLocation:{longitude:" + FormatDouble(p.longitude()) + "; latitude:" + FormatDouble(p.latitude()) +
         "; speed:" + FormatInteger(m_speed) + "; isMatichNaviPath:" + Bool(m_isMatchNaviPath) + ";}";
}

// Here the coordinate is printed first, ahead of the type, distance and speed limit; in the camera
// and rest area lines it comes last.
std::string VexaNaviTrafficFacilityInfo::description() const {
  const VexaNaviPoint p = Or0(m_coordinate);
  return "VexaNaviTrafficFacilityInfo:{longitude:" + FormatDouble(p.longitude()) +
         "; latitude:" + FormatDouble(p.latitude()) + "; boardcastType:" + FormatInteger(m_boardcastType) +
         "; distance:" + FormatInteger(m_distance) + "; limitSpeed:" + FormatInteger(m_limitSpeed) + "}";
}

std::string VexaNaviServiceFacilityInfo::description() const {
  const VexaNaviPoint p = Or0(m_coordinate);
  return "VexaNaviServiceFacilityInfo:{longitude:" + FormatDouble(p.longitude()) +
         "; latitude:" + FormatDouble(p.latitude()) + "; name:" + FormatText(m_name) +
         "; remainDistance:" + FormatInteger(m_remainDistance) + "; type:" + FormatInteger(m_type) + "}";
}

std::string VexaNaviRouteCameraInfo::description() const {
  return "VexaNaviRouteCameraInfo:{type:" + FormatInteger(m_cameraType) + "; speed:" + FormatInteger(m_cameraSpeed) +
         "; distance:" + FormatInteger(m_cameraDistance) + "; index:" + FormatInteger(m_cameraIndex) + "}";
}

// The optional coordinate goes to DescribePoint as it is, without Or0, so that function decides
// how an absent one reads.
std::string VexaNaviTrackPosition::description() const {
  return "VexaNaviTrackPosition:{coordinate:" + navi::DescribePoint(m_coordinate) +
         "; carDirection:" + FormatInteger(m_carDirection) + "; segmentIndex:" + FormatInteger(m_segmentIndex) +
         "; pointID:" + FormatInteger(m_pointID) + "}";
}
