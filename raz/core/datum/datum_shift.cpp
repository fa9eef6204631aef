/*
 * Converts a WGS-84 position in integer units to the offset datum. The area test comes first, then
 * two polynomial-and-sine sums give metres east and north, a small height, time and jitter part is
 * added, and the metres become degrees at the given latitude. The only state that changes is the
 * generator value and the casm_ fields beside it, which are read and written under the object's
 * mutex. Mode 0 sets the generator from the time; mode 1 also runs without it, starting then from
 * state 0.
 */
#include "raz/core/datum/datum_shift.hpp"

#include <cmath>

namespace raz {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The conversion constants of the datum keep their published precision
// (pi as 3.1415926, degrees to radians as below); the output has to agree
// with the datum as others compute it, not with exact arithmetic.
constexpr double kPiShort = 3.1415926;
constexpr double kDegToRad = 0.0174532925199433;
constexpr double kSemiMajor = 6378245.0;
constexpr double kEccSquared = 0.00669342;
constexpr double kMeridianFactor = 6335552.7273521;  // kSemiMajor * (1 - kEccSquared)
constexpr double kSeriesFactor = 0.6667;             // not 2/3

// Jitter generator: state' = ((state * M + C) mod 2) / 2.
constexpr double kGenMultiplier = 271828183.0;
constexpr double kGenIncrement = 161803399.0;
constexpr double kFixedSeed = 0.3;
constexpr int kInitFlag = 3;

}  // namespace

datum_shift::datum_shift(double jitter_scale) : m_jitter_scale(jitter_scale) {}

bool datum_shift::InArea(double lon, double lat, double height) {
  return lat >= 0.8293 && lat <= 55.8271 && lon >= 72.004 && lon <= 137.8347 && height <= 5000;
}

// Reduces with sin(a + pi) = -sin(a), so the polynomial only sees 0..pi. For x = -4 the sign
// starts at -1 and a is 4; 4 - pi = 0.858 flips the sign to +1, and the result is about 0.757.
double datum_shift::yj_sin2(double x) {
  double sign = x < 0 ? -1.0 : 1.0;
  double a = std::fmod(std::fabs(x), 2 * kPi);
  if (a > kPi) {
    a -= kPi;
    sign = -sign;
  }
  const double a2 = a * a;
  // a - a^3/3! + a^5/5! - a^7/7! + a^9/9! - a^11/11!, in Horner form.
  const double s =
      a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72 * (1 - a2 / 110)))));
  return sign * s;
}

double datum_shift::Transform_yj5(double a, double b) {
  return 300 + a + 2 * b + 0.1 * a * a + 0.1 * a * b + 0.1 * std::sqrt(std::fabs(a)) +
         kSeriesFactor * (20 * yj_sin2(6 * kPi * a) + 20 * yj_sin2(2 * kPi * a)) +
         kSeriesFactor * (20 * yj_sin2(kPi * a) + 40 * yj_sin2(kPi * a / 3)) +
         kSeriesFactor * (150 * yj_sin2(kPi * a / 12) + 300 * yj_sin2(kPi * a / 30));
}

// The square root and the two fastest sines take a here as well, while the slower sines take b.
// Making them uniform would move every northward offset.
double datum_shift::Transform_yjy5(double a, double b) {
  return -100 + 2 * a + 3 * b + 0.2 * b * b + 0.1 * a * b + 0.2 * std::sqrt(std::fabs(a)) +
         kSeriesFactor * (20 * yj_sin2(6 * kPi * a) + 20 * yj_sin2(2 * kPi * a)) +
         kSeriesFactor * (20 * yj_sin2(kPi * b) + 40 * yj_sin2(kPi * b / 3)) +
         kSeriesFactor * (160 * yj_sin2(kPi * b / 12) + 320 * yj_sin2(kPi * b / 30));
}

// Divides by the radius of the parallel, the normal radius kSemiMajor / w times cos(lat). At
// latitude 0, 100 m gives about 0.000898 degree. The cosine nears zero towards the poles, but the
// area test keeps the shift below 55.83 degrees.
double datum_shift::Transform_jy5(double lat, double metres) {
  const double s = yj_sin2(lat * kDegToRad);
  const double w = std::sqrt(1 - kEccSquared * s * s);
  return metres * 180 / (kSemiMajor / w * std::cos(lat * kDegToRad) * kPiShort);
}

double datum_shift::Transform_jyj5(double lat, double metres) {
  const double s = yj_sin2(lat * kDegToRad);
  const double w = std::sqrt(1 - kEccSquared * s * s);
  return metres * 180 / (kMeridianFactor / (w * w * w) * kPiShort);
}

// The caller must hold m_mutex. From state 0, v is 161803399, the remainder modulo 2 is 1 and the
// new state is 0.5; the next step gives 0.25.
double datum_shift::next_locked() {
  double v = casm_rr * kGenMultiplier + kGenIncrement;
  v -= 2 * std::trunc(v / 2);
  casm_rr = v / 2;
  return casm_rr;
}

double datum_shift::random_yj() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return next_locked();
}

void datum_shift::IniCasm(int time, unsigned x, unsigned y) {
  std::lock_guard<std::mutex> lock(m_mutex);
  casm_t1 = time;
  casm_t2 = time;
  // The last six digits of the time become the fraction: 345600000 gives 0.6. Widening to double
  // before fabs keeps the most negative int from overflowing.
  casm_rr = time == 0 ? kFixedSeed : std::fmod(std::fabs(static_cast<double>(time)), 1e6) / 1e6;
  casm_x1 = x;
  casm_y1 = y;
  casm_x2 = x;
  casm_y2 = y;
  casm_f = kInitFlag;
}

void datum_shift::seed(double state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A negative or non-finite state would leave [0, 1) for good.
  casm_rr = std::isfinite(state) ? std::fabs(state) : 0.0;
}

double datum_shift::jitter_state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return casm_rr;
}

int datum_shift::wgtochina_lb(int mode, unsigned x, unsigned y, int height, int week, int time, unsigned* out_x,
                              unsigned* out_y) {
  const double lon = x / kUnitsPerDegree;
  const double lat = y / kUnitsPerDegree;
  // Tested before the mode, so mode 0 at a position outside the area leaves the generator as it
  // was.
  if (!InArea(lon, lat, height)) {
    *out_x = 0;
    *out_y = 0;
    return kOutOfArea;
  }
  if (mode == 0) {
    IniCasm(time, x, y);
    *out_x = x;
    *out_y = y;
    return kOk;
  }
  if (mode != 1) {
    *out_x = 0;
    *out_y = 0;
    return kBadMode;
  }

  double r1, r2;
  {
    // Both draws happen under one lock, so another thread cannot take a value between them. The
    // arithmetic below needs only locals and constants and runs unlocked.
    std::lock_guard<std::mutex> lock(m_mutex);
    casm_t2 = time;
    casm_x2 = x;
    casm_y2 = y;
    r1 = next_locked();
    r2 = next_locked();
  }
  const double a = lon - 105;
  const double b = lat - 35;
  const double t = yj_sin2(time * kDegToRad);
  const double h = height * 0.001;
  const double east = Transform_yj5(a, b) + h + m_jitter_scale * (t + r1);
  const double north = Transform_yjy5(a, b) + h + m_jitter_scale * (t + r2);
  *out_x = static_cast<unsigned>((lon + Transform_jy5(lat, east)) * kUnitsPerDegree);
  *out_y = static_cast<unsigned>((lat + Transform_jyj5(lat, north)) * kUnitsPerDegree);
  return kOk;
}

// Built on the first call, which C++ makes thread-safe. Every user of this copy advances the same
// generator.
raz_coor& raz_coor::shared() {
  static raz_coor copy;
  return copy;
}

traffic_coor& traffic_coor::shared() {
  static traffic_coor copy;
  return copy;
}

}  // namespace raz
