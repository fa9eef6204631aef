/*
 * Drives walking guidance from two sources of movement: matched locations entering through
 * VPLocationChange and a simulated walk stepped by EmulatorCycle. Both end in the same chain:
 * ComputeRemain, MoveCursor, FillRecord, then PromptScheduler, each relying on values the one
 * before has set. Prompts gather in one voice buffer, Flush queues them in the outbox, Take lifts
 * outbox and record into a Snapshot under the route mutex, and Deliver passes that to the frame
 * after unlocking. A route has to be set with SetNaviRoute before either kind of navigation can
 * start, and ChooseStart then places the cursor.
 */
#include "vudo/guidance/dg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "vudo/baselib/gb_code.hpp"
#include "vudo/baselib/lock.hpp"
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/guidance/voice_table.hpp"

namespace vudo {
namespace {

using Guard = VUDO_BaseLib::Lock;
using VUDO_BaseLib::Metres;
using VUDO_BaseLib::ToolKit;
using Code = VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>;

// The count goes in as the capacity of 256 units and is read back as the length to keep; a
// negative result becomes an empty string.
std::u16string FromUtf8(const char* text) {
  std::u16string out(256, u'\0');
  int count = 256;
  Code::UTF8ToUnicode(reinterpret_cast<unsigned short*>(out.data()), count, text,
                      static_cast<int>(std::strlen(text)));
  out.resize(static_cast<size_t>(std::max(count, 0)));
  return out;
}

std::string ToUtf8(const char16_t* text, int length, int capacity) {
  std::string out(static_cast<size_t>(capacity), '\0');
  int count = capacity;
  if (text == nullptr || length <= 0) return {};
  Code::UnicodeToUTF8(out.data(), count, reinterpret_cast<const unsigned short*>(text), length);
  out.resize(static_cast<size_t>(std::max(count, 0)));
  return out;
}

tag_GeoPoint Toward(const tag_GeoPoint& from, const tag_GeoPoint& to, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  return {static_cast<uint32_t>(std::llround(from.x + (double(to.x) - from.x) * fraction)),
          static_cast<uint32_t>(std::llround(from.y + (double(to.y) - from.y) * fraction))};
}

bool HasBrace(const char16_t* name, int length) {
  return name != nullptr && std::find(name, name + std::max(length, 0), u'{') != name + std::max(length, 0);
}

const char* const kWalkTypeNames[] = {
    "无名道路", "人行横道", "人行横道", "地下通道", "过街天桥", "地铁通道", "公园", "广场", "扶梯", "直梯", "索道",
    "空中通道", "建筑通道", "行人道路", "游船路线", "观光路线", "滑道"};

// The table covers 1 to 16 directly. Values in the gaps, such as 0, 17 or 25, fall through to the
// unnamed-road text, so each int yields a valid string.
const char* WalkTypeName(int type) {
  if (type >= 1 && type <= 16) return kWalkTypeNames[type];
  switch (type) {
    case 20: return "阶梯";
    case 21: return "斜坡";
    case 22: return "桥";
    case 30: return "轮渡";
    default: return "无名道路";
  }
}

const char* const kDialectMarks[] = {"《", "》", "“", "”"};

CDG* g_instance = nullptr;
bool g_manual = false;

}  // namespace

// What a step hands to the frame once the route mutex is released.
struct CDG::Snapshot {
  bool record = false;
  tag_WDGNaviInfo info;
  std::u16string cur, next;
  // Sound type and text, in the order they were flushed.
  std::vector<std::pair<int, std::u16string>> sounds;
  // Way point numbers counted from 1, since Deliver uses ArriveWay(0) for sounds of type 4.
  std::vector<int> arrivals;
};

// Runs EmulatorCycle in a loop until m_destroying is set. It holds a plain pointer to the CDG,
// whose destructor therefore joins the thread before anything else goes away.
class CDG::CEmulatorThread : public VUDO_BaseLib::IRunnable {
 public:
  explicit CEmulatorThread(CDG* dg) : m_dg(dg) {}
  void run() override {
    for (;;) {
      {
        Guard lock(m_dg->m_emuMutex);
        if (m_dg->m_destroying) return;
      }
      // Called with the emulator mutex free, because the cycle may call StopEmulatorNavi, which
      // takes that mutex, and also calls into the frame.
      m_dg->EmulatorCycle();
      Guard lock(m_dg->m_emuMutex);
      // Checked under the same lock that the wait uses, so the destructor's notify cannot fall
      // between the check and the wait. A notify sent while the cycle is still running is missed,
      // but the wait is timed and the next pass picks up the new flags.
      if (m_dg->m_destroying) return;
      m_dg->m_emuMutex.wait(1000);
    }
  }

 private:
  CDG* m_dg;
};

CDG::CDG() {
  m_unnamed = FromUtf8("无名道路");
  m_indoorName = FromUtf8("室内道路");
  m_destName = FromUtf8("目的地");
  // Fills indices 0 to 31. Users of this table clamp the walk type to 31, so a larger type reads
  // the last entry, which is the unnamed road. The strings stay put afterwards, which lets guide
  // lists point into them.
  for (int t = 0; t <= 31; ++t) m_walkNames.push_back(FromUtf8(WalkTypeName(t)));
}

CDG::~CDG() {
  {
    // The lock must be released before the join, since the thread needs this mutex to leave its
    // wait and see the flag.
    Guard lock(m_emuMutex);
    m_destroying = true;
    m_emuMutex.notifyAll();
  }
  if (m_thread) m_thread->join();
  m_thread.reset();
  // Freed after the thread object, which was given a raw pointer to it.
  m_runnable.reset();
}

// Returns 0 and changes nothing if either argument is null. A repeated call replaces the frame and
// path but keeps the running thread. The path is cut at 255 bytes.
int CDG::Init(IFrameForDG* frame, const char* workPath) {
  if (frame == nullptr || workPath == nullptr) return 0;
  // Set before the thread starts, so its first cycle already sees the frame.
  m_frame = frame;
  m_workPath.assign(workPath, strnlen(workPath, 255));
  if (!g_manual && !m_thread) {
    m_runnable = std::make_unique<CEmulatorThread>(this);
    m_thread = std::make_unique<VUDO_BaseLib::Thread>(m_runnable.get());
    m_thread->start();
  }
  return 1;
}

// Frame hand-over.

CDG::Snapshot CDG::Take(bool sendRecord) {
  // Needs the route mutex. Queued sounds are handed over even when no record is wanted.
  Snapshot s;
  s.sounds = std::move(m_outbox);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // Flush adds to it.
  m_outbox.clear();
  if (sendRecord) {
    s.record = true;
    s.info = m_info;
    // The record's name pointers lead into m_curName and m_nextName, which the next FillRecord
    // overwrites, so the text is copied while the lock is held.
    s.cur.assign(m_info.curRoadName, m_info.curRoadName + std::max(0, m_info.curRoadNameLength));
    s.next.assign(m_info.nextRoadName, m_info.nextRoadName + std::max(0, m_info.nextRoadNameLength));
  }
  return s;
}

// Call it with the route mutex released. The record goes first, then the sounds, then the way
// points, so the frame's data is current by the time it plays a prompt. Without a frame the
// snapshot is dropped.
void CDG::Deliver(Snapshot& s) {
  if (m_frame == nullptr) return;
  if (s.record) {
    // The pointers are set here and not in Take because the snapshot is moved in between, and a
    // short string keeps its characters inside the object, so an earlier pointer would dangle.
    s.info.curRoadName = s.cur.c_str();
    s.info.curRoadNameLength = static_cast<int32_t>(s.cur.size());
    s.info.nextRoadName = s.next.c_str();
    s.info.nextRoadNameLength = static_cast<int32_t>(s.next.size());
    m_frame->UpdateNaviInfor(s.info);
  }
  for (const auto& [type, text] : s.sounds) {
    if (type == 4) m_frame->ArriveWay(0);
    if (!text.empty()) m_frame->PlayNaviSound(type, text.c_str(), static_cast<int>(text.size()));
  }
  for (int index : s.arrivals) m_frame->ArriveWay(index);
}

// Turns the voice buffer into one queued sound and estimates how long it takes to speak: 10
// characters at the default 280 give 2800 ticks, during which SpareTime answers false. An empty
// buffer leaves the earlier estimate in force.
void CDG::Flush(int type) {
  if (m_voiceLength <= 0) return;
  m_flushTick = ToolKit::OS_GetTickCount();
  m_expected = static_cast<uint32_t>(m_voiceLength) * static_cast<uint32_t>(std::max(m_prepareVoice, 0));
  m_flushed = true;
  const std::string utf8 = ToUtf8(m_voice, m_voiceLength, 1024);
  // Two characters containing this two-character word means the buffer holds just "ahead" with
  // nothing following it, which is no sentence worth playing.
  if (m_voiceLength == 2 && utf8.find("前方") != std::string::npos) {
    ClearVoice();
    return;
  }
  m_outbox.emplace_back(type, std::u16string(m_voice, m_voice + m_voiceLength));
  ClearVoice();
}

// Voice buffer.

const char* CDG::PhraseText(int index) { return VoicePhrase(index); }

void CDG::Say(const char* utf8) {
  if (utf8 == nullptr || *utf8 == 0) return;
  const std::u16string piece = FromUtf8(utf8);
  SayName(piece.data(), static_cast<int>(piece.size()));
}

void CDG::SayName(const char16_t* name, int length) {
  // A piece that does not fit is dropped whole, not cut: with 250 units buffered, 5 more are
  // accepted and 6 are refused. Several Say calls thus build one sentence in order until the limit
  // of 255.
  if (name == nullptr || length <= 0 || m_voiceLength + length > 255) return;
  std::copy(name, name + length, m_voice + m_voiceLength);
  m_voiceLength += length;
}

int CDG::Dialect() { return m_frame != nullptr ? m_frame->GetDialect() : 0; }

void CDG::Vibrate() {
  if (m_frame != nullptr) m_frame->VibratePhoneTips(0, 0);
}

// Two conditions must agree: the estimated speaking time of the last flushed text has passed, and
// the frame reports itself idle. Without a frame, the estimate alone decides.
bool CDG::SpareTime() {
  if (m_flushed && ToolKit::OS_GetTickCount() - m_flushTick < m_expected) return false;
  return m_frame == nullptr || m_frame->IsSpareTime() != 0;
}

// Discards whatever is in the buffer, then builds event, comma, mark and full stop. Both bounds
// are inclusive and index kDialectMarks, so they must stay within 0 to 3.
void CDG::DialectText(const char* event, int first, int last) {
  ClearVoice();
  Say(event);
  Say("，");
  Say(kDialectMarks[std::uniform_int_distribution<int>(first, last)(m_random)]);
  Say("。");
}

// Route and cursor.

void CDG::SetNaviRoute(IRoute* route, int fromStart, unsigned segment, unsigned point, tag_GeoPoint position) {
  Snapshot out;
  {
    Guard lock(m_routeMutex);
    // Marks the stored location as unmatched so that ChooseStart cannot place the cursor from a
    // fix that belonged to the previous route.
    m_lastLoc.matchState = 0;
    m_view.reset();
    m_segCount = 0;
    m_routeId = -1;
    if (route != nullptr) {
      m_view = std::make_unique<CRouteForDG>(route);
      m_view->GetSegmentSum(m_segCount);
      m_routeId = route->GetUniqueID();
      tag_GeoPoint first;
      m_view->GetSegPoint(0, 0, first);
      if (fromStart != 0) position = first;
      if (m_segCount > 0) {
        m_arrivals.clear();
        for (int s = 0; s < m_segCount; ++s) {
          int m = 0, a = 0;
          m_view->GetSegAction(s, m, a);
          // Collects the segments ending in assistant action 35, in route order; JudgeArrival
          // depends on that order.
          if (a == 35) m_arrivals.emplace_back(false, s);
        }
        // Clamping happens while the value is unsigned, so an oversized index becomes the last
        // segment instead of turning negative.
        int seg = fromStart != 0 ? 0 : static_cast<int>(std::min<unsigned>(segment, unsigned(m_segCount - 1)));
        int pt = fromStart != 0 ? 0 : static_cast<int>(std::min<unsigned>(point, 65535u));
        int total = 0, segRemain = 0;
        m_view->GetRemainLength(seg, pt, position, total, segRemain);
        m_routeLengthAtStart = total;
        // Only the first destination counts, and it is read here, so SetDestList has to come
        // before SetNaviRoute to affect this value. With no destinations it is 50.
        m_destToEnd = m_dests.empty()
                          ? 50
                          : m_view->GetPt2SegLinkDistance(m_segCount - 1, {m_dests[0].lon, m_dests[0].lat});
        m_startPending = true;
        if (m_frame != nullptr && m_frame->GetRouteCalcType() == 1) m_stats.IncreaseRerouteCount();
        Flush(1);
        m_watching = false;
        m_unmatched = 0;
        m_lastReminder = 0;
        m_lightNotice = -1;
        m_continueOnce = false;
      }
    }
    out = Take(false);
  }
  Deliver(out);
}

// Takes the route mutex itself and returns false without a usable route. The last location is used
// if it is matched, belongs to this route and has its segment and point in range; otherwise the
// cursor goes to the first route point.
bool CDG::ChooseStart() {
  Guard lock(m_routeMutex);
  if (!m_view || m_segCount == 0) return false;
  tag_GeoPoint first;
  m_view->GetSegPoint(0, 0, first);
  int seg = 0, pt = 0;
  tag_GeoPoint pos = first;
  int points = 0;
  if (m_lastLoc.matchState == 1 && m_lastLoc.routeId == m_routeId && m_lastLoc.segment >= 0 &&
      m_lastLoc.segment < m_segCount && m_view->GetSegPointSum(m_lastLoc.segment, points) != 0 &&
      m_lastLoc.point >= 0 && m_lastLoc.point < points) {
    const tag_GeoPoint at{m_lastLoc.lon, m_lastLoc.lat};
    // A fix still on the very first point and within 50 metres of it snaps to the route start.
    if (!(m_lastLoc.segment == 0 && m_lastLoc.point == 0 && Metres(at, first) <= 50)) {
      seg = m_lastLoc.segment;
      pt = m_lastLoc.point;
      pos = at;
    }
  }
  m_seg = seg;
  m_point = pt;
  m_endSaid = false;
  m_pool.Clear();
  // Forces MoveCursor to run SegmentChange even though m_seg already equals the new segment, so
  // the segment's attributes and prompt flags are loaded afresh.
  m_firstHandled = false;
  // Lets matched locations on early segments through again; VPLocationChange would otherwise
  // discard them after a restart.
  m_lastMatchedSegment = 0;
  m_jump = false;
  m_roadClass = 7;
  m_formWay = 1;
  ComputeRemain(seg, pt, pos);
  MoveCursor(seg, pt, pos);
  FillRecord();
  return true;
}

// The segment distance from the first call feeds the second, so the two calls cannot be swapped.
void CDG::ComputeRemain(int segment, int point, const tag_GeoPoint& pos) {
  int total = 0, segRemain = 0, time = 0, segTime = 0;
  m_view->GetRemainLength(segment, point, pos, total, segRemain);
  m_view->GetRemainTime(segment, segRemain, time, segTime);
  m_routeRemain = total;
  m_segRemain = segRemain;
  m_routeTime = time;
  m_segTime = segTime;
}

// Expects ComputeRemain to have run, because the mark pool is updated with the remaining route
// length. A new segment triggers a full reload, a new point just a link check.
void CDG::MoveCursor(int segment, int point, const tag_GeoPoint& pos) {
  m_soundType = 3;
  m_pos = pos;
  if (segment != m_seg || !m_firstHandled) {
    m_seg = segment;
    m_point = point;
    SegmentChange();
    m_firstHandled = true;
  } else if (point != m_point) {
    m_point = point;
    PointChange();
  }
  m_pool.UpdateMarkPOI(*m_view, m_seg, m_routeRemain);
  const int kmh = m_emuStarted ? m_emuSpeed.load() : (m_frame != nullptr ? m_frame->GetCarSpeed() : 0);
  // Converts km/h to whole m/s, rounding down: 60 km/h becomes 16.
  m_speed = static_cast<int>(kmh / 3.6);
}

void CDG::SegmentChange() {
  // Must precede the LinkChange calls below, since LinkChange sets m_crossingSaid on a segment's
  // last link and this line would erase it.
  m_farSaid = m_middleSaid = m_nearSaid = m_realSaid = m_targetSaid = m_crossingSaid = false;
  m_afterPass = 0;
  m_view->GetSegLength(m_seg, m_segLength);
  m_view->GetSegAction(m_seg, m_main, m_assist);
  m_nextMain = m_nextAssist = 0;
  if (m_seg + 1 < m_segCount) m_view->GetSegAction(m_seg + 1, m_nextMain, m_nextAssist);
  m_lightNotice = m_view->IsNotifyTrafficLight(m_seg);
  m_link = -1;
  // Loads link 0 first so the link fields belong to this segment even if the index lookup fails;
  // PointChange then switches to the link that holds the cursor's point.
  LinkChange(0);
  PointChange();
  m_targetAllowed = m_seg + 1 < m_segCount && m_assist != 34 && m_assist != 35;
  m_targetSaid = false;
  m_lastFork = m_view->GetSegmentLastFork(m_seg);
  if (m_startPending) MarkWindowsWhilePending();
}

void CDG::PointChange() {
  int link = 0;
  if (m_view->GetLinkIndex(m_seg, m_point, link) != 0 && link != m_link) LinkChange(link);
}

void CDG::LinkChange(int link) {
  m_link = link;
  m_view->GetLinkType(m_seg, link, m_linkType);
  m_view->GetLinkFormWay(m_seg, link, m_formWay);
  m_view->GetLinkRoadClass(m_seg, link, m_roadClass);
  int forks = 0;
  m_view->CalcMixForkNum(m_seg, link, forks);
  m_forkCount = std::min(forks, 7);
  m_linkLight = m_view->HasTrafficLight(m_seg, link);
  int links = 0;
  m_view->GetLinkSum(m_seg, links);
  // On the last link the crossing prompt counts as already given. The flag stays set until the
  // next SegmentChange.
  if (link == links - 1) m_crossingSaid = true;
}

// Decides whether a segment is shown in two parts, a straight stretch and the last 50 metres
// before its action. GetNaviGuideSplitList repeats this condition for the route it is given, so
// change both together.
bool CDG::Splittable(int segment) const {
  int length = 0, m = 0, a = 0;
  if (!m_view || m_view->GetSegLength(segment, length) == 0) return false;
  m_view->GetSegAction(segment, m, a);
  return length >= 51 && m_view->IsIndoor(segment) == 0 && m_view->GetWalkType(segment) == 0 &&
         segment + 1 < m_segCount && m != 65;
}

// Adds up the indoor segments at the route's end, stopping at the first outdoor one: outdoor,
// indoor 30, indoor 40 gives 70.
int CDG::TrailingIndoorLength() const {
  int sum = 0;
  for (int s = m_segCount - 1; s >= 0 && m_view->IsIndoor(s) != 0; --s) {
    int length = 0;
    m_view->GetSegLength(s, length);
    sum += length;
  }
  return sum;
}

bool CDG::NameUsable(int segment) const {
  const char16_t* name = nullptr;
  int length = 0;
  if (m_view->GetRoadName(segment, 0, name, length) == 0) return false;
  return name != nullptr && length > 0 && !HasBrace(name, length);
}

// Picks a name by priority: destination when looking past the last segment, indoor road, walk
// type, then the road's own name. The current segment must be a valid index, as only the next one
// is checked against the end.
void CDG::RoadName(int segment, bool next, char16_t* out, int capacity, int& length) {
  std::u16string name;
  if (next && segment >= m_segCount) {
    name = m_destName;
  } else if (m_view->IsIndoor(segment) != 0) {
    name = m_indoorName;
  } else if (m_view->GetWalkType(segment) > 0) {
    name = m_walkNames[static_cast<size_t>(std::min(m_view->GetWalkType(segment), 31))];
  } else {
    const char16_t* road = nullptr;
    int n = 0;
    m_view->GetRoadName(segment, 0, road, n);
    name = road != nullptr && n > 0 ? std::u16string(road, road + n) : m_unnamed;
    // A name containing a brace is not fit to show and is replaced by the unnamed road.
    if (ToUtf8(name.data(), static_cast<int>(name.size()), 63).find('{') != std::string::npos) name = m_unnamed;
  }
  // Leaves room for the terminator, so a buffer of 64 holds at most 63 units.
  length = std::min<int>(static_cast<int>(name.size()), capacity - 1);
  std::copy(name.begin(), name.begin() + length, out);
  out[length] = 0;
}

void CDG::FillRecord() {
  tag_WDGNaviInfo& r = m_info;
  r.naviMode = m_emuStarted ? 2 : (m_gpsStarted ? 1 : 2);
  r.carLon = transToDouble(m_pos.x);
  r.carLat = transToDouble(m_pos.y);
  r.routeRemainDistance = RoundDistance(m_routeRemain);
  r.routeRemainTime = m_routeTime;
  const int segRounded = RoundDistance(m_segRemain);
  // A remaining distance that rounds to 0 is reported as 5 while the walker is still on the
  // segment.
  r.segmentRemainDistance = segRounded == 0 ? 5 : segRounded;
  r.segmentRemainTime = m_segTime;
  const bool split = Splittable(m_seg);
  // On a splittable 200-metre segment, the icon is 9 and the action waits in restAreaType while 51
  // or more metres remain. At 50 the action becomes the main icon and restAreaType previews what
  // follows: 15 on the last segment, 9 if the next one also starts with a straight part, otherwise
  // its action.
  if (split && m_segRemain >= 51) {
    r.iconType = 9;
    r.restAreaType = SegmentIcon(m_main, m_assist);
    r.splitPart = 1;
  } else {
    r.iconType = SegmentIcon(m_main, m_assist);
    r.splitPart = split ? 2 : 0;
    if (m_seg + 1 >= m_segCount) {
      r.restAreaType = 15;
    } else if (Splittable(m_seg + 1)) {
      r.restAreaType = 9;
    } else {
      r.restAreaType = SegmentIcon(m_nextMain, m_nextAssist);
    }
  }
  r.curSegmentIndex = m_seg;
  r.curLinkNumber = m_link;
  r.curPointNumber = m_point;
  int n = 0;
  RoadName(m_seg, false, m_curName, 128, n);
  r.curRoadName = m_curName;
  r.curRoadNameLength = n;
  RoadName(m_seg + 1, true, m_nextName, 64, n);
  r.nextRoadName = m_nextName;
  r.nextRoadNameLength = n;
  r.speedLimit = SpeedLimit(m_formWay, m_roadClass);
  double angle = 0;
  // If no angle can be computed, the previous direction stays in the record.
  if (m_view->CalcPointAngle(m_seg, m_point, angle) != 0) {
    r.carDirection = static_cast<int>(angle * 180 / std::numbers::pi) % 360;
  }
}

// Starting and stopping.

void CDG::Pause(int) {
  {
    // Scoped so that the GPS mutex is free before the emulator mutex is taken; StopEmulatorNavi
    // takes them in the opposite order, and holding both here could deadlock.
    Guard gps(m_gpsMutex);
    if (m_gpsStarted && !m_gpsPaused) {
      m_gpsPaused = true;
      return;
    }
  }
  Guard emu(m_emuMutex);
  if (m_emuStarted && !m_emuPaused) m_emuPaused = true;
}

void CDG::Resume(int) {
  {
    Guard emu(m_emuMutex);
    if (m_emuStarted) {
      if (m_emuPaused) {
        m_emuPaused = false;
        m_emuMutex.notifyAll();
      }
      // While emulation is on, GPS navigation stays paused behind it, so its flag is left alone.
      return;
    }
  }
  Guard gps(m_gpsMutex);
  m_gpsPaused = false;
}

// Returns 0 only when there is no route. If emulation is running it owns the cursor, so GPS is
// marked as started but no cursor move, phrase or record follows.
int CDG::StartGPSNavi() {
  Snapshot out;
  {
    Guard route(m_routeMutex);
    if (!m_view || m_segCount == 0) return 0;
  }
  const bool emu = m_emuStarted;
  bool chosen = false;
  {
    Guard gps(m_gpsMutex);
    m_gpsStarted = true;
    {
      // The statistics belong to the position thread, which reads them under
      // the route lock.
      Guard route(m_routeMutex);
      // Makes the next accepted position call OnNaviStart, so the statistics begin with a real fix
      // rather than with this call.
      m_statsStarted = false;
    }
    if (!emu) chosen = ChooseStart();
  }
  if (emu || !chosen) return 1;
  {
    Guard route(m_routeMutex);
    const int calc = m_frame != nullptr ? m_frame->GetRouteCalcType() : 0;
    // Calculation types 1, 3 and 4 get no departure phrase; the record is sent either way.
    if (m_view && calc != 1 && calc != 3 && calc != 4) {
      if (Dialect() == 5) {
        DialectText("步行起始音播报", 0, 2);
      } else {
        Say("从当前位置出发");
      }
      Flush(1);
    }
    FillRecord();
    out = Take(true);
  }
  Deliver(out);
  return 1;
}

void CDG::StopGPSNavi() {
  Guard gps(m_gpsMutex);
  if (m_gpsStarted) {
    Guard route(m_routeMutex);
    m_stats.OnNaviStop(m_gpsTime);
  }
  m_gpsStarted = false;
  m_gpsPaused = false;
}

int CDG::StartEmulatorNavi() {
  {
    Guard route(m_routeMutex);
    if (!m_view || m_segCount == 0) return 0;
  }
  {
    Guard gps(m_gpsMutex);
    // GPS navigation is paused, not stopped, so StopEmulatorNavi can let it continue.
    if (m_gpsStarted && !m_gpsPaused) m_gpsPaused = true;
  }
  Snapshot out;
  {
    Guard emu(m_emuMutex);
    {
      Guard route(m_routeMutex);
      m_startPending = true;
    }
    // A paused emulation continues from where it stood, without a new cursor or record. One
    // already running, by contrast, starts over through ChooseStart.
    if (m_emuStarted && m_emuPaused) {
      m_emuPaused = false;
      m_emuMutex.notifyAll();
      return 1;
    }
    // Set before ChooseStart because MoveCursor and FillRecord read this flag to pick the emulated
    // speed and the mode; it is taken back if no start is found.
    m_emuStarted = true;
    m_emuPaused = false;
    if (!ChooseStart()) {
      m_emuStarted = false;
      return 0;
    }
    m_emuMutex.notifyAll();
    Guard route(m_routeMutex);
    FillRecord();
    out = Take(true);
  }
  Deliver(out);
  return 1;
}

void CDG::StopEmulatorNavi() {
  Snapshot out;
  bool chosen = false;
  {
    Guard emu(m_emuMutex);
    if (!m_emuStarted) return;
    // Cleared before ChooseStart so the rebuilt record shows GPS mode where GPS navigation is on,
    // and the cursor returns to the last matched location or the route start. The early return
    // above makes a second call do nothing.
    m_emuStarted = false;
    m_emuPaused = false;
    if (!m_destroying) chosen = ChooseStart();
    m_emuMutex.notifyAll();
    {
      Guard gps(m_gpsMutex);
      m_gpsPaused = false;
    }
    if (chosen) {
      Guard route(m_routeMutex);
      out = Take(true);
    }
  }
  if (chosen) Deliver(out);
}

// Only files the request, answering 0 when nothing is being navigated or an earlier request is
// still pending. EmulatorCycle speaks it, during GPS navigation too.
int CDG::ManualPlay() {
  Guard route(m_routeMutex);
  if (m_manual) return 0;
  if (m_emuStarted || m_gpsStarted) {
    m_manual = true;
    m_emuMutex.notifyAll();
    return 1;
  }
  return 0;
}

void CDG::SetEmulatorSpeed(int kmh) {
  if (kmh < 0) return;
  Guard emu(m_emuMutex);
  m_emuSpeed = kmh;
}

void CDG::SetEmulatorJump() {
  Guard route(m_routeMutex);
  m_jump = true;
}

void CDG::SetPrepareVoiceTime(int ms) {
  Guard route(m_routeMutex);
  m_prepareVoice = std::max(ms, 0);
}

// Replaces the whole list; a null pointer just clears it.
void CDG::SetDestList(const tag_DestPoint* points, int count) {
  Guard route(m_routeMutex);
  m_dests.clear();
  for (int i = 0; points != nullptr && i < count; ++i) m_dests.push_back(points[i]);
}

void CDG::ResetDriveStatInfo(int, int routeLength, int routeTime, int keep) {
  Guard route(m_routeMutex);
  m_stats.Init(0, routeLength, routeTime, keep);
}

void CDG::GetDriveStatInfo(tag_WNaviStaticInfo& out) {
  Guard route(m_routeMutex);
  if (m_stats.HasStarted()) {
    out = m_stats.GetStaticInfo(m_gpsTime);
  } else {
    out.drivenTime = 0;
    out.drivenDistance = 0;
    out.averageSpeed = 0;
  }
}

void CDG::SetGPSTime(unsigned second) {
  Guard route(m_routeMutex);
  // Keeps the second within a day: 90000 becomes 3600.
  m_gpsTime = static_cast<int>(second % 86400u);
}

void CDG::SetContinueStateOnce() {
  Guard route(m_routeMutex);
  m_continueOnce = true;
}

int CDG::GetWalkDistance() {
  Guard route(m_routeMutex);
  return std::max(0, m_routeLengthAtStart - m_segRemain);
}

tag_WDGNaviInfo CDG::Record() {
  Guard route(m_routeMutex);
  return m_info;
}

int CDG::CursorSegment() {
  Guard route(m_routeMutex);
  return m_seg;
}

int CDG::SegmentRemain() {
  Guard route(m_routeMutex);
  return m_segRemain;
}

bool CDG::EmulatorRunning() { return m_emuStarted; }

// Positions.

void CDG::VPLocationChange(const VPLocation& l) {
  Snapshot out;
  {
    Guard route(m_routeMutex);
    // Only a matched location can take the walker back to an earlier
    // segment; an unmatched one carries the matcher's preset segment 0 and
    // must still reach the off-route reminder below.
    const bool matched = l.matchState == 1;
    // Returns before anything is stored, so a backward match does not disturb the last location
    // either. A match on the same segment passes.
    if (m_firstHandled && matched && l.segment < m_lastMatchedSegment) return;
    double moved = 0;
    // Zero coordinates mean no fix yet; without this test the first real fix would add a huge
    // distance to the statistics.
    if (m_gpsStarted && m_lastLoc.lon != 0 && m_lastLoc.lat != 0 && l.lon != 0 && l.lat != 0) {
      moved = Metres({m_lastLoc.lon, m_lastLoc.lat}, {l.lon, l.lat});
    }
    if (!matched && m_watching) {
      const int before = m_unmatched++;
      // The location that loses the match sets the count to 1, so the sixth unmatched one in a row
      // is the first to find 5 here. At least 181 seconds must also have passed since the last
      // reminder. After speaking, watching stops until the walker is matched and lost again.
      if (before >= 5 && m_gpsTime - m_lastReminder >= 181) {
        Say("您可能已偏离路线，请留意。");
        Flush(1);
        m_lastReminder = m_gpsTime;
        m_watching = false;
        m_unmatched = 0;
      }
    } else if (matched) {
      m_watching = false;
      m_unmatched = 0;
    }
    if (m_prevMatch == 1 && !matched) {
      if (m_gpsTime - m_lastTransition < 26) {
        moved = 0;
      } else {
        m_lastTransition = m_gpsTime;
      }
      m_watching = true;
      m_unmatched = 1;
    }
    m_prevMatch = l.matchState;
    // Stored even while paused or emulating, because ChooseStart places the cursor from it later.
    m_lastLoc = l;
    if (matched) m_lastMatchedSegment = l.segment;
    const bool run = m_gpsStarted && !m_gpsPaused && !m_emuStarted;
    if (run && PositionUpdate(l, true)) {
      if (!m_statsStarted) {
        m_statsStarted = true;
        m_stats.OnNaviStart(m_gpsTime, m_routeRemain);
      }
      m_stats.UpdateStaticInfo(l.speed, moved, m_gpsTime);
      const bool indoor = m_view->IsIndoor(m_seg) != 0;
      Flush(m_soundType);
      // Indoors the record is withheld, but sounds and way points still go out.
      out = Take(!indoor);
      // Has to follow Take, since assigning the new snapshot would wipe arrivals added earlier.
      JudgeArrival(out.arrivals);
    } else {
      out = Take(false);
    }
  }
  Deliver(out);
}

// Returns false and leaves the cursor untouched when the location is unmatched, from another route
// or out of range. Callers may rely on m_view after a true result.
bool CDG::PositionUpdate(const VPLocation& l, bool gps) {
  if (!m_view) return false;
  if (gps && l.routeId == m_routeId && l.segment == 0 && l.heading <= 360) {
    const int diff = std::abs(l.heading - l.direction);
    // The band is symmetric around 180, so no wrap handling is needed: 350 against 170 differs by
    // 180 and counts as reversed, while 350 against 10 differs by 340 and resets the count.
    if (diff >= 111 && diff <= 249) {
      ++m_reversed;
    } else {
      m_reversed = 0;
    }
  }
  int points = 0;
  if (l.matchState != 1 || l.routeId != m_routeId || l.segment < 0 || l.segment >= m_segCount ||
      m_view->GetSegPointSum(l.segment, points) == 0 || l.point < 0 || l.point >= points) {
    return false;
  }
  if (l.segment > 0) m_firstSegLeft = true;
  const tag_GeoPoint at{l.lon, l.lat};
  ComputeRemain(l.segment, l.point, at);
  MoveCursor(l.segment, l.point, at);
  FillRecord();
  PromptScheduler();
  return true;
}

// Reports each way point once. With way points on segments 2 and 5 and the cursor on 3, it reports
// number 1 as passed, then stops at the second. On its own segment, a way point counts as reached
// at 49 metres or less.
void CDG::JudgeArrival(std::vector<int>& reached) {
  for (size_t i = 0; i < m_arrivals.size(); ++i) {
    auto& [done, seg] = m_arrivals[i];
    if (done) continue;
    if (seg < m_seg) {
      done = true;
      reached.push_back(static_cast<int>(i) + 1);
      continue;
    }
    if (seg == m_seg && m_segRemain <= 49) {
      done = true;
      reached.push_back(static_cast<int>(i) + 1);
    }
    break;
  }
}

// Emulation.

void CDG::EmulatorCycle() {
  Snapshot out;
  {
    Guard route(m_routeMutex);
    if (m_manual && m_view) {
      ManualPrompt();
      Flush(3);
    }
    out = Take(false);
  }
  Deliver(out);
  if (!m_emuStarted || m_emuPaused) return;
  bool arrived = false;
  {
    Guard route(m_routeMutex);
    // Emulation may have been paused meanwhile.
    if (!m_emuStarted || m_emuPaused || !EmulatorStep()) return;
    const bool indoor = m_view->IsIndoor(m_seg) != 0;
    Flush(m_soundType);
    out = Take(!indoor);
    // Trailing indoor segments are left out, so the walk ends near the building: with 70 metres
    // indoors, it ends once less than 90 remain on the route.
    arrived = m_routeRemain - TrailingIndoorLength() < 20;
  }
  Deliver(out);
  if (arrived) {
    // Called after the route mutex is released, because this method takes the emulator mutex first
    // and the route mutex second.
    StopEmulatorNavi();
    if (m_frame != nullptr) m_frame->EndEmulatorNavi();
  }
}

// Spends one step's worth of metres along the route points, possibly passing several points and
// segments, then runs the same update chain as a real position.
bool CDG::EmulatorStep() {
  if (m_frame == nullptr || !m_view) return false;
  double step = static_cast<int>(m_emuSpeed.load() / 3.6);
  if (m_jump) {
    m_jump = false;
    // A jump stops 110 metres before the segment's end: with 300 left the step is 190. With 110 or
    // less left the request is used up by a normal step.
    if (m_segRemain > 110) step = m_segRemain - 110;
  }
  int seg = m_seg, pt = m_point;
  tag_GeoPoint pos = m_pos;
  for (int guard = 0; step > 0 && guard < 1000000; ++guard) {
    int points = 0;
    m_view->GetSegPointSum(seg, points);
    tag_GeoPoint target;
    bool toNext = false;
    if (pt + 1 < points) {
      m_view->GetSegPoint(seg, pt + 1, target);
    } else if (seg + 1 < m_segCount && m_view->GetSegPoint(seg + 1, 0, target) != 0) {
      toNext = true;
    } else {
      break;  // the end of the route
    }
    const double d = Metres(pos, target);
    if (toNext) {
      // A gap of up to 10 metres between segments is simply walked across, and the cursor enters
      // the next segment on reaching its first point.
      if (d <= 10) {
        if (step < d) {
          pos = Toward(pos, target, step / d);
          break;
        }
        pos = target;
        step -= d;
        ++seg;
        pt = 0;
        continue;
      }
      // Across a wider gap the walk stays on the old segment and halts 8 metres short. With a gap
      // of 30 and steps of 16, it moves 16, then 6, and the third pass finds 8 left and crosses.
      pos = Toward(pos, target, std::min(step, d - 8) / d);
      break;
    }
    // Coinciding points are skipped here, which also keeps the division below from having a zero
    // divisor.
    if (d <= 0 || step >= d) {
      pos = target;
      step -= d;
      ++pt;
      continue;
    }
    pos = Toward(pos, target, step / d);
    step = 0;
  }
  ComputeRemain(seg, pt, pos);
  MoveCursor(seg, pt, pos);
  FillRecord();
  PromptScheduler();
  return true;
}

// Guide lists.

tag_WNaviGuide* CDG::GetNaviGuideList(int& count, IRoute* route) {
  Guard lock(m_routeMutex);
  count = 0;
  if (route == nullptr) return nullptr;
  CRouteForDG view(route);
  int n = 0;
  view.GetSegmentSum(n);
  if (n <= 0) return nullptr;
  m_guide.clear();
  std::unique_ptr<CRouteForDG> saved = std::move(m_view);
  for (int s = 0; s < n; ++s) {
    tag_WNaviGuide g;
    int m = 0, a = 0;
    view.GetSegLength(s, g.length);
    view.GetSegTime(s, g.time);
    view.GetSegAction(s, m, a);
    g.icon = SegmentIcon(m, a);
    g.walkType = view.GetWalkType(s);
    g.indoor = view.IsIndoor(s);
    g.floor = view.GetFloor(s);
    g.segmentIndex = s;
    int points = 0;
    tag_GeoPoint last;
    view.GetSegPointSum(s, points);
    // The position is the segment's last point, where its action takes place; it stays 0 if the
    // segment has no points.
    if (points > 0 && view.GetSegPoint(s, points - 1, last) != 0) {
      g.lon = transToDouble(last.x);
      g.lat = transToDouble(last.y);
    }
    const char16_t* road = nullptr;
    int length = 0;
    view.GetRoadName(s, 0, road, length);
    if (g.indoor == 0 && g.walkType > 0) {
      const std::u16string& w = m_walkNames[static_cast<size_t>(std::min(g.walkType, 31))];
      g.name = w.c_str();
      g.nameLength = static_cast<int>(w.size());
    } else if (road != nullptr && length > 0) {
      // The pointer is stored without copying the text, so the entry is valid only as long as that
      // text is. Unlike RoadName, an indoor segment with its own road name keeps it here.
      g.name = road;
      g.nameLength = length;
    } else {
      const std::u16string& w = g.indoor != 0 ? m_indoorName : m_unnamed;
      g.name = w.c_str();
      g.nameLength = static_cast<int>(w.size());
    }
    m_guide.push_back(g);
  }
  m_view = std::move(saved);
  count = static_cast<int>(m_guide.size());
  return m_guide.data();
}

tag_WNaviGuide* CDG::GetNaviGuideSplitList(int& count, IRoute* route) {
  // Held through the nested call, which locks the same mutex again, so the lock must be
  // re-entrant. Holding it keeps another thread from rebuilding the plain list while it is read.
  Guard lock(m_routeMutex);
  count = 0;
  int n = 0;
  tag_WNaviGuide* plain = GetNaviGuideList(n, route);
  if (plain == nullptr) return nullptr;
  CRouteForDG view(route);
  m_splitGuide.clear();
  for (int i = 0; i < n; ++i) {
    tag_WNaviGuide g = plain[i];
    int m = 0, a = 0;
    view.GetSegAction(i, m, a);
    const bool split = g.length >= 51 && g.indoor == 0 && g.walkType == 0 && i + 1 < n && m != 65;
    if (!split) {
      m_splitGuide.push_back(g);
      continue;
    }
    tag_WNaviGuide straight = g;
    straight.icon = 9;
    straight.splitKind = 1;
    m_splitGuide.push_back(straight);
    // The second entry stands for the final 50 metres and keeps the action icon; both entries
    // share one segmentIndex.
    g.length = 50;
    g.splitKind = 2;
    m_splitGuide.push_back(g);
  }
  count = static_cast<int>(m_splitGuide.size());
  return m_splitGuide.data();
}

CDG* CDGFactory::GetInstance() {
  if (g_instance == nullptr) g_instance = new CDG();
  return g_instance;
}

// Joins the emulator thread through the destructor, so it must not run on that thread, for
// instance from a frame callback. Pointers obtained earlier become invalid, and a later
// GetInstance returns a new object that needs Init again.
void CDGFactory::Release() {
  delete g_instance;
  g_instance = nullptr;
}

// Init reads the flag, so set it before Init; a thread already started keeps running.
void CDGFactory::SetManualCycles(bool manual) { g_manual = manual; }

}  // namespace vudo
