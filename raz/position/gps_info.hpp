#pragma once
// The small value types of vehicle position: a stored fix, its grading, a
// ring of the last 100 fixes, a heading estimate and one distance
// conversion.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace raz {

struct GPSInfo {
  uint32_t longitude = 0;  // 1/3,600,000 degree
  uint32_t latitude = 0;
  float speed = 0;     // km/h
  float course = 0;    // degrees, negative when unknown
  float accuracy = 0;  // metres
  int32_t kind = 0;
  int64_t time = 0;  // seconds since the epoch, from the local date and time

  void Reset() { *this = GPSInfo{}; }
  // The time comes from the local date and time (daylight saving taken as
  // not in effect), in 64 bits so years past 2038 stay right; a date before
  // the epoch gives 0.
  void SetData(uint32_t lon, uint32_t lat, float spd, float crs, float acc, int year, int month, int day, int hour,
               int minute, int second, int fixKind);
  // A ready time; the kind is left as it was.
  void SetData(uint32_t lon, uint32_t lat, float spd, float crs, float acc, int64_t seconds);
  void GetTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
  int GetSecondsInDay() const;
};

// The fix's position as a map point.
inline tag_GeoPoint fixPos(const GPSInfo& f) { return tag_GeoPoint{f.longitude, f.latitude}; }

enum GPSCheck : int32_t {
  GPSCheck_None = 0,
  GPSCheck_OK = 1,
  GPSCheck_Rejected = 2,
  GPSCheck_Still = 3,
  GPSCheck_Position = 4,
  GPSCheck_Direction = 5,
  GPSCheck_NoCourse = 6,
  GPSCheck_Unused = 7,
  GPSCheck_NoSpeed = 8,
  GPSCheck_Turn = 9,
};

struct tag_GPSAttr {
  uint8_t matched = 0;  // 1 once the matcher matched this fix on the route
  float reliability = 0;
  float smoothSpeed = -1;  // km/h, -1 none
  int32_t code = 0;        // GPSCheck
  int64_t time = 0;        // fix time, moved forward while the car stands still
};

class GPSContainer {
 public:
  static constexpr uint32_t kSize = 100;

  void AddGps(const GPSInfo& fix, const tag_GPSAttr& attr);
  void AddGps(const GPSInfo& fix) { AddGps(fix, tag_GPSAttr{}); }
  // n = 0 is the newest fix. 0 when n names no stored fix.
  int GetLastGpsByIndex(int n, GPSInfo& fix, tag_GPSAttr& attr) const;
  int GetLastGpsByIndex(int n, GPSInfo& fix) const;
  int GetGpsCount() const { return static_cast<int>(m_count < kSize ? m_count : kSize); }
  // Overwrites the newest fix's attribute; nothing when the ring is empty.
  void SetLastGpsAttr(const tag_GPSAttr& attr);
  void Clean() { m_count = 0; }
  void Init() { m_count = 0; }

 private:
  uint32_t slot(int n) const { return (m_count - 1u - static_cast<uint32_t>(n)) % kSize; }

  GPSInfo m_fixes[kSize];
  tag_GPSAttr m_attrs[kSize];
  uint32_t m_count = 0;
};

struct CarMovingDir {
  float heading = -1;  // degrees, -1 none
  float confidence = 0;
  int64_t fixTime = 0;
  int64_t takenAt = 0;  // wall-clock seconds

  void reset() { *this = CarMovingDir{}; }
};

class CNaviUtil {
 public:
  // An approximate length in engine units of latitude for `metres`.
  static int CalcMapDistWithRealDist(int metres) { return static_cast<int>(metres * 32.34); }
  static uint32_t ReserveDWORD(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
  static unsigned int ReserveUnInt(unsigned int v) { return ReserveDWORD(v); }
  static uint16_t ReserveWORD(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
};

}  // namespace raz
