#pragma once
// A position in degrees, and a pair of positions bounding an area. Both copy
// as values and archive under their property names.
//
// Ownership: plain values, copied.

#include <optional>
#include <string>
#include <utility>

#include "navi/api/vexa_navi_property.hpp"
#include "platform/foundation/keyed_archive.hpp"

class VexaNaviPoint {
  VEXA_NAVI_PROPERTY(double, latitude, setLatitude, 0)
  VEXA_NAVI_PROPERTY(double, longitude, setLongitude, 0)

 public:
  VexaNaviPoint() = default;
  VexaNaviPoint(double latitude, double longitude) : m_latitude(latitude), m_longitude(longitude) {}
  static VexaNaviPoint locationWithLatitude(double latitude, double longitude) { return {latitude, longitude}; }

  // Keys "latitude" and "longitude", each a double kept bit for bit.
  void encodeWithCoder(platform::foundation::keyed_archiver& coder) const;
  static VexaNaviPoint initWithCoder(const platform::foundation::keyed_unarchiver& coder);

  // "VexaNaviPoint:{latitude, longitude}" with six decimals.
  std::string description() const;
};

class VexaNaviPointBounds {
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, northEast, setNorthEast, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, southWest, setSouthWest, std::nullopt)

 public:
  VexaNaviPointBounds() = default;
  // Keeps copies of the two points: changing the caller's points later does
  // not move the bounds.
  static VexaNaviPointBounds pointBoundsWithNorthEast(std::optional<VexaNaviPoint> northEast,
                                                      std::optional<VexaNaviPoint> southWest);

  // Keys "northEast" and "southWest", each an archived point.
  void encodeWithCoder(platform::foundation::keyed_archiver& coder) const;
  static VexaNaviPointBounds initWithCoder(const platform::foundation::keyed_unarchiver& coder);

  std::string description() const;
};

namespace navi {

// An optional point as the object placeholder of a description prints it.
std::string DescribePoint(const std::optional<VexaNaviPoint>& point);
// Archives a point as a nested object under `key` (nothing for no point).
void EncodePoint(platform::foundation::keyed_archiver& coder, const char* key,
                 const std::optional<VexaNaviPoint>& point);
std::optional<VexaNaviPoint> DecodePoint(const platform::foundation::keyed_unarchiver& coder, const char* key);

}  // namespace navi
