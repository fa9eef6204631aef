/*
 * Supplies the datum shift with its inputs, changing degrees to integer units and back and
 * deriving week and milliseconds from the local clock. The float form calls the double form, which
 * calls the unsigned form, and that one runs the core in mode 1. The core is held by reference, so
 * wrappers over the same shared copy draw from one jitter sequence.
 */
#include "raz/core/datum/off_set.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "raz/baselib/clock.hpp"

namespace raz {
namespace {

// A position inside the valid area, for initialisation (central Beijing).
constexpr double kInitLon = 116.3975;
constexpr double kInitLat = 39.9087;

bool is_degrees(double lon, double lat) {
  return std::isfinite(lon) && std::isfinite(lat) && lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
}

}  // namespace

COffSet::COffSet() : COffSet(raz_coor::shared()) {}

// Only the epoch day is set here. The generator keeps whatever state the core already has until
// Init is called.
COffSet::COffSet(datum_shift& core) : m_core(core) { InitTimeParams(); }

int COffSet::WG2China(unsigned x, unsigned y, unsigned* out_x, unsigned* out_y) {
  int week = 0, ms = 0;
  GetTimeParams(&week, &ms);
  unsigned sx = 0, sy = 0;
  if (m_core.wgtochina_lb(1, x, y, kFixedHeight, week, ms, &sx, &sy) != datum_shift::kOk) {
    // Outside the valid area the datum is WGS-84 itself.
    *out_x = x;
    *out_y = y;
    return 0;
  }
  *out_x = sx;
  *out_y = sy;
  return 1;
}

int COffSet::WG2China(double lon, double lat, double* out_lon, double* out_lat) {
  *out_lon = lon;
  *out_lat = lat;
  // Checked before the conversion to unsigned units, which is undefined for
  // negative, huge or non-finite values; negative ones lie outside the area.
  if (!is_degrees(lon, lat) || lon < 0 || lat < 0) return 0;
  // The largest accepted value, 180 degrees, is 663,552,000 units and fits the unsigned type. The
  // casts drop any fraction of a unit.
  unsigned sx = 0, sy = 0;
  if (WG2China(static_cast<unsigned>(lon * datum_shift::kUnitsPerDegree),
               static_cast<unsigned>(lat * datum_shift::kUnitsPerDegree), &sx, &sy) != 1)
    return 0;
  *out_lon = sx / datum_shift::kUnitsPerDegree;
  *out_lat = sy / datum_shift::kUnitsPerDegree;
  return 1;
}

int COffSet::WG2China(float lon, float lat, float* out_lon, float* out_lat) {
  double dl = 0, dt = 0;
  const int shifted = WG2China(static_cast<double>(lon), static_cast<double>(lat), &dl, &dt);
  *out_lon = static_cast<float>(dl);
  *out_lat = static_cast<float>(dt);
  std::printf("%lf,%lf-->%lf,%lf\n", static_cast<double>(lon), static_cast<double>(lat), dl, dt);
  return shifted;
}

// Whole years before this one are counted first, with their leap days, then the days of this year.
// For 1980-01-06, y is 1979: 722335 + 494 - 19 + 4 + 0 + 5 = 722819, which is kGpsEpochDay. The
// day of the month is not checked.
int COffSet::GetDays(int year, int month, int day) {
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) return -1;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kBefore[month - 1] + (leap && month > 2 ? 1 : 0) + day - 1;
}

void COffSet::GetTimeParams(int* week, int* milliseconds) {
  const std::time_t now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  // With n = 10 at 01:00:00 the week is 1 and the milliseconds are (3 * 86400 + 3600) * 1000 =
  // 262,800,000. A full week is 604,800,000, so the product fits an int.
  const int n = GetDays(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - m_epoch_day;
  *week = n / 7;
  *milliseconds = ((n % 7) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000;
}

// Restarts the jitter sequence for everyone using the same core. The position must lie inside the
// valid area, or the core returns before it sets the state; the returned x and y are dropped.
void COffSet::Init() {
  int week = 0, ms = 0;
  GetTimeParams(&week, &ms);
  unsigned x = 0, y = 0;
  m_core.wgtochina_lb(0, static_cast<unsigned>(kInitLon * datum_shift::kUnitsPerDegree),
                      static_cast<unsigned>(kInitLat * datum_shift::kUnitsPerDegree), kFixedHeight, week, ms, &x, &y);
}

void COffSet::InitWG2China() { Init(); }

void COffSet::InitTimeParams() { m_epoch_day = kGpsEpochDay; }

int COffSet::ReadOffset(const char*) { return 0; }

int COffSet::ReadOffsetBuf(const unsigned char*, int) { return 0; }

}  // namespace raz

OffSet::OffSet() : raz::COffSet(raz::traffic_coor::shared()) {}
