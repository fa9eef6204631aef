#pragma once
// The closed-form shift from WGS-84 to the national offset datum that the map
// data, the route service and the traffic services use.
//
// Coordinates of the core routine are unsigned 32-bit values in 1/3,686,400
// degree (1/1024 arc second). The shift is defined only inside a box around
// the country (latitude 0.8293..55.8271, longitude 72.004..137.8347, height at
// most 5000 m); outside it the offset datum is WGS-84 itself.
//
// Besides the smooth shift, each transform adds a small time term and two
// draws of a jitter generator, scaled by the copy's jitter scale: below 0.2 m
// in the vehicle-position copy (scale 1/10), below 2 m at scale 1. The
// generator is a plain seedable state, so tests can repeat a sequence.
//
// This file uses the standard library only, so either navigation engine can
// build it. Threads: any; the state is guarded by the object's own mutex.

#include <mutex>

namespace raz {

class datum_shift {
 public:
  // Units of the core routine per degree.
  static constexpr double kUnitsPerDegree = 3686400.0;
  // Result codes of wgtochina_lb.
  static constexpr int kOk = 0;
  static constexpr int kOutOfArea = 1;
  static constexpr int kBadMode = 2;

  explicit datum_shift(double jitter_scale);
  datum_shift(const datum_shift&) = delete;
  datum_shift& operator=(const datum_shift&) = delete;

  // mode 0 initialises the jitter state from `time` and returns the position
  // unchanged; mode 1 shifts it. `time` is milliseconds into the GPS week;
  // `week` is not used. Outside the valid area both outputs are 0 and the
  // result is kOutOfArea.
  int wgtochina_lb(int mode, unsigned x, unsigned y, int height, int week, int time, unsigned* out_x,
                   unsigned* out_y);

  // Whether a position in degrees (and a height in metres) lies where the
  // shift is defined.
  static bool InArea(double lon, double lat, double height);

  // The smooth offsets in metres east and north at a = lon - 105, b = lat - 35.
  static double Transform_yj5(double a, double b);
  static double Transform_yjy5(double a, double b);
  // Metres east, or north, to degrees at a latitude in degrees.
  static double Transform_jy5(double lat, double metres);
  static double Transform_jyj5(double lat, double metres);
  // The sine used by the shift: a Taylor polynomial to the eleventh power
  // after reduction to [0, pi]; within about 5e-4 of the exact sine.
  static double yj_sin2(double x);

  // One step of the jitter generator: a value in [0, 1).
  double random_yj();
  // Mode 0 of wgtochina_lb.
  void IniCasm(int time, unsigned x, unsigned y);

  // The seedable jitter source: the generator's state (any value >= 0).
  void seed(double state);
  double jitter_state() const;

 private:
  double next_locked();

  const double m_jitter_scale;
  mutable std::mutex m_mutex;
  double casm_rr = 0;
  int casm_t1 = 0;
  int casm_t2 = 0;
  unsigned casm_x1 = 0;
  unsigned casm_y1 = 0;
  unsigned casm_x2 = 0;
  unsigned casm_y2 = 0;
  int casm_f = 0;
};

// The vehicle position's copy (jitter scaled by 1/10).
class raz_coor : public datum_shift {
 public:
  raz_coor() : datum_shift(0.1) {}
  static raz_coor& shared();
};

// The traffic radio's copy (jitter unscaled).
class traffic_coor : public datum_shift {
 public:
  traffic_coor() : datum_shift(1.0) {}
  static traffic_coor& shared();
};

}  // namespace raz
