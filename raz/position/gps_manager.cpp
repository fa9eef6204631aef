/*
 * Grades each incoming fix and answers questions about the recent ones. SetGPS stores a fix that
 * passes its first tests in m_all and, when its code is OK, in m_accepted too, so comparing the
 * two rings shows whether the run of good fixes was broken. Each stored fix also feeds m_dq, a
 * running measure of doubt that sets how many fixes GetSmoothGps blends. BaseCheckOK, StrictCheck
 * and StrictCheckTurningOK only read the rings, while GetSmoothGps keeps its result and starts the
 * next one from it.
 */
#include "raz/position/gps_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"

namespace raz {

using RAZ_BaseLib::ToolKit;

namespace {

double dist(const GPSInfo& a, const GPSInfo& b) {
  return ToolKit::GetMapDistance(a.longitude, a.latitude, b.longitude, b.latitude);
}

tag_GeoPoint pos(const GPSInfo& f) { return tag_GeoPoint{f.longitude, f.latitude}; }

uint32_t clampUnits(double v) {
  // The negated test also catches NaN; converting a double outside the range of uint32_t is
  // undefined, hence both limits.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

float confidenceBySpeed(float speed, float high, float mid, float low) {
  return speed > 20 ? high : (speed > 10 ? mid : low);
}

int64_t wallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().WallNow().time_since_epoch())
      .count();
}

// The turning value: the list (courses, then bearings) with the linear trend
// of each half taken out, judged against the fit.
float turningValue(float* v, int m, float fit) {
  const int h1 = (m + 1) / 2, h2 = m / 2;
  float sum = 0;
  int pairs = 0;
  for (int i = 0; i + 1 < h1; ++i, ++pairs) sum += ToolKit::AngleDir(v[i + 1], v[i]);
  for (int i = 0; i + 1 < h2; ++i, ++pairs) sum += ToolKit::AngleDir(v[h1 + i + 1], v[h1 + i]);
  const float a = pairs > 0 ? sum / pairs : 0;
  // Values are paired from both ends of the half and shifted towards its middle by a per place.
  // With m = 5, courses 20, 10, 0 and a = 10, q1 is 1 and c1 is 0, so they become 10, 10, 10. An
  // even half has no middle value, hence the 0.5.
  const int q1 = (m + 1) / 4;
  const float c1 = (h1 % 2 == 1) ? 0.f : 0.5f;
  for (int i = 0; i < q1; ++i) {
    v[i] -= (q1 - i - c1) * a;
    v[h1 - 1 - i] += (q1 - i - c1) * a;
  }
  const int q2 = m / 4;
  const float c2 = (h2 % 2 == 1) ? 0.f : 0.5f;
  for (int i = 0; i < q2; ++i) {
    v[h1 + i] -= (q2 - i - c2) * a;
    v[h1 + h2 - 1 - i] += (q2 - i - c2) * a;
  }
  float worst = 0;
  for (int i = 0; i < m; ++i) worst = std::max(worst, ToolKit::AngleDiff(std::fmod(v[i] + 720.f, 360.f), fit));
  // 20 degrees off scores 1.5 here but 1 in StrictCheck's straight score, so the turning reading
  // wins only when it fits clearly better.
  return 1.5f * (worst / 20) * (worst / 20);
}

}  // namespace

namespace track {

tag_GeoPoint Move(const tag_GeoPoint& from, double metres, double heading) {
  // Heading runs clockwise from north, so the sine goes to longitude and the cosine to latitude.
  // Units per metre of longitude depend on the latitude, hence from.y; the 0.5 rounds to the
  // nearest unit.
  const double r = heading * std::numbers::pi / 180;
  const double dx = metres * std::sin(r) * ToolKit::SecondsPerMeter_Lon(from.y);
  const double dy = metres * std::cos(r) * ToolKit::SecondsPerMeter_Lat();
  return tag_GeoPoint{clampUnits(from.x + dx + 0.5), clampUnits(from.y + dy + 0.5)};
}

float LinefitDir(const tag_GeoPoint* p, int n) {
  if (n < 2) return 0;
  // Stretches longitude so that one unit means the same length on both axes; without it the fitted
  // angle would be skewed away from the equator.
  const double scale = ToolKit::SecondsPerMeter_Lat() / ToolKit::SecondsPerMeter_Lon(p[0].y);
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    const double x = (double(p[i].x) - double(p[0].x)) * scale;
    const double y = double(p[i].y) - double(p[0].y);
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  const double mx = sx / n, my = sy / n;
  const double c = sxy / n - mx * my;
  const double vx = sxx / n - mx * mx, vy = syy / n - my * my;
  const double ends = ToolKit::CalcAngle_Deg(p[0], p[n - 1]);
  double heading;
  // Without covariance r below would divide by zero; the heading is then an axis, picked by the
  // bearing between the end points.
  if (c == 0) {
    const bool eastWest = ToolKit::AngleDiff(static_cast<float>(ends), 90) <= 45 ||
                          ToolKit::AngleDiff(static_cast<float>(ends), 270) <= 45;
    heading = eastWest ? 90 : 0;
  } else {
    // The slope of the line with the least squared perpendicular distance, so steep lines fit as
    // well as flat ones. With vx = vy and c > 0, r is 0, the slope 1 and the heading 45.
    const double r = (vx - vy) / c;
    const double slope = c > 0 ? (std::sqrt(r * r + 4) - r) / 2 : (-r - std::sqrt(r * r + 4)) / 2;
    heading = 90 - std::atan(slope) * 180 / std::numbers::pi;
  }
  // A slope fits two opposite headings. The one nearer the bearing from first to last point is
  // taken, so callers must pass the oldest point first: 45 with ends at 225 becomes 225.
  if (ToolKit::AngleDiff(static_cast<float>(heading), static_cast<float>(ends)) > 90) heading += 180;
  heading = std::fmod(heading + 720, 360);
  return static_cast<float>(heading);
}

}  // namespace track

float GPSManager::LastReliabilityMap(int code) { return code >= 4 && code <= 9 ? 0.5f : 1.0f; }

void GPSManager::Reset() {
  m_accepted.Clean();
  m_all.Clean();
  // Speeds of -1 with m_t1 at 0 are what calcSmoothSpd takes as no history. m_code and m_currDQ
  // are left alone, so the reject before a reset in SetGPS stays visible.
  m_s1 = m_s2 = -1;
  m_t1 = m_t2 = 0;
  m_dq = 200;
  m_lastAccepted = false;
  m_haveSmooth = false;
}

int GPSManager::GetLastGpsAttr(tag_GPSAttr& attr) const {
  GPSInfo fix;
  return m_accepted.GetLastGpsByIndex(0, fix, attr);
}

void GPSManager::reject() {
  m_code = GPSCheck_Rejected;
  m_currDQ = -1;
}

float GPSManager::calcSmoothSpd(float speed, int64_t time) {
  if (m_s1 < 0 && m_s2 < 0 && m_t1 == 0) {
    m_s1 = m_s2 = speed;
    m_t1 = time - 1;
    m_t2 = time - 2;
  }
  // After a gap the two remembered speeds are interpolated to one and two seconds before now. With
  // 20 at second 10 and 50 at second 13, m_s1 becomes 40 at 12 and m_s2 becomes 30 at 11, so the
  // result is (80 + 200 + 30) / 7 = 44.3.
  if (time - m_t1 > 1) {
    m_s2 = m_s1;
    m_t2 = m_t1;
    m_s1 = speed - (speed - m_s1) / static_cast<float>(time - m_t1);
    m_t1 = time - 1;
  }
  if (m_t1 - m_t2 >= 2) {
    m_s2 = m_s1 - (m_s1 - m_s2) / static_cast<float>(m_t1 - m_t2);
    m_t2 = m_t1 - 1;
  }
  const float result = (2 * m_s1 + 4 * speed + m_s2) / 7;
  m_s2 = m_s1;
  m_t2 = m_t1;
  m_s1 = result;
  m_t1 = time;
  return result;
}

float GPSManager::dynamicQuality(int code, float posErr, float angDev, float q, bool courseFilled, int64_t dt) {
  // The result grows with doubt. For an accepted fix with q = 0.5, dt = 3 and no position error,
  // following one that was not Still, e = 20^1.5 = 89.4 and t = 60, which gives 149.4 * 0.7 =
  // 104.6.
  angDev = std::clamp(angDev, 0.f, 90.f);
  const double shape = posErr * std::pow(double(angDev), 1.8) / 65;
  double value = 3;
  switch (code) {
    case GPSCheck_OK: {
      double e = 0;
      if (m_prevCode != GPSCheck_Still) {
        // The base is held at 0: a course-filled first fix (q = 1) would
        // otherwise take a fractional power of a negative number.
        e = courseFilled ? std::pow(std::max(0.0, 40.0 * (0.75 - q)), 1.5) / 0.75 + 10
                         : std::pow(std::max(0.0, 40.0 * (1.0 - q)), 1.5);
      }
      const double t = dt == 2 ? 10 : std::min(650.0, std::max(0.0, 30.0 * double(dt) - 30));
      value = std::max(e, shape) + t;
      break;
    }
    case GPSCheck_Still:
    case GPSCheck_NoSpeed:
      // The first standing fix gives 60 * 0.7 = 42. Each further one halves the stored result
      // before the 0.7, so it falls to 14.7, then 5.1, and settles at 2.1.
      value = (m_prevCode == GPSCheck_Still || m_prevCode == GPSCheck_NoSpeed)
                  ? std::max(3.0, double(m_qualityMemory) * 0.5)
                  : 60;
      break;
    case GPSCheck_Position:
    case GPSCheck_Direction:
      value = std::max(shape, double(posErr) * 15);
      break;
    case GPSCheck_Turn:
      value = 650;
      break;
    default:
      value = 3;
  }
  const float result = static_cast<float>(value * 0.7);
  m_qualityMemory = result;
  m_prevCode = code;
  return result;
}

void GPSManager::SetGPS(const GPSInfo& in) {
  GPSInfo fix = in;
  GPSInfo last, prev;
  tag_GPSAttr lastAttr, prevAttr;
  m_accepted.GetLastGpsByIndex(0, last, lastAttr);
  m_all.GetLastGpsByIndex(0, prev, prevAttr);
  // 64-bit: times past 2038 and against an empty ring's zero stay exact.
  const int64_t dt = fix.time - prev.time;
  if (dt <= 0) {
    reject();
    // A clock set back by 31 s or more empties the rings; otherwise every fix would be refused
    // until time caught up with the stored one. The fix itself is still dropped.
    if (dt <= -31) Reset();
    return;
  }
  if (dt >= 601 && m_all.GetGpsCount() > 0) {
    Reset();
    // These copies were read before Reset, so they must be cleared too, or this fix would be
    // compared with forgotten ones. dt keeps its old value.
    last = prev = GPSInfo{};
    lastAttr = prevAttr = tag_GPSAttr{};
  }
  if (fix.longitude < 4 || fix.latitude < 4) {
    reject();
    return;
  }
  const float smooth = calcSmoothSpd(fix.speed, fix.time);
  bool courseFilled = false;
  if (fix.course < -0.001f) {
    if (m_all.GetGpsCount() == 0) {
      m_code = GPSCheck_NoCourse;
      m_currDQ = -1;
      return;
    }
    // An unknown course is borrowed from the previous stored fix; the grading below lowers q by a
    // quarter for it.
    fix.course = prev.course;
    courseFilled = true;
  }

  int code = GPSCheck_OK;
  float reliability = 0;
  float posErr = 0, angDev = 0, q = 0;
  bool grade = false;  // the final grading below decides the code
  float l = 0, h = 0;
  if (fix.speed < -0.00001f) {
    fix.speed = prev.speed;
    code = GPSCheck_NoSpeed;
  } else if (m_accepted.GetGpsCount() == 0) {
    code = GPSCheck_OK;
    reliability = 1;
    q = 1;
  } else if (dist(fix, last) < 1) {
    code = GPSCheck_Still;
  } else if (dt > 2) {
    q = 0.5f;
    grade = true;
  } else if (ToolKit::AngleDiff(fix.course, prev.course) > float(dt) * 85) {
    code = GPSCheck_Turn;
  } else {
    // The fix is held against two predictions and the better one counts, with a tenth of the
    // travel forgiven. At a steady 72 km/h for 1 s the travel is 20 m; a fix 14 m off gives 14 - 2
    // = 12, and the relative term 10 * 12 / 20 lowers posErr to 6.
    const double vNew = fix.speed / 3.6;
    const double vAvg = (prev.speed + fix.speed) * 0.5 / 3.6;
    const double dAvg = vAvg * double(dt), dNew = vNew * double(dt);
    const float mean = ToolKit::AngleAvg(fix.course, prev.course);
    const tag_GeoPoint p1 = track::Move(pos(prev), dAvg, mean);
    const tag_GeoPoint p2 = track::Move(pos(prev), dNew, fix.course);
    const double e1 = std::max(ToolKit::GetMapDistance(pos(fix), p1) - dAvg / 10, 0.0);
    const double e2 = std::max(ToolKit::GetMapDistance(pos(fix), p2) - dNew / 10, 0.0);
    double err = std::min(e1, e2);
    // The relative term only where travel was expected: a standing car
    // would divide zero by zero.
    double ratio = -1;
    if (dAvg > 0) ratio = e1 / dAvg;
    if (dNew > 0) ratio = ratio < 0 ? e2 / dNew : std::min(ratio, e2 / dNew);
    if (ratio >= 0) err = std::min(err, 10 * ratio);
    posErr = static_cast<float>(err);
    angDev = ToolKit::AngleDiff(static_cast<float>(ToolKit::CalcAngle_Deg(pos(prev), pos(fix))), mean);
    // The bearing of a hop of 2 m or less says little, so it is ignored, and the first 45 degrees
    // are free. With posErr = 6 and angDev = 75, s is 30, l is 0.6, h is 0.5 and q is 0.3.
    const float s = dist(prev, fix) > 2 ? std::max(angDev - 45, 0.f) : 0.f;
    if (posErr > 15) {
      code = GPSCheck_Position;
    } else if (s > 60) {
      code = GPSCheck_Direction;
    } else {
      l = std::max((15 - posErr) / 15, 0.f);
      h = 1 - s / 60;
      q = l * h;
      grade = true;
    }
  }
  if (grade) {
    if (courseFilled) q *= 0.75f;
    reliability = LastReliabilityMap(prevAttr.code) * q;
    if (reliability < 0.00001f) {
      // No reliability is left, so the smaller of the two factors names the cause.
      code = h > l ? GPSCheck_Position : GPSCheck_Direction;
    } else {
      code = GPSCheck_OK;
    }
  }
  reliability = std::clamp(reliability, 0.f, 1.f);

  const tag_GPSAttr attr{0, reliability, smooth, code, fix.time};
  m_all.AddGps(fix, attr);
  if (code == GPSCheck_OK) {
    m_accepted.AddGps(fix, attr);
    m_lastAccepted = true;
  } else if (code == GPSCheck_Still) {
    // m_lastAccepted outlasts a run of Still fixes, but a Position, Direction, NoSpeed or Turn fix
    // clears it, and the accepted time then stays put until another fix is accepted.
    if (m_lastAccepted) {
      tag_GPSAttr a;
      if (GetLastGpsAttr(a)) {
        a.time = fix.time;
        m_accepted.SetLastGpsAttr(a);
      }
    }
  } else {
    m_lastAccepted = false;
  }
  m_code = code;

  const bool consistency = code == GPSCheck_Position || code == GPSCheck_Direction || grade;
  const float qIn = (code == GPSCheck_OK) ? q : 0.f;
  m_currDQ = dynamicQuality(code, consistency ? posErr : 0, consistency ? angDev : 0, qIn, courseFilled, dt);
  const float s = m_dq + m_currDQ;
  // Doubt fades by 4 percent per stored fix, by at least 3, and stays within 0 to 2000: a sum of
  // 200 becomes 192 and a sum of 50 becomes 47.
  m_dq = std::min(std::max(s - std::max(0.04f * s, 3.f), 0.f), 2000.f);
}

bool GPSManager::BaseCheckOK() const {
  const int n = std::min(m_all.GetGpsCount(), 10);
  for (int i = 0; i < n; ++i) {
    GPSInfo a, s;
    tag_GPSAttr aa, sa;
    if (!m_accepted.GetLastGpsByIndex(i, a, aa) || !m_all.GetLastGpsByIndex(i, s, sa)) return false;
    // Equal times at each index mean that no recent fix was kept out of m_accepted, so a single
    // Still fix among them also fails the check. Empty rings pass.
    if (aa.reliability < 0.3f || a.time != s.time) return false;
  }
  return true;
}

float GPSManager::StrictCheck(int n, bool turning, CarMovingDir* dir, float* meanSpeed, int start) const {
  // Lower scores are better; a straight line needs at least three fixes, so fewer cost 30.
  if (n <= 2) {
    if (dir) dir->reset();
    return 30;
  }
  float score = 0;
  constexpr int kMax = 32;
  n = std::min(n, kMax);
  tag_GeoPoint pts[kMax];
  float courses[kMax];
  int count = 0;
  float speedSum = 0;
  int speedCount = 0;
  GPSInfo first;
  bool haveFirst = false;
  for (int idx = start; count < n; ++idx) {
    GPSInfo f;
    tag_GPSAttr a;
    // Running out of fixes, or looking back too far for n accepted ones, costs 10; what was
    // gathered is still judged.
    if (idx > 10 * n || !m_all.GetLastGpsByIndex(idx, f, a)) {
      score += 10;
      break;
    }
    if (!haveFirst) {
      first = f;
      haveFirst = true;
    }
    if (a.code == GPSCheck_OK) {
      pts[count] = pos(f);
      courses[count] = f.course;
      score += (1 - a.reliability) * 3;
      if (count != 0 && count != n - 1) {
        speedSum += f.speed;
        ++speedCount;
      }
      ++count;
    } else if (a.code == GPSCheck_Position || a.code == GPSCheck_NoSpeed || a.code == GPSCheck_Turn) {
      score += 8;
    } else if (a.code == GPSCheck_Direction) {
      score += 4;
    }
  }
  if (meanSpeed) *meanSpeed = speedCount > 0 ? speedSum / speedCount : 0;
  if (count < 3) {
    if (dir) dir->reset();
    return score + 30;
  }
  // Oldest first for the fit.
  tag_GeoPoint oldest[kMax];
  for (int i = 0; i < count; ++i) oldest[i] = pts[count - 1 - i];
  const float fit = track::LinefitDir(oldest, count);
  float list[2 * kMax];
  int m = 0;
  for (int i = 0; i < count; ++i) list[m++] = courses[i];
  for (int k = 0; k + 1 < count; ++k) {
    // pts[k] is newer than pts[k + 1].
    const double d = ToolKit::GetMapDistance(pts[k + 1], pts[k]);
    const float b = static_cast<float>(ToolKit::CalcAngle_Deg(pts[k + 1], pts[k]));
    // Clamped: neighbours closer than 0.71 m would take asin of more than 1.
    const double arg = d > 0 ? std::min(1.0, 0.7071068 / d) : 1.0;
    // The closer two fixes are, the less their bearing means, so the allowance towards the fit
    // grows: 4.1 degrees at 10 m, 30 at 1.41 m.
    list[m++] = ToolKit::AngleRegress(b, fit, static_cast<float>(std::asin(arg) * 180 / std::numbers::pi));
  }
  float worst = 0;
  for (int i = 0; i < m; ++i) worst = std::max(worst, ToolKit::AngleDiff(list[i], fit));
  const float d = (worst / 20) * (worst / 20);
  // turningValue changes the list in place, so d must be computed first. Without turning, 100 lets
  // d win, since even 180 degrees off gives only 81.
  const float tv = turning ? turningValue(list, m, fit) : 100.f;
  score += std::min(d, tv);
  if (dir) {
    if (start != 0) {
      dir->reset();
    } else {
      dir->fixTime = first.time;
      dir->takenAt = wallSeconds();
      // When the straight reading wins, the fit supports the course and both are averaged. In a
      // turn the fit lags behind, so the newest course stands alone with less confidence.
      if (d < tv) {
        dir->heading = ToolKit::AngleAvg(first.course, fit);
        dir->confidence = confidenceBySpeed(first.speed, 0.99f, 0.9f, 0.8f);
      } else {
        dir->heading = first.course;
        dir->confidence = confidenceBySpeed(first.speed, 0.9f, 0.8f, 0.7f);
      }
    }
  }
  return score;
}

// Looks back for a stretch that StrictCheck scores below limit1, then demands that the fixes since
// then are reliable, hold their direction and are at least 1 km/h faster than the stretch. Still
// fixes are passed over, and every failure resets dir.
bool GPSManager::StrictCheckTurningOK(int n, int minCount, float limit1, float limit2, CarMovingDir* dir) const {
  auto fail = [&] {
    if (dir) dir->reset();
    return false;
  };
  if (m_all.GetGpsCount() < 3) return fail();
  int counted = 0;
  int stretch = -1;  // ring index where the straight stretch begins
  float earlierMean = 0;
  GPSInfo newest, oldestCounted;
  for (int idx = 1; idx < m_all.GetGpsCount(); ++idx) {
    GPSInfo f;
    tag_GPSAttr a;
    m_all.GetLastGpsByIndex(idx, f, a);
    if (a.code == GPSCheck_Still) continue;
    if (a.code != GPSCheck_OK || a.reliability < 0.7f) return fail();
    if (counted == 0) newest = f;
    oldestCounted = f;
    ++counted;
    float mean = 0;
    if (StrictCheck(n, true, nullptr, &mean, idx) < limit1) {
      stretch = idx;
      earlierMean = mean;
      break;
    }
    if (counted >= minCount) return fail();
  }
  if (stretch < 0) return fail();
  if (counted > 2) {
    if (ToolKit::AngleDiff(newest.course, oldestCounted.course) > 20) return fail();
    float mean = 0;
    CarMovingDir d;
    if (StrictCheck(counted, false, &d, &mean, 0) >= limit2) return fail();
    if (mean < earlierMean + 1) return fail();
    if (dir) *dir = d;
    return true;
  }
  // With at most two fixes counted, StrictCheck would have too few to fit, so neighbouring courses
  // are compared from the stretch up to the newest fix, and the smoothed speed replaces the mean.
  GPSInfo prevFix;
  bool havePrev = false;
  for (int idx = stretch; idx >= 0; --idx) {
    GPSInfo f;
    tag_GPSAttr a;
    m_all.GetLastGpsByIndex(idx, f, a);
    if (a.code == GPSCheck_Still) continue;
    if (a.reliability < 0.7f) return fail();
    if (havePrev && ToolKit::AngleDiff(f.course, prevFix.course) > 20) return fail();
    prevFix = f;
    havePrev = true;
  }
  GPSInfo top;
  tag_GPSAttr topAttr;
  if (!m_accepted.GetLastGpsByIndex(0, top, topAttr) || topAttr.smoothSpeed < earlierMean + 1) return fail();
  if (dir) {
    dir->heading = top.course;
    dir->confidence = confidenceBySpeed(top.speed, 0.9f, 0.8f, 0.7f);
    dir->fixTime = top.time;
    dir->takenAt = wallSeconds();
  }
  return true;
}

tag_GeoPoint GPSManager::GetScalePos(const tag_GeoPoint& a, const tag_GeoPoint& b, double f) {
  return tag_GeoPoint{clampUnits(a.x + (double(b.x) - a.x) * f + 0.5), clampUnits(a.y + (double(b.y) - a.y) * f + 0.5)};
}

bool GPSManager::GetSmoothGps(GPSInfo& out) {
  const int stored = m_all.GetGpsCount();
  if (stored == 0) return false;
  GPSInfo newest;
  m_all.GetLastGpsByIndex(0, newest);
  GPSInfo result = m_haveSmooth ? m_lastSmooth : newest;
  // More doubt means more fixes with smaller weights. m_dq = 0 gives b = 0, three fixes and
  // weights 0.7, 0.467 and 0.233; m_dq = 2000 gives b = 7, up to ten fixes and a first weight of
  // 0.3.
  const int b = std::clamp(static_cast<int>(m_dq / 285.7143f + 0.5f), 0, 7);
  const int N = std::min(b + 3, stored);
  float w = (7 - b) / 17.5f + 0.3f;
  const float step = w / static_cast<float>(N);
  int64_t expected = newest.time + 1;
  GPSInfo used = newest;
  bool haveUsed = false;
  int idx = 0;
  for (int k = 0; k < N && idx < stored; ++k) {
    --expected;
    GPSInfo s;
    m_all.GetLastGpsByIndex(idx, s);
    GPSInfo take = s;
    const int64_t gap = expected - s.time;
    // Missing seconds are filled between the last used fix and the older stored one, while idx
    // stays so that the stored one is met again. With fixes at 100 and 96, positions a third and
    // then half of the remaining way are used before the stored fix itself.
    if (haveUsed && gap >= 2) {
      const double g = double(gap);
      const tag_GeoPoint p = GetScalePos(pos(used), pos(s), 1.0 / g);
      take.longitude = p.x;
      take.latitude = p.y;
      take.course = ToolKit::AngleRegress(s.course, used.course,
                                          ToolKit::AngleDiff(s.course, used.course) * float(1.0 - 1.0 / g));
      take.speed = used.speed + (used.speed - s.speed) / float(g);
    } else {
      ++idx;
    }
    const tag_GeoPoint p = GetScalePos(pos(result), pos(take), w);
    result.longitude = p.x;
    result.latitude = p.y;
    result.speed += (take.speed - result.speed) * w;
    result.course = ToolKit::AngleRegress(take.course, result.course, ToolKit::AngleDiff(take.course, result.course) * w);
    used = take;
    haveUsed = true;
    w -= step;
  }
  result.time = newest.time;
  // When the last result is at most 2 s old, the position is drawn three quarters of the way to
  // where its speed and course lead, which damps jumps.
  if (m_haveSmooth && result.time - m_lastSmooth.time <= 2 && result.time >= m_lastSmooth.time) {
    const tag_GeoPoint predicted = track::Move(pos(m_lastSmooth), m_lastSmooth.speed / 3.6 * double(result.time - m_lastSmooth.time),
                                               m_lastSmooth.course);
    const tag_GeoPoint p = GetScalePos(pos(result), predicted, 0.75);
    result.longitude = p.x;
    result.latitude = p.y;
  }
  // Each call feeds its result into the next, so asking twice for the same fix can give different
  // answers.
  m_lastSmooth = result;
  m_haveSmooth = true;
  out = result;
  // False with out filled means fewer fixes were stored than the current doubt asks for; on an
  // empty ring out is left untouched.
  return stored >= b + 3;
}

}  // namespace raz
