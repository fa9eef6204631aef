/*
 * Turns the guidance snapshot and a guide entry into keyed archives and back, and prints each as
 * one line of text. Writer and reader share nothing but their key strings, so a key changed in one
 * must change in the other. Points travel as nested objects through navi::EncodePoint and
 * navi::DecodePoint, and road names through EncodeText. An unset point or name leaves no key and
 * comes back unset.
 */
#include "navi/api/vexa_navi_info.hpp"

#include "navi/api/vexa_navi_text.hpp"

using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;

namespace {

// Skipping the key, and not writing an empty text, is what lets an unset name read back as
// nothing.
void EncodeText(keyed_archiver& coder, const char* key, const std::optional<std::string>& text) {
  if (text) coder.encode_string(key, *text);
}

}  // namespace

void VexaNaviInfo::encodeWithCoder(keyed_archiver& coder) const {
  coder.encode_integer("naviMode", m_naviMode);
  coder.encode_integer("iconType", m_iconType);
  coder.encode_integer("carDirection", m_carDirection);
  navi::EncodePoint(coder, "carCoordinate", m_carCoordinate);
  EncodeText(coder, "currentRoadName", m_currentRoadName);
  EncodeText(coder, "nextRoadName", m_nextRoadName);
  coder.encode_integer("routeRemainDistance", m_routeRemainDistance);
  coder.encode_integer("routeRemainTime", m_routeRemainTime);
  coder.encode_integer("currentSegmentIndex", m_currentSegmentIndex);
  coder.encode_integer("segmentRemainDistance", m_segmentRemainDistance);
  coder.encode_integer("segmentRemainTime", m_segmentRemainTime);
  coder.encode_integer("cameraDistance", m_cameraDistance);
  coder.encode_integer("cameraType", m_cameraType);
  navi::EncodePoint(coder, "cameraCoordinate", m_cameraCoordinate);
  coder.encode_integer("cameraLimitSpeed", m_cameraLimitSpeed);
  coder.encode_integer("serviceAreaDistance", m_serviceAreaDistance);
}

// Starts from a default value and sets only what encodeWithCoder writes, so the other properties
// keep their defaults. A missing number key reads as 0 and raises no error, so the result cannot
// tell it from a stored 0.
VexaNaviInfo VexaNaviInfo::initWithCoder(const keyed_unarchiver& coder) {
  VexaNaviInfo v;
  v.setNaviMode(coder.decode_integer("naviMode"));
  v.setIconType(coder.decode_integer("iconType"));
  v.setCarDirection(coder.decode_integer("carDirection"));
  v.setCarCoordinate(navi::DecodePoint(coder, "carCoordinate"));
  v.setCurrentRoadName(coder.decode_string("currentRoadName"));
  v.setNextRoadName(coder.decode_string("nextRoadName"));
  v.setRouteRemainDistance(coder.decode_integer("routeRemainDistance"));
  v.setRouteRemainTime(coder.decode_integer("routeRemainTime"));
  v.setCurrentSegmentIndex(coder.decode_integer("currentSegmentIndex"));
  v.setSegmentRemainDistance(coder.decode_integer("segmentRemainDistance"));
  v.setSegmentRemainTime(coder.decode_integer("segmentRemainTime"));
  v.setCameraDistance(coder.decode_integer("cameraDistance"));
  v.setCameraType(coder.decode_integer("cameraType"));
  v.setCameraCoordinate(navi::DecodePoint(coder, "cameraCoordinate"));
  v.setCameraLimitSpeed(coder.decode_integer("cameraLimitSpeed"));
  v.setServiceAreaDistance(coder.decode_integer("serviceAreaDistance"));
  return v;
}

// Prints the first eleven properties only. The camera and service area values are archived but not
// printed, so two snapshots that differ only there give the same text.
std::string VexaNaviInfo::description() const {
  using navi::FormatInteger;
  return "VexaNaviInfo:{naviMode:" + FormatInteger(m_naviMode) + "; iconType:" + FormatInteger(m_iconType) +
         "; carDirection:" + FormatInteger(m_carDirection) + "; carCoordinate:" + navi::DescribePoint(m_carCoordinate) +
         "; currentRoadName:" + navi::FormatText(m_currentRoadName) +
         "; nextRoadName:" + navi::FormatText(m_nextRoadName) +
         "; routeRemainDistance:" + FormatInteger(m_routeRemainDistance) +
         "; routeRemainTime:" + FormatInteger(m_routeRemainTime) +
         "; currentSegmentIndex:" + FormatInteger(m_currentSegmentIndex) +
         "; segmentRemainDistance:" + FormatInteger(m_segmentRemainDistance) +
         "; segmentRemainTime:" + FormatInteger(m_segmentRemainTime) + "}";
}

// A default guide writes three keys, length, time and iconType; name and coordinate are added only
// when set.
void VexaNaviGuide::encodeWithCoder(keyed_archiver& coder) const {
  EncodeText(coder, "name", m_name);
  coder.encode_integer("length", m_length);
  coder.encode_integer("time", m_time);
  coder.encode_integer("iconType", m_iconType);
  navi::EncodePoint(coder, "coordinate", m_coordinate);
}

VexaNaviGuide VexaNaviGuide::initWithCoder(const keyed_unarchiver& coder) {
  VexaNaviGuide g;
  g.setName(coder.decode_string("name"));
  g.setLength(coder.decode_integer("length"));
  g.setTime(coder.decode_integer("time"));
  g.setIconType(coder.decode_integer("iconType"));
  g.setCoordinate(navi::DecodePoint(coder, "coordinate"));
  return g;
}

std::string VexaNaviGuide::description() const {
  // An unset coordinate prints as longitude and latitude 0, just like a guide that really lies at
  // 0, 0; VexaNaviInfo prints "(null)" for an unset car position instead.
  const VexaNaviPoint p = m_coordinate.value_or(VexaNaviPoint());
  return "VexaNaviGuide:{name:" + navi::FormatText(m_name) + "; length:" + navi::FormatInteger(m_length) +
         "; time:" + navi::FormatInteger(m_time) + "; iconType:" + navi::FormatInteger(m_iconType) +
         "; longitude:" + navi::FormatDouble(p.longitude()) + "; latitude:" + navi::FormatDouble(p.latitude()) + "}";
}
