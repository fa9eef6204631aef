/*
 * Archives and prints a position and a pair of positions, and supplies the helpers that other
 * values use for their optional points. A point writes two doubles; whatever holds a point stores
 * it as a nested object under its own key. An unset point has no key, so it stays distinct from a
 * point at 0, 0.
 */
#include "navi/api/vexa_navi_point.hpp"

#include "navi/api/vexa_navi_text.hpp"

using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;

void VexaNaviPoint::encodeWithCoder(keyed_archiver& coder) const {
  coder.encode_double("latitude", m_latitude);
  coder.encode_double("longitude", m_longitude);
}

VexaNaviPoint VexaNaviPoint::initWithCoder(const keyed_unarchiver& coder) {
  VexaNaviPoint p;
  p.setLatitude(coder.decode_double("latitude"));
  p.setLongitude(coder.decode_double("longitude"));
  return p;
}

// Latitude comes first: 1.5 and 2 print as "VexaNaviPoint:{1.500000, 2.000000}".
std::string VexaNaviPoint::description() const {
  return "VexaNaviPoint:{" + navi::FormatDouble(m_latitude) + ", " + navi::FormatDouble(m_longitude) + "}";
}

VexaNaviPointBounds VexaNaviPointBounds::pointBoundsWithNorthEast(std::optional<VexaNaviPoint> northEast,
                                                                  std::optional<VexaNaviPoint> southWest) {
  VexaNaviPointBounds b;
  b.setNorthEast(std::move(northEast));
  b.setSouthWest(std::move(southWest));
  return b;
}

void VexaNaviPointBounds::encodeWithCoder(keyed_archiver& coder) const {
  navi::EncodePoint(coder, "northEast", m_northEast);
  navi::EncodePoint(coder, "southWest", m_southWest);
}

VexaNaviPointBounds VexaNaviPointBounds::initWithCoder(const keyed_unarchiver& coder) {
  VexaNaviPointBounds b;
  b.setNorthEast(navi::DecodePoint(coder, "northEast"));
  b.setSouthWest(navi::DecodePoint(coder, "southWest"));
  return b;
}

std::string VexaNaviPointBounds::description() const {
  return "VexaNaviPointBounds:{northEast:" + navi::DescribePoint(m_northEast) +
         "; southWest:" + navi::DescribePoint(m_southWest) + "}";
}

namespace navi {

std::string DescribePoint(const std::optional<VexaNaviPoint>& point) {
  return point ? point->description() : std::string("(null)");
}

void EncodePoint(keyed_archiver& coder, const char* key, const std::optional<VexaNaviPoint>& point) {
  if (!point) return;
  // Each point gets its own archiver because all points use the same two keys; written straight
  // into the outer one, northEast and southWest would clash.
  keyed_archiver nested;
  point->encodeWithCoder(nested);
  coder.encode_object(key, nested);
}

std::optional<VexaNaviPoint> DecodePoint(const keyed_unarchiver& coder, const char* key) {
  const std::optional<keyed_unarchiver> nested = coder.decode_object(key);
  // Only a missing object gives nothing; a nested object without a latitude still gives a point,
  // with latitude 0.
  if (!nested) return std::nullopt;
  return VexaNaviPoint::initWithCoder(*nested);
}

}  // namespace navi
