#pragma once
// Walking guidance: follows the walker along the navigated route, from
// matched positions the position module hands it or from its own emulated
// walk, moves its cursor (segment, point, link), fills the navigation
// record, speaks its prompts at the right distances, reports way points and
// the destination, reminds a walker who stays off the route and feeds the
// walking statistics. It also builds the two guide lists.
//
// Threads: the facade's callers, the position thread (VPLocationChange) and
// the emulator thread. The route mutex serialises the route view, cursor,
// record and voice buffer; the GPS-state mutex the GPS flags, the emulator
// mutex the emulation flags and the emulator's waits. When two are held the
// GPS-state or emulator mutex comes first. The frame gets the record and the
// voice text with the route mutex released. `EmulatorCycle` is one pass of
// the emulator thread, so tests step the walk themselves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "vudo/baselib/mutex.hpp"
#include "vudo/baselib/thread.hpp"
#include "vudo/core/facade/iframe_for_vudo.hpp"
#include "vudo/core/route/i_route.hpp"
#include "vudo/guidance/iframe_for_dg.hpp"
#include "vudo/guidance/mark_poi_pool.hpp"
#include "vudo/guidance/route_for_dg.hpp"
#include "vudo/guidance/static_plugin.hpp"
#include "vudo/position/vp_location.hpp"

namespace vudo {

struct tag_DestPoint {
  uint32_t lon = 0;  // engine units
  uint32_t lat = 0;
};

enum NaviPlayType : int32_t { kNaviPlayTypeDefault = 2 };

struct tag_WNaviGuide {
  int32_t length = 0;
  int32_t time = 0;
  int32_t icon = 0;
  const char16_t* name = nullptr;
  int32_t nameLength = 0;
  double lon = 0, lat = 0;
  int32_t walkType = 0;
  int32_t indoor = 0;
  int32_t floor = 0;
  int32_t splitKind = 0;
  int32_t segmentIndex = 0;
};

class IDG {
 public:
  virtual int Init(IFrameForDG* frame, const char* workPath) = 0;
  virtual void Pause(int unused) = 0;
  virtual void Resume(int unused) = 0;
  virtual int StartGPSNavi() = 0;
  virtual void StopGPSNavi() = 0;
  virtual int StartEmulatorNavi() = 0;
  virtual void StopEmulatorNavi() = 0;
  virtual int ManualPlay() = 0;
  virtual void SetNaviRoute(IRoute* route, int fromStart, unsigned segment, unsigned point,
                            tag_GeoPoint position) = 0;
  virtual tag_WNaviGuide* GetNaviGuideList(int& count, IRoute* route) = 0;
  virtual tag_WNaviGuide* GetNaviGuideSplitList(int& count, IRoute* route) = 0;
  virtual void VPLocationChange(const VPLocation& location) = 0;
  virtual void SetEmulatorSpeed(int kmh) = 0;
  virtual void SetEmulatorJump() = 0;
  virtual void SetNaviPlayType(NaviPlayType type) = 0;
  virtual void SetPrepareVoiceTime(int ms) = 0;
  virtual void SetDestList(const tag_DestPoint* points, int count) = 0;
  virtual void ResetDriveStatInfo(int startSecond, int routeLength, int routeTime, int keep) = 0;
  virtual void GetDriveStatInfo(tag_WNaviStaticInfo& out) = 0;
  virtual void SetGPSTime(unsigned second) = 0;
  virtual void SetContinueStateOnce() = 0;
  virtual void SetBusWalkNavi(int on) = 0;
  virtual int GetWalkDistance() = 0;
  virtual ~IDG() = default;
};

class CDG : public IDG {
 public:
  CDG();
  ~CDG() override;
  CDG(const CDG&) = delete;
  CDG& operator=(const CDG&) = delete;

  int Init(IFrameForDG* frame, const char* workPath) override;
  void Pause(int) override;
  void Resume(int) override;
  int StartGPSNavi() override;
  void StopGPSNavi() override;
  int StartEmulatorNavi() override;
  void StopEmulatorNavi() override;
  int ManualPlay() override;
  void SetNaviRoute(IRoute* route, int fromStart, unsigned segment, unsigned point, tag_GeoPoint position) override;
  tag_WNaviGuide* GetNaviGuideList(int& count, IRoute* route) override;
  tag_WNaviGuide* GetNaviGuideSplitList(int& count, IRoute* route) override;
  void VPLocationChange(const VPLocation& location) override;
  void SetEmulatorSpeed(int kmh) override;
  void SetEmulatorJump() override;
  void SetNaviPlayType(NaviPlayType type) override { m_playType = type; }
  void SetPrepareVoiceTime(int ms) override;
  void SetDestList(const tag_DestPoint* points, int count) override;
  void ResetDriveStatInfo(int startSecond, int routeLength, int routeTime, int keep) override;
  void GetDriveStatInfo(tag_WNaviStaticInfo& out) override;
  void SetGPSTime(unsigned second) override;
  void SetContinueStateOnce() override;
  void SetBusWalkNavi(int on) override { m_busWalk = on; }
  int GetWalkDistance() override;

  // One pass of the emulator thread without its waits.
  void EmulatorCycle();
  // The seed of the phrase and dialect-mark choices.
  void SetRandomSeed(unsigned seed) { m_random.seed(seed); }
  // Tests read the cursor and the record.
  tag_WDGNaviInfo Record();
  int CursorSegment();
  int SegmentRemain();
  bool EmulatorRunning();

 private:
  class CEmulatorThread;
  struct Snapshot;

  // Cursor and record (route mutex held).
  bool ChooseStart();
  bool PositionUpdate(const VPLocation& l, bool gps);
  void ComputeRemain(int segment, int point, const tag_GeoPoint& pos);
  void MoveCursor(int segment, int point, const tag_GeoPoint& pos);
  void SegmentChange();
  void PointChange();
  void LinkChange(int link);
  void FillRecord();
  void RoadName(int segment, bool next, char16_t* out, int capacity, int& length);
  bool Splittable(int segment) const;
  int TrailingIndoorLength() const;
  bool EmulatorStep();
  Snapshot Take(bool sendRecord);
  void Deliver(Snapshot& s);
  void JudgeArrival(std::vector<int>& reached);

  // Voice (route mutex held).
  void Say(const char* utf8);
  void SayPhrase(int index) { Say(PhraseText(index)); }
  void SayName(const char16_t* name, int length);
  static const char* PhraseText(int index);
  void ClearVoice() { m_voiceLength = 0; }
  void Flush(int soundType);
  bool SpareTime();
  void PromptScheduler();
  void StartAnnouncement();
  void MarkWindowsWhilePending();
  bool OnRoutePrompts();
  bool RouteInformationPrompts();
  bool WindowPrompts(bool manual);
  bool FixedDistancePrompt(int grade, bool manual);
  void ActionSentence(int grade);
  void MainPart();
  void AssistantPart(int grade);
  void TargetPrompt();
  void AlongRoadPrompt();
  void DistancePrompt(int grade, bool manual);
  void LongDistancePrompt();
  void IdlePrompt();
  bool CrossingPrompt();
  void ManualPrompt();
  void EndAnnouncement();
  // The event text with a dialect mark chosen among marks first..last.
  void DialectText(const char* event, int first, int last);
  bool NameUsable(int segment) const;
  int Dialect();
  void Vibrate();

  IFrameForDG* m_frame = nullptr;
  std::string m_workPath;
  std::unique_ptr<CRouteForDG> m_view;
  int m_segCount = 0;
  int m_routeId = -1;

  // Written under their mutexes; read without them where a step needs
  // them, so no thread takes the GPS-state or emulator mutex inside the
  // route mutex.
  std::atomic<bool> m_gpsStarted{false}, m_gpsPaused{false}, m_emuStarted{false}, m_emuPaused{false};
  std::atomic<bool> m_destroying{false};
  VUDO_BaseLib::Mutex m_gpsMutex, m_emuMutex, m_routeMutex;
  std::unique_ptr<CEmulatorThread> m_runnable;
  std::unique_ptr<VUDO_BaseLib::Thread> m_thread;
  std::atomic<int> m_emuSpeed{60};
  bool m_jump = false;
  NaviPlayType m_playType = kNaviPlayTypeDefault;
  int m_busWalk = 0;
  bool m_continueOnce = false;

  int m_seg = 0, m_point = 0, m_link = 0;
  int m_roadClass = 7, m_formWay = 1, m_linkType = 0;
  int m_main = 0, m_assist = 0, m_nextMain = 0, m_nextAssist = 0;
  int m_segLength = 0;
  tag_GeoPoint m_pos;
  int m_speed = 0;  // m/s
  bool m_firstHandled = false;

  int m_routeRemain = 0, m_routeTime = 0, m_segRemain = 0, m_segTime = 0, m_routeLengthAtStart = 0;

  VPLocation m_lastLoc;
  int m_lastMatchedSegment = 0;  // segment of the last matched location received
  int m_prevMatch = 0;
  bool m_watching = false;
  int m_unmatched = 0;
  int m_lastReminder = 0;
  int m_lastTransition = -100000;
  int m_reversed = 0;
  bool m_firstSegLeft = false;
  bool m_statsStarted = false;

  std::vector<std::pair<bool, int>> m_arrivals;
  std::vector<tag_DestPoint> m_dests;
  int m_destToEnd = 50;
  int m_gpsTime = 0;

  // Voice.
  char16_t m_voice[256] = {};
  int m_voiceLength = 0;
  std::vector<std::pair<int, std::u16string>> m_outbox;
  int m_soundType = 3;
  uint32_t m_flushTick = 0;
  uint32_t m_expected = 0;
  bool m_flushed = false;
  int m_prepareVoice = 280;
  bool m_farSaid = false, m_middleSaid = false, m_nearSaid = false, m_realSaid = false, m_targetSaid = false;
  bool m_crossingSaid = false;
  int m_afterPass = 0;
  int m_lastFork = 0;
  bool m_startPending = false, m_endSaid = false, m_manual = false, m_skipOnce = false;
  int m_idleMark = 0;
  uint32_t m_idleTick = 0;
  int m_forkCount = 0;
  int m_linkLight = 0;
  int m_lightNotice = -1;
  bool m_wrongDone = false;
  bool m_targetAllowed = false;
  std::minstd_rand m_random{1};

  tag_WDGNaviInfo m_info;
  char16_t m_curName[128] = {};
  char16_t m_nextName[64] = {};
  std::vector<tag_WNaviGuide> m_guide, m_splitGuide;
  std::vector<std::u16string> m_walkNames;
  std::u16string m_unnamed, m_indoorName, m_destName;
  CMarkPOIPool m_pool;
  CWTBTStaticPlugin m_stats;
};

class CDGFactory {
 public:
  static CDG* GetInstance();
  static void Release();
  // Tests: instances made afterwards start no emulator thread at Init;
  // EmulatorCycle drives them.
  static void SetManualCycles(bool manual);
};

}  // namespace vudo
