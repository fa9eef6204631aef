/*
 * Collects the car's fixes and sends them to the traffic radio as compact position packages.
 * ProbeProc drives each step under m_mutex: it first sends a batch that has become too old, then
 * logs the fix, judges whether the car is driving, and sends the batch if it is full or otherwise
 * due. UploadProbe chooses the result code, thins the batch, cuts it into pieces and packs each
 * one into a shared buffer. A ring of past samples serves the driving tests and GetRecentGPS, and
 * a separate list of spaced points serves turn detection.
 */
#include "raz/traffic/probe_manager.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/traffic/itraffic_radio.hpp"

namespace ProbeMan {

namespace {

using RAZ_BaseLib::ToolKit;

double Dist(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) { return ToolKit::GetMapDistance(x1, y1, x2, y2); }
double Dist(const CPosSample& a, const CPosSample& b) { return Dist(a.x, a.y, b.x, b.y); }

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 must not reach the table.
  if (m < 1 || m > 12) return 31;
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
// `b` is the calendar day after `a`.
bool IsNextDay(int ay, int am, int ad, int by, int bm, int bd) {
  if (ad < DaysIn(ay, am)) return by == ay && bm == am && bd == ad + 1;
  if (am < 12) return by == ay && bm == am + 1 && bd == 1;
  return by == ay + 1 && bm == 1 && bd == 1;
}
// Steps one calendar day back, so 1 January becomes 31 December of the year before.
void DayBefore(int& y, int& m, int& d) {
  if (d > 1) {
    --d;
    return;
  }
  if (m > 1) {
    --m;
  } else {
    m = 12;
    --y;
  }
  d = DaysIn(y, m);
}

// Negative values keep their two's complement bytes, which the position offsets need: -2 is stored
// as FE FF.
int StoreLE16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  return 2;
}
int StoreLE32(unsigned char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
  return 4;
}
// 1/256 arc-second from engine units (1/3,600,000 degree).
uint32_t ToUnits(double deg) {
  if (!std::isfinite(deg)) return 0;
  // The clamp keeps the product inside 32 bits: 1000 degrees gives 3,600,000,000, below
  // 4,294,967,295. Negative degrees become 0.
  return static_cast<uint32_t>(std::clamp(deg, 0.0, 1000.0) * 3600000.0);
}
// Seconds from `then` to `now` (both seconds of the day), across midnight.
int DayAge(int now, int then) {
  int age = now - then;
  // From 86,390 to 10 the difference is -86,380, which becomes 20. A small negative age stays
  // negative and shows that the clock went back.
  if (age < -43200) age += 86400;
  return age;
}
// The product needs 64 bits. One degree is 3,600,000 units and becomes 921,600.
int32_t Arc256(uint32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * 256 / 1000); }

}  // namespace

CProbeManager::CProbeManager(ITrafficRadio* radio) : m_radio(radio) {}

int CProbeManager::LoggedCount() const { return m_logIndex < kRing ? m_logIndex : kRing; }

// k = 0 is the latest sample and k must stay below LoggedCount(). The double modulo keeps the slot
// valid when the difference is negative.
CPosSample& CProbeManager::Newest(int k) { return m_ring[((m_logIndex - 1 - k) % kRing + kRing) % kRing]; }

const CPosSample& CProbeManager::TurnItem(int k) const {
  return m_turns[((m_turnCount - 1 - k) % kTurns + kTurns) % kTurns];
}

void CProbeManager::SetUUID(const char* text) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  if (text == nullptr) text = "";
  // strncpy fills the rest with zeros, so a shorter id leaves nothing of a longer one behind.
  std::strncpy(m_uuid, text, sizeof(m_uuid) - 1);
}

// State 0 starts the first-request phase, which lasts until SendPackage has counted five packages
// with result 2.
int CProbeManager::SetFirstRequestState(int state) {
  const int flag = state == 0 ? 1 : 0;
  m_firstRequest = flag;
  m_sendCounter = 0;
  m_anySent = 0;
  return flag;
}

// These two are called by the traffic radio with its own lock held, so they
// read the shared copies of the time and newest position instead of locking.
void CProbeManager::NotifySoundPlayed() {
  m_soundTime = m_currentShared.load();
  // x is in the upper and y in the lower 32 bits, so a single load gives two halves that belong
  // together.
  m_soundPos = m_newestPos.load();
}

void CProbeManager::NotifyTrafficRequest() { m_trafficRequestTime = m_currentShared.load(); }
void CProbeManager::NotifyTrafficReceived() { m_trafficReceived = 1; }

void CProbeManager::SetIsExtract(int on) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_isExtract = on;
}

// The value is the number of samples that fill a batch, not a rate. Zero is ignored and kBatch is
// the upper limit.
void CProbeManager::SetSampleFrequency(uint16_t frequency) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  int f = frequency;
  if (f == 0) return;
  f = std::min(f, kBatch);
  if (f == m_frequency) return;
  if (m_batchCount >= f) {
    // Keeps the newest f - 1 samples so that the next one fills the batch: with 30 collected and a
    // new size of 20, the last 19 stay.
    const int keep = f - 1;
    std::memmove(m_batch, m_batch + (m_batchCount - keep), sizeof(CPosSample) * static_cast<size_t>(keep));
    m_batchCount = keep;
  }
  m_frequency = f;
  m_selCapacity = std::max(1, f / 2);
}

// Takes one fix. Returns 1 only when the batch was sent because of its growth; an upload caused by
// time or a break does not show in the result.
int CProbeManager::ProbeProc(const tag_ProbeInformation& fix) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_navi = fix.naviRunning != 0;
  if (!m_navi) m_naviDrive = false;
  m_current = fix.hour * 3600 + fix.minute * 60 + fix.second;
  m_currentShared = m_current;
  const bool haveSample = LoggedCount() > 0;
  const uint32_t fx = ToUnits(fix.longitude);
  const uint32_t fy = ToUnits(fix.latitude);
  const double metres = haveSample ? Dist(Newest(0).x, Newest(0).y, fx, fy) : 0.0;

  bool brk = false;
  // Compared before the stored date is overwritten below.
  const bool sameDay = fix.year == m_year && fix.month == m_month && fix.day == m_day;
  const bool nextDay = IsNextDay(m_year, m_month, m_day, fix.year, fix.month, fix.day);
  m_year = fix.year;
  m_month = fix.month;
  m_day = fix.day;
  if (haveSample) {
    const int d = m_current - Newest(0).time;
    if (sameDay) {
      // A repeated time, or one up to 30 s back, is ignored. More than 30 s back or 120 s forward
      // counts as a break.
      if (d >= -30 && d <= 0) return 0;
      brk = d < -30 || d > 120;
    } else {
      // From 86,390 to 20 on the next day d is -86,370, and adding 86,400 gives 30 s, so the track
      // goes on.
      brk = !(d + 86400 <= 120 && d + 86400 > 0 && nextDay);
    }
  }
  // Comes before logging, so that the new fix does not join a batch it does not belong to.
  if (IsUploadByTime(brk, metres)) UploadProbe();
  if (brk) {
    // Starts the history again. The batch is already empty here, because IsUploadByTime either
    // dropped it or had it sent. Time -1 means none.
    m_logIndex = 0;
    m_turnCount = 0;
    m_turnsSincePark = 0;
    m_parkIndex = -1;
    m_driveTime = -1;
    m_turnTime = -1;
  }
  if (GpsLogged(fix, brk ? 0.0 : metres)) {
    DriveStateJudge();
    if (!brk && IsUploadByGrow()) {
      UploadProbe();
      return 1;
    }
  }
  return 0;
}

bool CProbeManager::GpsLogged(const tag_ProbeInformation& fix, double metres) {
  if (LoggedCount() > 0 && Newest(0).time == m_current) return false;
  // The negated tests refuse values that are not numbers as well as negative ones.
  if (!(fix.speed >= 0) || !(fix.course >= 0)) return false;
  CPosSample& s = m_ring[m_logIndex % kRing];
  s = CPosSample{};
  s.x = ToUnits(fix.longitude);
  s.y = ToUnits(fix.latitude);
  s.matchedX = fix.matchedX;
  s.matchedY = fix.matchedY;
  s.course = static_cast<int32_t>(std::min(fix.course, 1e6));
  // The package stores speed in seven bits beside the on-route bit, hence the limit of 127.
  s.speed = static_cast<uint8_t>(std::min(fix.speed, 127.0));
  s.lastPiece = fix.lastPiece;
  s.mainAction = fix.mainAction;
  s.naviRunning = fix.naviRunning;
  s.strategyFour = fix.strategyFour;
  s.time = m_current;
  s.metres = static_cast<int32_t>(std::min(metres, 1e9));
  s.heading = -1;
  // The fix's on-route mark counts only when the matched position lies within 50 m of the measured
  // one.
  s.onRoute = (fix.onRoute != 0 && Dist(s.x, s.y, s.matchedX, s.matchedY) < 50.0) ? 1 : 0;
  if (!m_everLogged) {
    m_everLogged = true;
    m_anchorX = s.x;
    m_anchorY = s.y;
    m_soundPos = (static_cast<uint64_t>(s.x) << 32) | s.y;
  }
  m_newestPos = (static_cast<uint64_t>(s.x) << 32) | s.y;
  m_logIndex = static_cast<uint16_t>(m_logIndex + 1);
  // Going from 600 back to 300 keeps the slot order only while kRing divides 300, and LoggedCount
  // still reports a full ring.
  if (m_logIndex > 599) m_logIndex = 300;
  if (m_batchCount == kBatch) {
    std::memmove(m_batch, m_batch + 1, sizeof(CPosSample) * (kBatch - 1));
    --m_batchCount;
  }
  m_batch[m_batchCount++] = s;
  // Standing samples belong to the history and the batch, but not to the turn list.
  if (s.speed == 0) return true;
  if (m_turnCount > 0 && TempParkJudge()) {
    m_parkIndex = m_turnCount - 1;
    m_turnsSincePark = 0;
  }
  if (metres > 1 && s.speed > 3) {
    // Points at least 5 m apart keep bearings between them from being ruled by position noise.
    if (m_turnCount == 0 || Dist(TurnItem(0), s) >= 5.0) {
      m_turns[m_turnCount % kTurns] = s;
      ++m_turnCount;
      // 42 goes back to 21, which is the same slot as long as kTurns divides 21.
      if (m_turnCount > 41) m_turnCount = 21;
      ++m_turnsSincePark;
    }
  }
  return true;
}

// True when the 15 samples before the newest all have speed 0, none of them from before the
// current drive. The newest is left out because the car is moving again.
bool CProbeManager::TempParkJudge() {
  const int n = LoggedCount();
  int checked = 0;
  for (int k = 1; k <= 15 && k < n; ++k) {
    const CPosSample& s = Newest(k);
    if (m_driveTime >= 0 && s.time < m_driveTime) break;
    if (s.speed != 0) return false;
    ++checked;
  }
  return checked == 15;
}

void CProbeManager::DriveStateJudge() {
  if (m_driving) {
    if (IsSwitchToOtherState()) m_driving = false;
  } else if (UpdateLastDriveTime()) {
    m_driving = true;
  }
  if (m_driving && m_navi) m_naviDrive = true;
}

// Looks back from the newest sample for a sign of driving and stores its time as the start: three
// samples of at least 16 km/h in close succession, or an average of at least 10 km/h over 10
// seconds.
bool CProbeManager::UpdateLastDriveTime() {
  const int n = std::min(LoggedCount(), kBatch);
  // Outside the first-request phase this also needs ten samples and a steady heading.
  if (m_firstRequest == 0 && (LoggedCount() < 10 || IsBigAngleDiff())) return false;
  for (int e = 0; e < n; ++e) {
    if (e + 3 < n) {
      const CPosSample& a = Newest(e);
      const CPosSample& b = Newest(e + 1);
      const CPosSample& c = Newest(e + 2);
      const CPosSample& p = Newest(e + 3);
      if (a.speed >= 16 && b.speed >= 16 && c.speed >= 16 && b.time - c.time <= 2 && c.time - p.time <= 2) {
        m_driveTime = a.time;
        return true;
      }
    }
    const int endTime = Newest(e).time;
    int sum = 0;
    for (int j = e; j < n; ++j) {
      sum += Newest(j).speed;
      if (endTime - Newest(j).time >= 10) {
        // Average test without division: 11 samples need a speed sum of 110.
        if (sum >= 10 * (j - e + 1)) {
          m_driveTime = endTime;
          return true;
        }
        break;
      }
    }
  }
  return false;
}

// Tells whether the track jumps about: the mean change of heading over the newest 20 samples is
// above 45 degrees.
bool CProbeManager::IsBigAngleDiff() {
  const int n = std::min(LoggedCount(), 20);
  if (LoggedCount() < 4) return false;
  for (int k = 1; k < n; ++k) {
    CPosSample& s = Newest(k);
    // Worked out once and kept, since a sample's newer neighbour does not change; -1 means not yet
    // done. The newest sample has no such neighbour, so k starts at 1.
    if (s.heading < 0) s.heading = static_cast<int32_t>(ToolKit::CalcAngle_Deg(s.x, s.y, Newest(k - 1).x, Newest(k - 1).y));
  }
  double total = 0;
  int changes = 0;
  for (int k = 2; k < n; ++k) {
    total += ToolKit::AngleDiff(static_cast<float>(Newest(k).heading), static_cast<float>(Newest(k - 1).heading));
    ++changes;
  }
  return changes > 0 && total / changes > 45.0;
}

// Ends the drive when, at least 300 s after its start, fewer than 2 percent of the samples of the
// last 300 s are above 9 km/h. Of 200 samples, 3 fast ones end it and 4 keep it.
bool CProbeManager::IsSwitchToOtherState() {
  if (m_current - m_driveTime <= 300) return false;
  const int n = LoggedCount();
  int total = 0, fast = 0;
  for (int k = 0; k < n; ++k) {
    const CPosSample& s = Newest(k);
    if (m_current - s.time > 300 || s.time > m_current) break;
    ++total;
    if (s.speed > 9) ++fast;
  }
  return fast * 50 < total;
}

// Finds the latest gap of 10 s or more in this drive and tells whether the car was nearly standing
// around it. Only that gap is judged, and a move of more than 100 m across it rules it out.
bool CProbeManager::IsGPSBreakoff() {
  if (m_current - m_driveTime <= 30) return false;
  const int n = LoggedCount();
  for (int k = 0; k + 1 < n; ++k) {
    const CPosSample& newer = Newest(k);
    const CPosSample& older = Newest(k + 1);
    if (older.time < m_driveTime) return false;
    if (newer.time - older.time >= 10) {
      if (Dist(newer, older) > 100.0) return false;
      int total = 0, fast = 0;
      // Takes up to 16 samples on each side of the gap; of 32, at most 3 may be above 9 km/h.
      for (int j = std::max(0, k - 15); j <= std::min(n - 1, k + 16); ++j) {
        ++total;
        if (Newest(j).speed > 9) ++fast;
      }
      return fast * 10 <= total;
    }
  }
  return false;
}

// Detects a completed turn in the last 21 spaced points, all recorded since the last stop and
// within 120 s.
bool CProbeManager::IsTurning() {
  if (m_turnsSincePark < kTurns || std::min(m_turnCount, kTurns) < kTurns) return false;
  if (TurnItem(0).time - TurnItem(20).time > 120) return false;
  // The newest speed must reach the mean of items 2 and 4, so a car still slowing down does not
  // count.
  if (TurnItem(0).speed * 2 < TurnItem(4).speed + TurnItem(2).speed) return false;
  int moving = 0;
  for (int k = 1; k <= 19; ++k) moving += TurnItem(k).speed >= 10 ? 1 : 0;
  if (moving < 4) return false;
  auto bearing = [this](int from, int to) {
    return static_cast<float>(
        ToolKit::CalcAngle_Deg(TurnItem(from).x, TurnItem(from).y, TurnItem(to).x, TurnItem(to).y));
  };
  // One bearing from the older half and two from the newest points. 0, 80 and 95 degrees make a
  // turn: both later legs differ by more than 60 from the first and by less than 45 from each
  // other.
  const float h1 = bearing(20, 11), h2 = bearing(4, 2), h3 = bearing(2, 0);
  if (!(ToolKit::AngleDiff(h2, h1) > 60 && ToolKit::AngleDiff(h3, h1) > 60 && ToolKit::AngleDiff(h3, h2) < 45))
    return false;
  m_turnTime = m_batchCount > 0 ? m_batch[m_batchCount - 1].time : m_current;
  // Emptying the list prevents the same turn from being found again.
  m_turnCount = 0;
  m_turnsSincePark = 0;
  m_parkIndex = -1;
  return true;
}

// Decides before logging whether the batch must go now. `flag` comes in true on a break in the
// track; `metres` is the distance from the last logged sample to the new fix.
bool CProbeManager::IsUploadByTime(bool flag, double metres) {
  if (m_batchCount > 0) {
    // A batch may run across midnight: ages are taken modulo the day.
    const int age = DayAge(m_current, m_batch[0].time);
    if (age > 120 || age < 0) flag = true;
  }
  // One sample makes no track, so it is dropped and not sent.
  if (flag && m_batchCount < 2) {
    m_batchCount = 0;
    m_result = 1;
    return false;
  }
  m_result = 1;
  if (flag && m_batchCount > 0) {
    const int dt = DayAge(m_current, m_batch[m_batchCount - 1].time);
    const int since = LoggedCount() > 0 ? m_current - Newest(0).time : 0;
    // Faster than 50 m per second counts as a jump: 250 m in 4 s exceeds 200 and gives result 3.
    if (dt > 120 || metres > 50.0 * std::max(since, 1)) m_result = 3;
  }
  // Sends a batch marked by IsUploadByGrow once 6 s have passed since the turn, so that points
  // after the turn are included.
  if (m_batchCount >= 2 && m_turnFlag && std::abs(m_current - m_turnTime) >= 6) {
    m_result = 2;
    return true;
  }
  return flag;
}

bool CProbeManager::IsUploadByGrow() {
  if (m_batchCount < 2) return false;
  if (m_batchCount >= m_frequency) {
    m_result = m_turnFlag ? 2 : 1;
    return true;
  }
  if (m_driving && m_firstRequest == 0 && m_batch[m_batchCount - 1].onRoute == 0 && IsTurning()) {
    // The turn is only marked here; the batch goes on growing until it is full or IsUploadByTime
    // sends it.
    m_result = 2;
    m_turnFlag = true;
    return false;
  }
  const int requested = m_trafficRequestTime;
  // During the first-request phase a short batch may go early. The last traffic request must be at
  // least 31 s old or absent, and after a first package traffic data must have arrived.
  if (m_firstRequest != 0 && m_batchCount >= 5 && (requested < 0 || m_current - requested >= 31) &&
      (m_anySent == 0 || m_trafficReceived != 0)) {
    int run = 0;
    for (int i = 0; i < m_batchCount; ++i) {
      // Needs five samples in a row of at least 15 km/h; a single 14 starts the count again.
      run = m_batch[i].speed >= 15 ? run + 1 : 0;
      if (run >= 5) {
        m_result = 4;
        m_trafficReceived = 0;
        return true;
      }
    }
  }
  return false;
}

// Settles the result code and sends the batch in pieces. Result 4 is internal: it becomes 2 or 3
// here, so the radio receives 1, 2 or 3. The batch is empty afterwards on every path.
void CProbeManager::UploadProbe() {
  int result = m_result;
  if (m_driving) {
    if (IsGPSBreakoff()) result = 3;
    const int sound = m_soundTime;
    // A sound played in this drive less than 180 s ago, within 20 m of the last point, forces
    // result 3.
    if (result != 4 && sound >= m_driveTime && sound >= 0 && m_current - sound < 180 && m_batchCount > 0) {
      const uint64_t pos = m_soundPos;
      const CPosSample& b = m_batch[m_batchCount - 1];
      if (Dist(b.x, b.y, static_cast<uint32_t>(pos >> 32), static_cast<uint32_t>(pos)) <= 20.0) result = 3;
    }
    if (result == 4 || (result != 3 && m_firstRequest != 0)) {
      const CPosSample& newest = Newest(0);
      // Slot 0 holds the first sample since the last break until the ring wraps, so this asks
      // whether the car has really moved away.
      result = Dist(m_ring[0], newest) >= 50.0 ? 2 : 3;
    }
  } else if (result == 4 || m_naviDrive) {
    result = 3;
  } else {
    // Without a drive or a navigated drive the samples are discarded unsent.
    m_batchCount = 0;
    m_selCount = 0;
    m_turnFlag = false;
    return;
  }
  m_result = result;
  const int selected = ThinBatch();
  int first = 0;
  while (int take = NextCut(selected - first)) {
    // Each piece is sent before the next is packed, because they share m_package. All but the last
    // go out with result 3.
    SendPackage(PackSelection(first, first + take - 1, 3), 3);
    first += take;
  }
  if (first < selected) SendPackage(PackSelection(first, selected - 1, result), result);
  m_batchCount = 0;
  m_selCount = 0;
  m_turnFlag = false;
}

// A package holds 38 points. Taking 20 from 39 to 54 avoids a tiny remainder: 90 points go as 38,
// 20 and 32.
int CProbeManager::NextCut(int remaining) {
  if (remaining < 39) return 0;
  return remaining < 55 ? 20 : 38;
}

// Selects batch indexes at least 5 s apart that also moved more than 5 m or waited 30 s. The first
// sample is always taken.
int CProbeManager::ThinBatch() {
  m_selCount = 0;
  if (m_batchCount == 0) return 0;
  m_selection[m_selCount++] = 0;
  for (int i = 1; i < m_batchCount; ++i) {
    const CPosSample& last = m_batch[m_selection[m_selCount - 1]];
    const CPosSample& s = m_batch[i];
    const int dt = DayAge(s.time, last.time);
    if (dt >= 5 && (Dist(s, last) > 5.0 || dt >= 30)) {
      // A full selection keeps its newest slot for the newest qualifying point.
      if (m_selCount < m_selCapacity) {
        m_selection[m_selCount++] = i;
      } else {
        m_selection[m_selCount - 1] = i;
      }
    }
  }
  // Adds the newest sample so that a batch of standing points still gives two.
  if (m_selCount == 1 && m_batchCount > 1) m_selection[m_selCount++] = m_batchCount - 1;
  return m_selCount;
}

// Packs the selected points from `last` back to `first`. The newest takes a 23-byte head with
// absolute position, and each older one takes 6 bytes relative to it. With 37 older points that is
// 245 bytes, so the length fits into byte 0. A bad range returns 0, which SendPackage ignores.
int CProbeManager::PackSelection(int first, int last, int result) {
  if (first < 0 || last < first || last >= m_selCount) return 0;
  const int mIndex = m_selection[last];
  const CPosSample& m = m_batch[mIndex];
  unsigned char* p = m_package;
  std::memset(p, 0, sizeof(m_package));
  int state = 0x12A0;
  // Time is stored modulo 12 hours, and this bit tells the halves apart: 54,000 s is stored as
  // 10,800 with the bit set.
  if (m.time >= 43200) state |= 1;
  if (m.onRoute) state |= 2;
  if (m.naviRunning) {
    state |= 0x40;
    if (m.strategyFour) state |= 0x4000;
  }
  if (m.onRoute && m.lastPiece) {
    const int a = m.mainAction;
    if (a == 1 || a == 3 || a == 5 || a == 7 || a == 9) state |= 8;
    else if (a == 2 || a == 4 || a == 6 || a == 10) state |= 0x10;
  }
  StoreLE16(p + 1, state);
  // Heading of M: bearing from the first earlier batch sample farther than d.
  const double d = (result == 2 || result == 3) ? 10.0 : 20.0;
  double heading = m.course;
  // With no earlier sample in the batch, the logged course is used.
  if (mIndex > 0) {
    int j = mIndex - 1;
    while (j > 0 && Dist(m_batch[j], m) <= d) --j;
    const CPosSample& from = m_batch[j];
    const bool far = Dist(from, m) > d;
    heading = ToolKit::CalcAngle_Deg(from.x, from.y, m.x, m.y);
    if (far) {
      m_anchorX = from.x;
      // Remembers the far point, so a later package whose points lie close together can still take
      // a bearing from it.
      m_anchorY = from.y;
    } else if (Dist(m_anchorX, m_anchorY, m.x, m.y) < 50.0 && (m_anchorX != m.x || m_anchorY != m.y)) {
      heading = ToolKit::CalcAngle_Deg(m_anchorX, m_anchorY, m.x, m.y);
    }
  }
  // Halved to fit a byte: 271 degrees becomes 135.
  p[11] = static_cast<unsigned char>(static_cast<int>(heading) / 2);
  const int32_t mLat = Arc256(m.y), mLon = Arc256(m.x);
  StoreLE32(p + 12, mLat);
  StoreLE32(p + 16, mLon);
  StoreLE16(p + 20, m.time % 43200);
  p[22] = static_cast<unsigned char>(m.onRoute * 128 + (m.speed & 127));
  int length = 23;
  int older = 0;
  for (int k = last - 1; k >= first && older < 37; --k) {
    const CPosSample& s = m_batch[m_selection[k]];
    int dt = s.time - m.time;
    if (dt > 0) dt -= 86400;  // the older point lies before midnight
    // Ages down to -120 fit the signed byte below.
    if (dt < -120) continue;
    const int32_t dLat = Arc256(s.y) - mLat, dLon = Arc256(s.x) - mLon;
    // A point whose offset does not fit 16 bits is left out; stored cut off, it would appear in a
    // wrong place.
    if (dLat < INT16_MIN || dLat > INT16_MAX || dLon < INT16_MIN || dLon > INT16_MAX) continue;
    StoreLE16(p + length, dLat);
    StoreLE16(p + length + 2, dLon);
    p[length + 4] = static_cast<unsigned char>(static_cast<int8_t>(dt));
    p[length + 5] = static_cast<unsigned char>(s.onRoute * 128 + (s.speed & 127));
    length += 6;
    ++older;
  }
  p[0] = static_cast<unsigned char>(length);
  m_packageLength = length;
  return length;
}

// Hands the shared buffer to the radio. Five packages with result 2 end the first-request phase.
void CProbeManager::SendPackage(int length, int result) {
  if (length <= 0) return;
  m_anySent = 1;
  if (m_radio != nullptr) m_radio->UpdatePF(m_package, length, result);
  if (result == 2 && m_firstRequest != 0) {
    if (++m_sendCounter >= 5) m_firstRequest = 0;
  }
}

// Packs the newest 38 selected points of the running batch without using it up; with fewer than
// two samples the last package is returned again. The buffer needs room for 245 bytes, and a null
// buffer yields only the length.
void CProbeManager::GetProbePackageData(unsigned char* buffer, int& length) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  if (m_batchCount > 1) {
    const int selected = ThinBatch();
    PackSelection(std::max(0, selected - 38), selected - 1, m_result);
  }
  length = m_packageLength;
  if (buffer != nullptr && length > 0) std::memcpy(buffer, m_package, static_cast<size_t>(length));
}

// Picks up to three positions, starting with the newest. `count` is the wish on entry and the
// number delivered on return; null comes with 0. The caller must free the array with delete[].
tag_GPSDataInfo* CProbeManager::GetRecentGPS(int minDistance, int minSpeed, int& count) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  const int n = LoggedCount();
  if (count <= 0 || n == 0) {
    count = 0;
    return nullptr;
  }
  const int c = std::min({count, 3, n});
  int picks[3] = {0, -1, -1};
  int taken = 1;
  for (int k = 1; k < n && taken < c; ++k) {
    // Distance is measured from the last pick, not from the newest sample. Speed, and then the
    // farthest sample, are tried only if this finds nothing.
    if (Dist(Newest(k), Newest(picks[taken - 1])) >= minDistance) picks[taken++] = k;
  }
  if (taken == 1) {
    for (int k = 1; k < n && taken < c; ++k) {
      if (Newest(k).speed >= minSpeed) picks[taken++] = k;
    }
  }
  if (taken == 1 && c > 1 && n > 1) {
    int far = 1;
    for (int k = 2; k < n; ++k) {
      if (Dist(Newest(k), Newest(0)) > Dist(Newest(far), Newest(0))) far = k;
    }
    picks[taken++] = far;
  }
  auto* out = new (std::nothrow) tag_GPSDataInfo[static_cast<size_t>(taken)];
  if (out == nullptr) {
    count = 0;
    return nullptr;
  }
  int y = m_year, mo = m_month, d = m_day;
  int previous = Newest(0).time;
  for (int i = 0; i < taken; ++i) {
    const CPosSample& s = Newest(picks[i]);
    // Samples carry no date. Going back in time, a larger time of day means midnight was crossed:
    // 20 followed by 86,390 belongs to the day before.
    if (i > 0 && s.time > previous) DayBefore(y, mo, d);
    previous = s.time;
    // Picks run from newest to oldest, so the array is filled from its end.
    tag_GPSDataInfo& g = out[taken - 1 - i];
    g.lon = s.x / 3600000.0;
    g.lat = s.y / 3600000.0;
    g.speed = static_cast<int16_t>(s.speed);
    g.course = static_cast<int16_t>(s.course);
    g.year = static_cast<int16_t>(y);
    g.month = static_cast<int16_t>(mo);
    g.day = static_cast<int16_t>(d);
    g.hour = static_cast<int16_t>(s.time / 3600);
    g.minute = static_cast<int16_t>(s.time / 60 % 60);
    g.second = static_cast<int16_t>(s.time % 60);
  }
  count = taken;
  return out;
}

namespace {
CProbeManager* g_instance = nullptr;
}

// `radio` counts only on the call that creates the object; later calls return the same one
// whatever they pass.
IProbeManager* CProbeManFactory::GetInstance(ITrafficRadio* radio) {
  if (g_instance == nullptr) g_instance = new CProbeManager(radio);
  return g_instance;
}

void CProbeManFactory::Release() {
  delete g_instance;
  g_instance = nullptr;
}

}  // namespace ProbeMan
