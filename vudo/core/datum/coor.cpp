/*
 * Shifts positions through one generator shared by the whole process, with the GPS week and
 * milliseconds taken from the present local time. The degree overload checks its input, converts
 * it to integer units and goes through the integer overload, which reads the time and calls the
 * shared shift. Where no shift is made, both hand the input back.
 */
#include "vudo/core/datum/coor.hpp"

#include <cmath>

#include "raz/core/datum/datum_shift.hpp"
#include "vudo/baselib/tool_kit.hpp"

namespace vudo_coor {
namespace {

raz::datum_shift& WalkingShift() {
  static raz::datum_shift shift(1.0);
  return shift;
}

constexpr double kUnits = raz::datum_shift::kUnitsPerDegree;

}  // namespace

int wgtochina_lb(int shift, unsigned x, unsigned y, int height, int week, int time, unsigned* out_x,
                 unsigned* out_y) {
  return WalkingShift().wgtochina_lb(shift, x, y, height, week, time, out_x, out_y);
}

int COffSet::WG2China(unsigned x, unsigned y, unsigned* out_x, unsigned* out_y) {
  int week = 0, ms = 0;
  GetTimeParams(&week, &ms);
  unsigned sx = 0, sy = 0;
  // A failed shift zeroes its outputs, so it writes into locals and the caller gets the input
  // position instead.
  if (wgtochina_lb(1, x, y, kHeight, week, ms, &sx, &sy) != 0) {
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
  // Tested before the casts, since converting a negative or NaN double to unsigned is undefined.
  // The outputs already hold the unrounded input for both failing returns.
  if (!std::isfinite(lon) || !std::isfinite(lat) || lon < 0 || lon > 180 || lat < 0 || lat > 90) return 0;
  unsigned x = 0, y = 0;
  if (WG2China(static_cast<unsigned>(lon * kUnits), static_cast<unsigned>(lat * kUnits), &x, &y) == 0) return 0;
  *out_lon = x / kUnits;
  *out_lat = y / kUnits;
  return 1;
}

int COffSet::GetDays(int year, int month, int day) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) return -1;
  const int y = year - 1;
  // y full years lie before this one. For 1980-01-06: 1979 * 365 + 494 - 19 + 4 + 0 + 5 = 722819,
  // the value of kGpsEpochDay.
  int days = y * 365 + y / 4 - y / 100 + y / 400 + kBefore[month - 1] + day - 1;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (leap && month > 2) ++days;
  return days;
}

void COffSet::TimeParamsOf(int year, int month, int day, int hour, int minute, int second, int* week,
                           int* milliseconds) {
  // 1980-01-14 01:00:00 is 8 days after the epoch: week 1 and (86400 + 3600) * 1000 = 90,000,000
  // ms.
  const int n = GetDays(year, month, day) - kGpsEpochDay;
  *week = n / 7;
  *milliseconds = ((n % 7) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

void COffSet::GetTimeParams(int* week, int* milliseconds) {
  tag_LocTime now{};
  VUDO_BaseLib::ToolKit::OS_GetCurrentTime(now);
  TimeParamsOf(now.year, now.month, now.day, now.hour, now.minute, now.second, week, milliseconds);
}

}  // namespace vudo_coor
