#pragma once
// The walking engine's shift of WGS-84 positions into the offset datum of
// the map data and the route service. The closed form is the one the car
// engine uses (raz::datum_shift); the walking engine keeps its own
// generator state, unscaled, shared by every call in the process.
//
// Threads: any; the generator state is guarded inside the shift.

namespace vudo_coor {

// 1/3,686,400 degree in and out, through the shared shift. With shift flag
// 1 the shifted position and 0; with flag 0 the generator is seeded again
// from `time` and the position comes back unchanged with 0; outside the
// shift's area (or with another flag) both outputs 0 and a non-zero result.
// `week` is not used; `time` is milliseconds into the GPS week.
int wgtochina_lb(int shift, unsigned x, unsigned y, int height, int week, int time, unsigned* out_x,
                 unsigned* out_y);

class COffSet {
 public:
  // Day number of 1980-01-06, the start of GPS time, as GetDays counts.
  static constexpr int kGpsEpochDay = 722819;
  static constexpr int kHeight = 50;

  // Degrees in and out. 1 when shifted. A position outside the shift's area
  // comes back unshifted with 0 (the offset datum is WGS-84 there); so does
  // a value that is not a finite longitude/latitude.
  int WG2China(double lon, double lat, double* out_lon, double* out_lat);
  // 1/3,686,400 degree in and out, the same rule.
  int WG2China(unsigned x, unsigned y, unsigned* out_x, unsigned* out_y);

  // GPS week and milliseconds into it from the local time now.
  void GetTimeParams(int* week, int* milliseconds);
  static void TimeParamsOf(int year, int month, int day, int hour, int minute, int second, int* week,
                           int* milliseconds);
  // Days from 0001-01-01 (day 0), proleptic Gregorian; -1 for a month
  // outside 1..12.
  static int GetDays(int year, int month, int day);
};

}  // namespace vudo_coor
