// One location fix from the host: the facade keeps its position, date and
// time (the traffic gating, route requests and recent fixes read them),
// writes the GPS log and hands the fix to guidance and vehicle position.
//
// The host's numbers are checked first: a fix with a coordinate, speed,
// course or accuracy that is not finite, or a position off the globe, is
// dropped whole (converting it to engine units would be undefined).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/engine_log.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/guidance/simple_gps_data.hpp"
#include "raz/position/ivp.hpp"
#include "raz/position/nmea_data.hpp"

namespace {

// Two-digit years are this century's; anything outside 1970-2099 is taken
// as 1970, the start of the clock.
int CorrectYear(int year) {
  if (year >= 0 && year <= 99) year += 2000;
  return year < 1970 || year > 2099 ? 1970 : year;
}

}  // namespace

tag_GeoPoint CTBT::LastFixPosition() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return tag_GeoPoint{m_gpsX, m_gpsY};
}

void CTBT::LastFixDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  year = m_lastFix.year;
  month = m_lastFix.month;
  day = m_lastFix.day;
  hour = m_lastFix.hour;
  minute = m_lastFix.minute;
  second = m_lastFix.second;
}

int CTBT::LastFixYear() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastFix.year;
}

void CTBT::SetGPSInfo(int coordinateType, double longitude, double latitude, double speedKmh, double course,
                      int year, int month, int day, int hour, int minute, int second, int extra, double accuracy,
                      int fixKind) {
  if (!IsReady()) return;
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 180 ||
      std::fabs(latitude) > 90 || !std::isfinite(speedKmh) || std::fabs(speedKmh) > 1e6 || !std::isfinite(course) ||
      !std::isfinite(accuracy)) {
    return;
  }
  // Engine units east from 0 to 360 degrees; the position module takes the
  // fix as the receiver reports it.
  const long x = static_cast<long>(EngineLongitude(longitude) * raz::kEngineUnitsPerDegree);
  const long y = static_cast<long>(latitude * raz::kEngineUnitsPerDegree);
  uint32_t shiftedX = static_cast<uint32_t>(x);
  uint32_t shiftedY = static_cast<uint32_t>(y);
  if (coordinateType == 1 && m_pVP != nullptr) m_pVP->OffCoord(shiftedX, shiftedY);

  // The GPS log: the unshifted position, scrambled.
  char xText[24], yText[24], xCode[24], yCode[24];
  std::snprintf(xText, sizeof xText, "%ld", x);
  std::snprintf(yText, sizeof yText, "%ld", y);
  raz::EngineLog::encode(xText, xCode);
  raz::EngineLog::encode(yText, yCode);
  char line[256];
  const int length =
      std::snprintf(line, sizeof line, "%s,%s,%lf,%lf,%lf,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", xCode, yCode, speedKmh,
                    course, accuracy, extra, coordinateType, year, month, day, hour, minute, second, fixKind);
  if (length > 0) m_log.AppendLogInfo(raz::kLogGPS, line, 0, raz::kLineEndNone);

  const int correctedYear = CorrectYear(year);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gpsX = shiftedX;
    m_gpsY = shiftedY;
    m_lastFix = GPSFixTime{correctedYear, month, day, hour, minute, second};
    m_lastSpeed = static_cast<int>(speedKmh);
  }

  const int secondOfDay = hour * 3600 + minute * 60 + second;
  if (m_pDG != nullptr) {
    m_pDG->SetGPSTime(static_cast<unsigned int>(secondOfDay), correctedYear, month, day);
    if (m_pStatus != nullptr && m_pStatus->GetIsStartNavi() != 0 && m_pStatus->GetSegmentRemainDist() <= 99) {
      tag_SimpleGpsData fix{static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                            static_cast<uint32_t>(static_cast<int>(speedKmh)), static_cast<uint32_t>(secondOfDay)};
      m_pDG->SetSimpleGps(&fix);
    }
  }
  if (m_pVP != nullptr) {
    raz::tag_NmeaData fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.speed = speedKmh;
    fix.course = course;
    fix.accuracy = accuracy;
    fix.kind = fixKind;
    fix.year = correctedYear;
    fix.month = month;
    fix.day = day;
    fix.hour = hour;
    fix.minute = minute;
    fix.second = second;
    fix.wgs84 = coordinateType == 1 ? 1 : 0;
    m_pVP->SetNmea(fix);
    const std::time_t now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFixWallTime = now;
  }
  if (x > 0 && latitude > 0 && m_pStatus != nullptr && m_pStatus->GetValidGPS() == 0) {
    m_pStatus->SetValidGPS(1);
  }
}
