/*
 * Turns a list of road facilities and a stream of position fixes into spoken warnings and display
 * records. SetGpsInfor stores the newest fix and wakes the thread; MakePlayProc then lets
 * CheckPlayTiming choose what is due, MakePlayText word it, and the frame speak it. m_threadMutex
 * guards the fix and m_groupMutex the list with its index and flags; the two are not held
 * together. A decision works on its own copies of the current and next group, so a new list may
 * arrive meanwhile and the frame is called without a lock held.
 */
#include "raz/traffic/off_route_camera.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "raz/baselib/gb_code.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/traffic/itraffic_radio.hpp"

namespace {

using RAZ_BaseLib::ToolKit;

// Phrases by facility type; the empty entries are a single blank.
const char* const kPhrases[106] = {
    "有服务区", "一百米", "两百米", "三百米", "有测速摄像", "有违章拍照", "三公里", "五公里", "进入主路", "进入辅路",
    "请谨慎驾驶", "有连续摄像", "有铁路道口", "左侧注意落石", "事故易发地段", "路段易滑", "有村庄", "五百米", "有学校",
    "有有人看管的铁路道口", "有无人看管的铁路道口", "道路两侧变窄", "有向左急弯路", "有向右急弯路", "有反向弯路",
    "有连续弯路", "左侧有车辆交汇处", "右侧有车辆交汇处", "有监控摄像", "有公交专用道拍照", "，", "禁止超车", "前方",
    "米", "公里", "。", "道路右侧变窄", "道路左侧变窄", "有窄桥", "左右绕行", "左侧绕行", "右侧绕行", "右侧注意落石",
    "前方左侧靠山险路", "右侧靠山险路", "限速", "您已超速", "有上陡坡", "有下陡坡", "有过水路面", "路面不平", "主路",
    "请慢行", "注意危险", "请按交通规则行驶", "当前车速 ", " ", " ", "经过隧道", "有渡口",
    // 60-91
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
    " ", " ", " ", " ", " ", " ", " ", " ", " ",
    "有闯红灯拍照",
    // 93-99
    " ", " ", " ", " ", " ", " ", " ",
    "违章", "车道违章", "超速违章", "违章", "您已进入", "高发区域"};

// Has no bounds check: MakeTextByRule turns away types outside 0 to 105 before it uses one as an
// index.
const char* S(int n) { return kPhrases[n]; }

// Smallest angle between two directions, 0 to 180. For 350 and 10 the raw difference is 340, which
// folds to 20.
double FoldedDiffD(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// Gives a multiple of 50 to speak, going up from 20 m above the lower one: 119 becomes 100 and 120
// becomes 150.
int Rounded(double d) { return (static_cast<int>(d) + 30) / 50 * 50; }

}  // namespace

// Copies the facilities, so the caller's pointers are not needed afterwards. An empty list changes
// nothing and returns 0. Neighbours with equal pfid are joined in twos: three in a row give one
// group of two and one of one.
int CEECameraManager::SetVectorTrafficFacility(const std::vector<TrafficFacility*>& list) {
  if (list.empty()) return 0;
  m_groups.clear();
  for (const TrafficFacility* f : list) {
    if (f == nullptr) continue;
    // Two entries at most: a section's start and end.
    if (!m_groups.empty() && m_groups.back().items.back().pfid == f->pfid && m_groups.back().Count() < 2) {
      m_groups.back().items.push_back(*f);
    } else {
      m_groups.push_back(TrafficFacilityGroup{{*f}, 0});
    }
  }
  return 1;
}

// The pointer leads into m_groups and ends with the next list or clear, which is why Reload copies
// the group while the lock is held.
const TrafficFacilityGroup* CEECameraManager::GetNearTrafficFacility(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &m_groups[static_cast<size_t>(index)];
}

// These types give the passing sound, can be joined into a pair announcement, and are still spoken
// when the detected mode limits speech.
bool COffRouteEECamera::IsCameraType(int type) {
  return type == 4 || type == 5 || type == 28 || type == 29 || type == 92;
}

// Types outside this set are stepped over by CheckPlayTiming without being shown or spoken.
bool COffRouteEECamera::IsHandledType(int type) {
  if (type == 4 || type == 5 || type == 31 || type == 52 || type == 53 || type == 58 || type == 59 || type == 92 ||
      type == 100)
    return true;
  return (type >= 11 && type <= 16) || (type >= 18 && type <= 29) || (type >= 36 && type <= 44) ||
         (type >= 47 && type <= 50);
}

COffRouteEECamera::COffRouteEECamera() {
  // Latitude -1 marks that no request position has been taken yet.
  m_requestFix.latitude = -1;
  m_requestFix.longitude = -1;
}

COffRouteEECamera::~COffRouteEECamera() {
  m_stop = true;
  {
    // Notifying under the mutex means the thread is either before its test of m_stop or already
    // waiting, so it cannot miss the wake-up.
    RAZ_BaseLib::Lock lock(&m_threadMutex);
    m_threadMutex.notifyAll();
  }
  if (m_thread != nullptr) {
    // A decision in progress ends first, so the frame must stay alive until this returns.
    m_thread->join();
    delete m_thread;
    m_thread = nullptr;
  }
  std::lock_guard<std::mutex> lock(m_groupMutex);
  m_groups.ClearTrafficFacility();
}

int COffRouteEECamera::Init(IFrameForTrafficRadio* frame, int flag, bool startThread) {
  m_frame = frame;
  if (flag == 0) m_groups.LoadData();
  m_stop = false;
  // A repeated call keeps the thread that is already there.
  if (startThread && m_thread == nullptr) {
    m_thread = new RAZ_BaseLib::Thread(this);
    if (m_thread->start() != 0) {
      delete m_thread;
      m_thread = nullptr;
    }
  }
  return 1;
}

void COffRouteEECamera::SetGpsInfor(const tag_ProbeInformation& fix) {
  RAZ_BaseLib::Lock lock(&m_threadMutex);
  m_fix = fix;
  // There is one slot, not a queue: a newer fix replaces one that the thread has not taken yet.
  m_fixPending = true;
  m_threadMutex.notify();
}

int COffRouteEECamera::SetVectorTrafficFacility(const std::vector<TrafficFacility*>& list) {
  std::lock_guard<std::mutex> lock(m_groupMutex);
  const int result = m_groups.SetVectorTrafficFacility(list);
  if (result != 0) {
    m_index = 0;
    // m_reload makes the next decision fetch group 0; m_newList keeps a decision already under way
    // from writing its old index back.
    m_reload = 1;
    m_newList = 1;
  }
  return result;
}

void COffRouteEECamera::Clear() {
  std::lock_guard<std::mutex> lock(m_groupMutex);
  // Only the list is emptied. The groups already copied into m_current and m_next stay in use
  // until the next Reload.
  m_groups.ClearTrafficFacility();
}

// Tells whether facilities should be requested again, and remembers the position of each request
// it approves.
int COffRouteEECamera::IsRequestTrafficFacility(int requestMode) {
  tag_ProbeInformation latest;
  {
    RAZ_BaseLib::Lock lock(&m_threadMutex);
    latest = m_fix;
  }
  std::lock_guard<std::mutex> lock(m_groupMutex);
  if (m_requestFix.latitude == -1) {
    m_requestFix = latest;
    return 1;
  }
  // Mode 3 asks regardless of distance and resets the display state, so the next CheckPlayTiming
  // sends a hide record.
  if (requestMode == 3) {
    m_requestFix = latest;
    m_shownType = -1;
    m_showing = 0;
    m_hideSent = 0;
    return 1;
  }
  // With a current group at hand, a new request waits until the car is 2000 m from the last one:
  // 1500 m gives 0. Without a group it is approved at once.
  if (m_currentHasItems &&
      ToolKit::GetMapDistance_Meter(latest.longitude, latest.latitude, m_requestFix.longitude,
                                    m_requestFix.latitude) < 2000.0) {
    return 0;
  }
  m_requestFix = latest;
  return 1;
}

void COffRouteEECamera::run() {
  for (;;) {
    {
      RAZ_BaseLib::Lock lock(&m_threadMutex);
      while (!m_stop && !m_fixPending) m_threadMutex.wait();
      if (m_stop) return;
      // Cleared before the decision runs, so a fix that arrives meanwhile starts another round.
      m_fixPending = false;
    }
    MakePlayProc();
  }
}

double COffRouteEECamera::DistTo(const TrafficFacility& f) const {
  return ToolKit::GetMapDistance_Meter(m_work.longitude, m_work.latitude, f.longitude, f.latitude);
}

// Compares the bearing from car to facility with the facility's own angle, not with the car's
// course. With angle 90, a bearing of 100 is ahead; once the car has passed, the bearing turns to
// about 270 and the test fails.
bool COffRouteEECamera::Ahead(const TrafficFacility& f) const {
  const double bearing = ToolKit::CalcAngle_Deg(m_work.longitude, m_work.latitude, f.longitude, f.latitude);
  return FoldedDiffD(bearing, f.angle) < 30.0;
}

// Call with m_groupMutex held. An index past the end gives an empty group, on which
// CheckPlayTiming does nothing. Clearing m_showing and m_hideSent makes the next check send a hide
// record.
void COffRouteEECamera::Reload(int index) {
  m_showing = 0;
  m_hideSent = 0;
  m_newList = 0;
  m_shownType = -1;
  m_reload = 0;
  const TrafficFacilityGroup* c = m_groups.GetNearTrafficFacility(index);
  const TrafficFacilityGroup* n = m_groups.GetNearTrafficFacility(index + 1);
  m_current = c != nullptr ? *c : TrafficFacilityGroup{};
  m_next = n != nullptr ? *n : TrafficFacilityGroup{};
}

// Changes only the caller's copies; the group after this one is fetched at the next fix.
int COffRouteEECamera::Skip(int& reload, int& index) {
  ++index;
  reload = 1;
  return kSkip;
}

int COffRouteEECamera::LeftBehind(int& reload) {
  reload = 1;
  return kPassed;
}

void COffRouteEECamera::MakePlayProc() {
  {
    RAZ_BaseLib::Lock lock(&m_threadMutex);
    m_work = m_fix;
  }
  // The negated comparison also stops a speed that is not a number.
  if (m_detectedMode == 0 || !(std::fabs(m_work.speed) > 0.000001)) return;
  // A fix without a usable position or course decides nothing: every rule compares against them.
  if (!std::isfinite(m_work.longitude) || !std::isfinite(m_work.latitude) || !std::isfinite(m_work.course)) return;
  int reload = 0, index = 0;
  {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    if (m_reload == 1) Reload(m_index);
    reload = m_reload;
    index = m_index;
    // This atomic copy lets IsRequestTrafficFacility know about the group without touching
    // m_current, which the decision changes outside the lock.
    m_currentHasItems = m_current.Count() > 0;
  }
  const int status = CheckPlayTiming(reload, index);
  {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    if (m_newList != 0) return;  // a new list came in: start again from its first group
    m_reload = reload;
    m_index = index;
    m_currentHasItems = m_current.Count() > 0;
  }
  // Relies on the order of PlayStatus: the two silent results stand before kSingle.
  if (status < kSingle) return;
  std::u16string text;
  const int type = m_current.Count() > 0 ? m_current.items[0].type : -1;
  int voiceType = m_voiceType;
  // Must run before the muting tests below, because it also advances the group states and the
  // shown record, which are needed even when nothing is spoken.
  if (!MakePlayText(status, text, voiceType) || text.empty() || m_frame == nullptr) return;
  if (m_frame->isNaving() != 0) return;
  // Modes whose low two bits are 1, such as 1 or 5, speak only cameras and type 100.
  if ((m_detectedMode & 3) == 1 && !IsCameraType(type) && type != 100) return;
  m_frame->PlayNaviSound(voiceType, text.c_str(), static_cast<int>(text.size()));
  m_voiceType = 1;
}

// Decides what is due for the current group on this fix. `reload` and `index` are the caller's
// copies and are stored only if no new list came in. An announcement moves the index on at once
// but leaves `reload` at 0, so the announced group stays current until it is passed or left
// behind.
int COffRouteEECamera::CheckPlayTiming(int& reload, int& index) {
  if (m_showing == 0 && m_hideSent == 0) {
    m_shownType = -1;
    // The type is changed in a copy; m_hideSent lets this record go out once per reset.
    TrafficFacilityInfo hide = m_shown;
    hide.type = -1;
    if (m_frame != nullptr) m_frame->UpdateTrafficFacility(hide);
    m_hideSent = 1;
  }
  TrafficFacilityGroup& c = m_current;
  TrafficFacilityGroup& n = m_next;
  if (c.Count() == 0) return kNothing;
  if (!IsHandledType(c.items[0].type)) return Skip(reload, index);
  if (m_showing != 0) {
    double d = 0;
    // After the first half of a pair is passed, the distance counts towards the second.
    if (m_pair != 0) {
      d = (n.Count() == 1 || n.Count() == 2) ? DistTo(n.Facility()) : 0;
    } else {
      d = DistTo(c.Facility());
    }
    // Shown in steps of ten, rounded down: 187 becomes 180. The value may only shrink, so a
    // jittering position does not make it grow; the first value after the switch to the second
    // half of a pair is taken as it is.
    const int whole = static_cast<int>(d) / 10 * 10;
    if (m_pair != 0 && m_shownDistanceSet == 0) {
      m_shownDistance = whole;
      m_shownDistanceSet = 1;
    } else if (whole <= m_shownDistance) {
      m_shownDistance = whole;
    }
    m_shown.distance = m_shownDistance;
    m_shown.type = m_shownType;
    if (m_frame != nullptr) m_frame->UpdateTrafficFacility(m_shown);
  }
  if (c.state == 0) {
    if (c.Count() == 2) {
      // With the end of the section behind the car, nothing of it is left to announce.
      if (!Ahead(c.items[1])) return Skip(reload, index);
      if (!Ahead(c.items[0])) {
        // Inside the section: from now on only its end counts.
        c.items.erase(c.items.begin());
        return kNothing;
      }
    } else if (!Ahead(c.items[0])) {
      return Skip(reload, index);
    }
  } else if (c.state != 3) {
    // An announced facility that falls behind without coming within 30 m (a camera beside the
    // road) counts as passed. Its announcement already moved the index past it, so the index
    // stays: moving it again would drop the group after it unannounced.
    if (m_pair == 0) {
      if (!Ahead(c.Facility()) && DistTo(c.Facility()) >= 30) return LeftBehind(reload);
    } else if (n.Count() > 0 && !Ahead(n.Facility()) && DistTo(n.Facility()) >= 30) {
      m_pair = 0;
      return LeftBehind(reload);
    }
  }
  // A single facility closer than 100 m that was not announced yet is dropped as too late.
  if (c.Count() == 1 && c.state == 0 && DistTo(c.items[0]) < 100) return Skip(reload, index);
  const bool passed = CheckPassDist();
  // Passing the first half of a pair also returns true, but sets m_pair, so kPassed is reported
  // only for the second half.
  if (passed && m_pair == 0) {
    reload = 1;
    return kPassed;
  }
  if (!CheckPlayDist()) return kNothing;
  // The car must travel within 15 degrees of the facility's direction; a course of 80 against an
  // angle of 100 skips it.
  if (FoldedDiffD(m_work.course, c.items[0].angle) >= 15.0) return Skip(reload, index);
  if ((c.items[0].formWay & 0xF) == 7 && n.Count() > 0 && (n.items[0].formWay & 0xF) == 1) {
    // The phrase also carries the next group's limit for the main road, so both groups are used
    // up.
    index += 2;
    reload = 0;
    return kSideRoad;
  }
  if (CheckContinuePlay()) {
    AdjustContinueCameraLocation();
    index += 2;
    reload = 0;
    return kPair;
  }
  if (c.Count() == 1 || c.Count() == 2) {
    index += 1;
    reload = 0;
    return c.Count() == 1 ? kSingle : kSection;
  }
  return Skip(reload, index);
}

// Has a side effect: it switches m_pair on at the first half of a pair and off at the second. The
// limit is 30 m throughout, measured to the end of a section.
bool COffRouteEECamera::CheckPassDist() {
  const TrafficFacilityGroup& c = m_current;
  const TrafficFacilityGroup& n = m_next;
  if (c.Count() == 0) return false;
  if (c.state == 1 || c.state == 2 || c.state == 5) return DistTo(c.Facility()) <= 30;
  if (c.state == 4 && m_pair == 0) {
    if (DistTo(c.Facility()) <= 30) {
      m_pair = 1;
      // Makes CheckPlayTiming take a fresh distance, since the second half lies farther off than
      // the last shown value.
      m_shownDistanceSet = 0;
      return true;
    }
    return false;
  }
  if (n.Count() > 0 && n.state == 4 && m_pair != 0 && DistTo(n.Facility()) <= 30) {
    m_pair = 0;
    return true;
  }
  return false;
}

// A section is announced at its start, within 30 m; a single facility between 100 and 300 m, both
// ends excluded.
bool COffRouteEECamera::CheckPlayDist() {
  const TrafficFacilityGroup& c = m_current;
  if (c.state != 0) return false;
  if (c.Count() == 2) return DistTo(c.items[0]) <= 30;
  const double d = DistTo(c.items[0]);
  return d > 100 && d < 300;
}

// Two camera groups less than 200 m apart are announced as one. A single followed by a section is
// not joined.
bool COffRouteEECamera::CheckContinuePlay() {
  const TrafficFacilityGroup& c = m_current;
  const TrafficFacilityGroup& n = m_next;
  if (c.Count() == 0 || n.Count() == 0) return false;
  if (!IsCameraType(c.items[0].type) || !IsCameraType(n.items[0].type)) return false;
  auto apart = [](const TrafficFacility& a, const TrafficFacility& b) {
    return ToolKit::GetMapDistance_Meter(a.longitude, a.latitude, b.longitude, b.latitude);
  };
  if (c.Count() == 1 && n.Count() == 1) return apart(c.items[0], n.items[0]) < 200;
  if (c.Count() == 2 && n.Count() == 1) return apart(c.items[1], n.items[0]) < 200;
  if (c.Count() == 2 && n.Count() == 2) {
    return apart(c.items[0], n.items[0]) < 200 || apart(c.items[1], n.items[1]) < 200;
  }
  return false;
}

void COffRouteEECamera::AdjustContinueCameraLocation() {
  if (m_current.Count() != 2) return;
  // Puts the nearer half first. If the section ends 900 m away and the next camera stands at 750
  // m, the camera becomes current and the section's end becomes next, its start being dropped.
  if (DistTo(m_current.items[1]) > DistTo(m_next.Facility())) {
    m_current.items.erase(m_current.items.begin());
    std::swap(m_current, m_next);
  }
}

// Builds the sentence from table phrases. Distance 200, type 4, limit 60, car speed 55 gives:
// ahead, 200 metres, speed camera, limit 60, current speed 55. Type 100 has a fixed sentence
// without distance or limit.
std::string COffRouteEECamera::MakeTextByRule(int distance, int type, int limit, int carSpeed, int illegalType,
                                              bool sideRoad, int sideLimit) {
  std::string t;
  auto num = [&t](int v) { t += std::to_string(v); };
  if (type == 100) {
    t += S(104);
    if (illegalType == 3) t += S(103);
    else if (illegalType == 2) t += S(101);
    else if (illegalType == 1) t += S(102);
    t += S(105);
    t += S(35);
    return t;
  }
  if (type < 0 || type >= 106) return t;
  t += S(32);
  if (type == 4 || type == 5 || type == 11 || type == 28 || type == 29 || type == 92) {
    num(distance);
    t += S(33);
  }
  t += S(type);
  if (limit > 0) {
    t += S(30);
    t += S(45);
    num(limit);
    t += S(34);
    // With a limit of 60, speeds 53 to 60 are read out, 61 and above give the overspeed phrase,
    // and 52 gives neither.
    if (limit - carSpeed >= 0 && limit - carSpeed <= 7) {
      t += S(30);
      t += S(55);
      num(carSpeed);
      t += S(34);
    }
    if (limit < carSpeed) {
      t += S(30);
      t += S(46);
    }
  }
  if (sideRoad && sideLimit > 0) {
    t += S(30);
    t += S(51);
    t += S(45);
    num(sideLimit);
    t += S(34);
  }
  if (illegalType == 0) {
    t += S(35);
  } else {
    t += S(30);
    t += S(104);
    t += S(100);
    t += S(105);
    t += S(35);
  }
  return t;
}

// Words the status and moves the group states on. True with empty text means the states changed
// but there is nothing to say, as when a facility that is not a camera is passed.
bool COffRouteEECamera::MakePlayText(int status, std::u16string& text, int& voiceType) {
  TrafficFacilityGroup& c = m_current;
  TrafficFacilityGroup& n = m_next;
  if (c.Count() == 0) return false;
  const TrafficFacility& first = c.items[0];
  const int speed = static_cast<int>(m_work.speed);
  std::string utf8;
  auto show = [this](const TrafficFacility& at, int type, int distance, int limit) {
    m_shown.longitude = at.longitude;
    m_shown.latitude = at.latitude;
    m_shown.type = type;
    m_shown.distance = distance;
    m_shown.speedLimit = limit;
    m_shownType = type;
    m_shownDistance = distance;
    m_showing = 1;
  };
  switch (status) {
    case kPassed: {
      const bool wasPair = c.state == 4;
      c.state = 3;
      if (wasPair && n.Count() > 0) n.state = 3;
      if (IsCameraType(first.type)) {
        voiceType = 8;
        utf8 = "咚咚";
      }
      break;
    }
    case kSingle: {
      c.state = 2;
      const int d = Rounded(DistTo(first));
      show(first, first.type, d, first.info);
      utf8 = MakeTextByRule(d, first.type, first.info, speed, first.illegalType, false, 0);
      break;
    }
    case kSection: {
      c.state = 1;
      // Shows the position of the section's end, while the distance comes from the facility data
      // and is not measured.
      show(c.items[1], first.type, first.distance, first.info);
      utf8 = MakeTextByRule(first.distance, first.type, first.info, speed, first.illegalType, false, 0);
      break;
    }
    case kPair:
    case kSideRoad: {
      const int d = c.Count() == 1 ? Rounded(DistTo(first)) : first.distance;
      if (status == kPair) {
        c.state = 4;
        if (n.Count() > 0) n.state = 4;
        int limit = 0;
        // The next group's limit goes first: 60 here and 80 next gives 80, and 0 next gives 60.
        if (n.Count() > 0 && n.items[0].info != 0) limit = n.items[0].info;
        else if (first.info > 0) limit = first.info;
        show(c.Facility(), 11, d, limit);
        utf8 = MakeTextByRule(d, 11, limit, speed, first.illegalType, false, 0);
      } else {
        c.state = 5;
        // The next group has been covered by this phrase, so it counts as done.
        if (n.Count() > 0) n.state = 3;
        show(c.Facility(), first.type, d, first.info);
        const int sideLimit = n.Count() > 0 ? n.items[0].info : 0;
        utf8 = MakeTextByRule(d, first.type, first.info, speed, first.illegalType, true, sideLimit);
      }
      break;
    }
    default: return false;
  }
  if (utf8.empty()) return true;
  // Room for 255 units and a terminator; zeros at the end are cut off so that the length given to
  // the voice counts text only.
  unsigned short units[256];
  int count = 255;
  RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UTF8ToUnicode(units, count, utf8.c_str());
  while (count > 0 && units[count - 1] == 0) --count;
  text.assign(units, units + count);
  return true;
}

namespace {
COffRouteEECamera* g_camera = nullptr;
}

COffRouteEECamera* COffRouteEECameraFactory::GetInstance() {
  // Created on first use; it needs Init before it can speak or follow fixes on its own.
  if (g_camera == nullptr) g_camera = new COffRouteEECamera();
  return g_camera;
}

void COffRouteEECameraFactory::Release() {
  // The destructor joins the alert thread, so pointers from GetInstance end here.
  delete g_camera;
  g_camera = nullptr;
}
