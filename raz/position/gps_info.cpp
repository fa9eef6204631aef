/*
 * Fills and reads a single fix and keeps the ring of recent ones. Fix and attribute share a slot
 * number in two parallel arrays, so they must be written together. A read by age copies out of the
 * ring, which leaves the caller's values untouched when it returns 0.
 */
#include "raz/position/gps_info.hpp"

#include "raz/baselib/tool_kit.hpp"

namespace raz {

using RAZ_BaseLib::ToolKit;

void GPSInfo::SetData(uint32_t lon, uint32_t lat, float spd, float crs, float acc, int year, int month, int day,
                      int hour, int minute, int second, int fixKind) {
  const int64_t t = ToolKit::EncodeTime(year, month, day, hour, minute, second);
  SetData(lon, lat, spd, crs, acc, t < 0 ? 0 : t);
  kind = fixKind;
}

void GPSInfo::SetData(uint32_t lon, uint32_t lat, float spd, float crs, float acc, int64_t seconds) {
  longitude = lon;
  latitude = lat;
  speed = spd;
  course = crs;
  accuracy = acc;
  time = seconds;
}

void GPSInfo::GetTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const {
  ToolKit::DecodeTime(time, year, month, day, hour, minute, second);
}

int GPSInfo::GetSecondsInDay() const {
  int y, mo, d, h, mi, s;
  GetTime(y, mo, d, h, mi, s);
  return h * 3600 + mi * 60 + s;
}

void GPSContainer::AddGps(const GPSInfo& fix, const tag_GPSAttr& attr) {
  // m_count counts all additions and is not wrapped at kSize: at 203 the new fix goes to slot 3,
  // over the oldest one, and slot(0) then finds it as the newest.
  const uint32_t s = m_count % kSize;
  m_fixes[s] = fix;
  m_attrs[s] = attr;
  ++m_count;
}

int GPSContainer::GetLastGpsByIndex(int n, GPSInfo& fix, tag_GPSAttr& attr) const {
  if (n < 0 || n >= GetGpsCount()) return 0;
  fix = m_fixes[slot(n)];
  attr = m_attrs[slot(n)];
  return 1;
}

int GPSContainer::GetLastGpsByIndex(int n, GPSInfo& fix) const {
  tag_GPSAttr attr;
  return GetLastGpsByIndex(n, fix, attr);
}

void GPSContainer::SetLastGpsAttr(const tag_GPSAttr& attr) {
  if (m_count > 0) m_attrs[slot(0)] = attr;
}

}  // namespace raz
