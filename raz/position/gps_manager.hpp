#pragma once
// Grades every fix before it may be matched: a check code, a reliability in
// 0..1, a smoothed speed and the dynamic quality that the matcher adds to
// its off-route threshold. Also the track-shape tests the matcher and the
// heading query use. No lock of its own: callers hold the vehicle-position
// module's mutex.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/position/gps_info.hpp"

namespace raz {

class GPSManager {
 public:
  GPSManager() = default;

  // Grades and stores one fix; CheckGPS gives the code.
  void SetGPS(const GPSInfo& fix);
  int CheckGPS() const { return m_code; }
  float GetDQ() const { return m_dq; }
  float GetCurrDQ() const { return m_currDQ; }
  void StartGpsNavi() { m_dq = 200; }
  void Reset();

  // The accepted ring (fixes graded 1).
  int GetLastGpsByIndex(int n, GPSInfo& fix, tag_GPSAttr& attr) const {
    return m_accepted.GetLastGpsByIndex(n, fix, attr);
  }
  int GetAcceptedCount() const { return m_accepted.GetGpsCount(); }
  // The all-fixes ring (every stored fix, whatever its code).
  int GetLastAllGpsByIndex(int n, GPSInfo& fix, tag_GPSAttr& attr) const {
    return m_all.GetLastGpsByIndex(n, fix, attr);
  }
  int GetAllCount() const { return m_all.GetGpsCount(); }
  int GetLastGpsAttr(tag_GPSAttr& attr) const;
  void SetAttrForLastGps(const tag_GPSAttr& attr) { m_accepted.SetLastGpsAttr(attr); }
  static float LastReliabilityMap(int code);

  // The last fixes (up to 10) were all accepted with reliability >= 0.3.
  bool BaseCheckOK() const;
  // How straight and clean the last `n` accepted fixes from `start` are;
  // lower is better.
  float StrictCheck(int n, bool turning, CarMovingDir* dir, float* meanSpeed, int start) const;
  // A clean turn after a straight stretch.
  bool StrictCheckTurningOK(int n, int minCount, float limit1, float limit2, CarMovingDir* dir) const;
  // A smoothed position; true when enough fixes were stored.
  bool GetSmoothGps(GPSInfo& out);
  static tag_GeoPoint GetScalePos(const tag_GeoPoint& a, const tag_GeoPoint& b, double f);

 private:
  float calcSmoothSpd(float speed, int64_t time);
  float dynamicQuality(int code, float posErr, float angDev, float q, bool courseFilled, int64_t dt);
  void reject();

  int m_code = 0;
  float m_dq = 200;
  float m_currDQ = -1;
  int m_prevCode = 0;
  float m_qualityMemory = 0;
  GPSInfo m_lastSmooth;
  bool m_haveSmooth = false;
  bool m_lastAccepted = false;
  float m_s1 = -1, m_s2 = -1;
  int64_t m_t1 = 0, m_t2 = 0;
  GPSContainer m_accepted;
  GPSContainer m_all;
};

// Headings and line fits shared by the grading and the matcher.
namespace track {
// Heading of the orthogonal regression line through the points (oldest
// first), 0..360, oriented from the oldest to the newest point.
float LinefitDir(const tag_GeoPoint* points, int count);
// A point moved `metres` along `heading` (degrees) from `from`.
tag_GeoPoint Move(const tag_GeoPoint& from, double metres, double heading);
}  // namespace track

}  // namespace raz
