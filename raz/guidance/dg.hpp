#pragma once
// The car engine's guidance module: it owns the guidance view of the active
// route, receives matched positions from vehicle position through the
// facade, and turns each one into a guidance step (remaining distances and
// times, the navigation information, announcements, pictures and arrival at
// way points and destination). Two threads of its own: the GPS thread steps
// on each accepted position, the emulator thread moves a simulated car along
// the route once per second.
//
// Locks. Control operations (pause, resume, start and stop of either kind)
// are serialised by one control mutex taken before any state mutex, so the
// emulator thread stopping itself at the end of the route can never
// deadlock against a host thread. The GPS-state and emulator mutexes guard
// their run flags, the location mutex the pending position, the guidance
// mutex the route view and every guidance value. A step builds its
// notifications under the guidance mutex as a snapshot of values and makes
// every frame call from that snapshot after releasing it: no frame call of
// a step, nor of route set-up or the start operations, is made with the
// guidance mutex held, and a route set-up on another thread cannot free
// what a notification reads.
//
// Time: every wait, sleep and interval runs on the engine clock
// (RAZ_BaseLib::GetClock()), so tests advance time instead of sleeping.
// `RunGPSCycle` and `RunEmulatorCycle` are the thread cycles without their
// waits, for tests and benchmarks that step guidance on their own thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/baselib/thread.hpp"
#include "raz/core/route/route_actions.hpp"
#include "raz/guidance/camera_info.hpp"
#include "raz/guidance/dg_plugins.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/guidance/navi_guide.hpp"
#include "raz/guidance/simple_gps_handler.hpp"
#include "raz/guidance/voice_words.hpp"
#include "raz/guidance/via_point.hpp"

class CRouteForDG;

// Step results of `vpLocationUpdateProc`.
enum : int {
  kStepDone = 1,
  kStepNoRoute = 2,
  kStepOtherRoute = 3,
  kStepBadSegment = 4,
  kStepBadPoint = 5,
  kStepNoRemain = 6,
  kStepNotOnRoute = 7,
};

// Form ways 3, 6 and 8 (the roads that the voice treats alike when it names
// or skips the next road).
inline bool isFormWay368(int f) { return f == 3 || f == 6 || f == 8; }

// Announcement scenes.
enum : int { kSceneRouteReady = 1, kSceneStartSummary = 2, kSceneOrdinary = 3, kSceneEndSummary = 4 };

class CDG final : public IDG {
 public:
  CDG();
  ~CDG() override;
  CDG(const CDG&) = delete;
  CDG& operator=(const CDG&) = delete;

  // --- IDG ---
  int Init(IFrameForDG* frame, char* workPath) override;
  int GetNaviState() override;
  int IsPause() override;
  int Pause() override;
  int Resume() override;
  int StartGPSNavi() override;
  int StopGPSNavi(int showStatistics) override;
  int StartEmulatorNavi() override;
  int StopEmulatorNavi() override;
  int ManualPlay() override;
  int SetNaviRoute(raz::IRoute* route, int fromStart, int segment, int point, tag_GeoPoint position) override;
  void SetUserGuideFlag(int flags) override;
  tag_NaviGuide* GetNaviGuideList(int& count, raz::IRoute* route) override;
  tag_CameraInfo* GetAllCamera(int& count, raz::IRoute* route) override;
  void VPLocationChange(VPLocation const& location) override;
  void SetEmulatorSpeed(int kmh) override { m_emulatorSpeed.store(kmh); }
  void SetEmulatorJump() override { m_jumpRequest.store(1); }
  void SetNaviPlayType(NaviPlayType type) override { m_playType.store(type); }
  void SetIsPlayEleye(int on) override { m_playEleye.store(on); }
  void SetPrepareVoiceTime(int msPerCharacter) override { m_msPerCharacter.store(msPerCharacter); }
  int SetDestList(tag_DestPoint* points, int count) override;
  int IsSoundConflict() override;
  void InitDriveStatInfo(int a, int b, int c, int d) override;
  void ResetDriveStatInfo() override;
  int GetDriveStatInfo(tag_NaviStaticInfo* info) override;
  int GetDriveDetail(DriveDetail* detail) override;
  void SetGPSTime(unsigned int secondOfDay, int year, int month, int day) override;
  void SetContinueStateOnce() override;
  int ReloadWorkPath(char const* path, int flag) override;
  void SetVoiceType(int type) override { m_voiceType.store(type); }
  int GetEventCount() override;
  int GetEvents(tag_EventTip* events, int& count) override;
  void SetSimpleGps(tag_SimpleGpsData* fix) override { m_simpleGps.SetGps(fix); }

  // Takes the frame without starting the threads, for tests and tools that
  // run the cycles themselves on their own thread.
  void SetFrame(IFrameForDG* frame) { m_frame = frame; }

  // --- The thread cycles without waits ---
  // Steps on the pending position when there is one and GPS guidance runs
  // unpaused, then notifies. 1 when a step ran.
  int RunGPSCycle();
  // One emulator tick with its notifications and the stop at the end of
  // the route. 1 when a tick ran.
  int RunEmulatorCycle();

  // --- The guidance step (guidance mutex taken inside) ---
  int vpLocationUpdateProc(const VPLocation& location);

  // --- Read-outs for tests and tools (copies taken under the guidance mutex) ---
  std::vector<tag_ViaPoint> ViaPoints();
  tag_DGNaviInfo NaviInfo();  // name pointers cleared
  unsigned int RouteRemainDistance();
  unsigned int SegmentRemainDistance();
  // How far the car goes before the next maneuver announcement is due, as
  // the last on-route pass found it (0 when due now or not known).
  int DistanceToNextVoice();
  int CurrentSegment();
  tag_GeoPoint CarPoint();
  // Puts text in the announcement buffer (appended when it fits 255 units).
  int AppendSound(const char16_t* text, int length);
  // The announcement buffer's text (what the next flush would say).
  std::u16string SoundText();
  // The novice form of the route-ready sentence, appended to the
  // announcement buffer: "准备出发，预计" the duration "后，到达目的地".
  // Guidance says the plain route-ready sentence instead; kept for tools.
  int playRouteReady_greenHand(int routeSeconds);

  // The rules of the navigation information.
  static int getNaviIcon(raz::MainAction main, raz::AssistantAction assistant);
  static int getLimitedSpeed(int formWay, int roadClass);
  // Direction 1-8 (north, north-east ... north-west) of a heading in
  // radians; 0 on a sector boundary.
  static int Angle2Direction(double angle);
  // The end summary's rules on the destination name: "家" and "公司" are
  // special places (never told on which side they lie); a name of 1 to 12
  // units is said, a longer or empty one gives "目的地".
  static bool isSpecialPlace(std::u16string_view name);
  static bool isNeedPlayDestName(std::u16string_view name);
  // Ring-road form of a road name for the continue sentence.
  static std::u16string filterLoopRoadName(int formWay, std::u16string_view name);

 private:
  class CGPSThread final : public RAZ_BaseLib::IRunnable {
   public:
    explicit CGPSThread(CDG* owner) : m_owner(owner) {}
    void run() override;

   private:
    CDG* m_owner;
  };
  class CEmulatorThread final : public RAZ_BaseLib::IRunnable {
   public:
    explicit CEmulatorThread(CDG* owner) : m_owner(owner) {}
    void run() override;

   private:
    CDG* m_owner;
  };

  // An announcement taken out of the buffer, to be played after unlocking.
  struct Sound {
    std::u16string text;
    int scene = kSceneOrdinary;
    int phrase = -1;
  };
  // What one step tells the frame, in this order, built under the guidance
  // mutex and played after it.
  struct Notice {
    std::vector<int> arrivals;
    int laneNotice = 0;  // 0 none, 1 hide, 2 show
    std::vector<unsigned char> laneBack, laneSelect;
    bool parallel = false;
    int parallelStatus = 0;
    tag_DGNaviInfo info;
    std::u16string currentName, nextName;
    bool cameras = false;
    bool passCamera = false;
    int cameraCount = 0;
    tag_RouteCameraInfo cameraList[4];
    int toll = 0;  // 1 hide, 2 show
    int tollCost = 0;
    std::u16string tollName;
    bool passTurningPoint = false;
    bool frontTraffic = false;
    bool arriveDestination = false;
    bool readyToShowEnd = false;
    int skipWay = 0;  // way id to skip, 0 none
    int trafficRequest = 0;  // 1 open, 2 close the front-traffic requests
    bool lockTip = false;
    std::u16string lockTipText;
    int lockTipIcon = 0, lockTipDistance = 0;
    bool sound = false;
    Sound announcement;
  };

  void ThreadGPS();
  void ThreadEmulator();

  // Notifications: built under the guidance mutex, played after it.
  void buildNotice(Notice& notice);
  void playNotice(Notice& notice);
  void notifyAfterChanged();
  void notifyNaviInfo();  // UpdateNaviInfor alone
  void takeNaviInfo(Notice& notice);
  bool takeSound(int scene, Sound& sound);
  void playSound(const Sound& sound);
  void flushNaviSound(int scene);
  int hideInfo();
  void notifyShowStaticInfo();
  bool showStaticDue();
  // Asks the frame its answers for the next step (no lock held).
  void askFrame();

  // Guidance data (guidance mutex held).
  int calcRemainDistAndTime(unsigned int segment, unsigned int point, const tag_GeoPoint& car);
  void carLocationChange(unsigned int segment, unsigned int point, const tag_GeoPoint& car);
  void updateDGNaviInfo(const tag_GeoPoint& car, int direction);
  int updateNavigation();
  void updateLinkInfo(bool segmentChanged);
  void getInRoadName();
  void getOutRoadName();
  int getRoadGrade(unsigned int segment);
  int getCurrentCarSpeed();
  void restBookkeeping(int distance);

  // Route set-up, start positioning, arrival (guidance mutex held).
  int initForRouteSuccess(int fromStart, unsigned int segment, unsigned int point, const tag_GeoPoint& position);
  int initForStartNavi();
  int initParaForStartNavi(int atStart, unsigned int segment, unsigned int point, const tag_GeoPoint& position);
  void judgeArrive();
  int playRouteReady();
  int playCurrent();

  // Announcements: when to speak (dg_voice.cpp).
  const VoiceGradeTable& gradeTable() const;
  int maneuverDistance() const;
  bool isLastSegment() const;
  void segmentChange(unsigned int segment, unsigned int point);
  void shapePointChange(unsigned int point);
  void linkChanged(unsigned int link);
  void updatePlayToken();
  void voiceLocationStep();
  void trafficPlayJudge();
  int isSpareTime();
  int calcVoiceContinueDist(int ms);
  int confirmClass() const;
  int getIdealConfirmDist();
  int getPlayGrade();
  int conflictProcess();
  void discardSound();
  int nextSegmentDistance();
  int calcDistToNextVoice();
  int calcDistToNextVoiceFork();
  void setPlayState(int d);
  int playCommonNavi();
  void countForkNum();
  int playCountFork();
  int playAfterPass();
  int playRandomDistance(int grade);
  void restartIdleTimer();
  int isNeedPlayIdle();
  int isNeedPlayDestDistTime();
  int playRouteInfo();
  int playStartSummary();
  int playOnRoute();
  int playEndSummary();
  // "您已进入" and the city or district the car has just entered.
  int playCityEntry();
  int appendText(const char16_t* text, int length);

  // Announcements: cameras, traffic lights, service areas, warning signs,
  // tunnels, the night reminder and personalised remarks
  // (dg_voice_facility.cpp).
  int cameraSpeed();
  int timeOfDay();
  int playCamera();
  static const char16_t* makeCameraTypeText(int type);
  void resetTrafficLights(unsigned int segment);
  int playTrafficLight(int grade);
  int playCountTrafficLight(int grade);
  void updateTrafficLight();
  bool withinLightNotice(int grade);
  int isNeedPlaySAPA();
  int playSAPA();
  void resetLocale();
  void updateLocaleInfo();
  int isNeedPlayLocale();
  int playLocale(int kind);
  void greenHandVoice(int kind, int mode);
  int isNeedPlayTurninfo();
  int playTurninfo();
  int playTunnelAfterPass();
  int playNightRemind();
  int personalizedVoice(int voiceType, int kind);

  // Announcements: the words (dg_voice_sentence.cpp).
  CVoiceText voice();
  void playMainAction(int main, bool withName);
  void playAssitAction(int main, int assistant);
  void playAction(int main, int assistant, bool extras);
  void playSlope();
  int playFixedDistance(int grade);
  void tryPlayTrafficLight();
  bool isEndOfRoad();
  bool isNeedPlayProximity(int grade);
  int playProximity(int grade);
  bool isNeedPlayTarget(int grade);
  void playTarget(int grade, bool extras);
  void playCountCommon(int n);
  void playCountRound(int n);
  void playEnterRing();
  void chooseRampWording();
  bool isLeaveFreeway();
  bool isNeedPlayRoadName();
  std::u16string getSegNonSlipOutRoadName();
  void playRampWording(bool comma);
  void playLongDist();
  void playDestDistTime(unsigned int remain, unsigned int seconds);
  void playEndSummaryWords(int side);
  int isSpecialGuidePlace();
  void setLockScreenTip();
  int calcRouteStarDirection();

  // Lanes (dg_lane.cpp).
  void resetLanes();
  void updateLaneInfo();
  void rereadLastLinkLanes();
  int isNeedPlayLane();
  int playLane();
  int playCurLane();

  // Emulator (guidance mutex held).
  void emulatorProc();

  // Controls without the control mutex.
  int pauseLocked();
  int resumeLocked();
  int stopEmulatorLocked();

  // Links.
  IFrameForDG* m_frame = nullptr;
  CRouteForDG* m_routeView = nullptr;
  raz::IRoute* m_route = nullptr;  // the route the view holds
  std::atomic<int> m_routeUID{-1};

  // Announcement buffer.
  char16_t m_sound[256] = {};
  int m_soundLength = 0;
  int m_phrase = -1;
  int m_scene = kSceneOrdinary;

  // Run flags.
  std::atomic<int> m_gpsOn{0}, m_emulatorOn{0}, m_gpsPaused{0}, m_emulatorPaused{0};
  std::atomic<int> m_destroying{0};
  std::atomic<int> m_manualRequest{0};
  std::atomic<int> m_threadsStarted{0};
  std::atomic<int> m_positionSeen{0};

  // Locks.
  RAZ_BaseLib::Mutex m_controlMutex, m_gpsMutex, m_emulatorMutex, m_guidanceMutex, m_locationMutex;

  // Threads.
  CEmulatorThread* m_emulatorRunnable = nullptr;
  RAZ_BaseLib::Thread* m_emulatorThread = nullptr;
  CGPSThread* m_gpsRunnable = nullptr;
  RAZ_BaseLib::Thread* m_gpsThread = nullptr;

  // Position hand-off (location mutex).
  VPLocation m_pending;
  int m_pendingFlag = 0;
  int m_acceptedSeg = -1;  // segment of the newest on-route position accepted
  VPLocation m_working;

  // Navigation information and progress (guidance mutex).
  tag_DGNaviInfo m_naviInfo;
  char16_t m_inRoadName[64] = {};
  int m_inRoadNameLength = 0;
  char16_t m_outRoadName[64] = {};
  int m_outRoadNameLength = 0;
  char16_t m_stopRoadName[64] = {};
  int m_nameRefresh = 3;
  int m_cameraCount = 0;
  tag_RouteCameraInfo m_cameras[4];
  unsigned int m_segCount = 0;
  unsigned int m_routeLengthAtSetUp = 0;
  unsigned int m_curSeg = 0, m_curPoint = 0, m_curLink = 0;
  unsigned int m_routeRemainDist = 0, m_segRemainDist = 0, m_routeRemainTime = 0, m_segRemainTime = 0;
  tag_GeoPoint m_carPoint;
  int m_dist3s = 0;
  int m_roadGrade = 2;
  int m_roadClass = 7, m_formWay = 1, m_linkType = 0, m_ownership = 0, m_trafficState = 0;
  int m_nextRoadClass = 11, m_nextFormWay = 17, m_nextLinkType = 4, m_nextOwnership = 0;
  raz::MainAction m_mainAction = raz::MainAction_None;
  raz::AssistantAction m_assistantAction = raz::AssistantAction_None;

  // Way points and arrival.
  std::vector<tag_ViaPoint> m_vias;
  bool m_hasDest = false;
  tag_ViaPoint m_dest;
  std::vector<int> m_arrivals;
  int m_viaPassed = 0;
  int m_viaIndex = -1;
  int m_continueOnce = 0;
  int m_calcType = 2;

  // Notification bookkeeping.
  int m_carStartSent = 0, m_statisticsStarted = 0, m_camerasShown = 0, m_lanesShown = 0, m_laneNotice = 0;
  int m_frontTraffic = 0, m_endStaticSent = 0, m_showStaticDue = 0;
  // Read by the GPS cycle before it takes the guidance mutex.
  std::atomic<int> m_turningNotice{0};
  int m_thenSeg1 = -1, m_thenSeg2 = -1;

  // The frame's answers, asked before the guidance mutex is taken so that
  // no frame call is made while it is held.
  int m_askedSpare = 1, m_askedSpeed = 0, m_askedCalcType = 2;
  std::vector<unsigned char> m_laneBack, m_laneSelect;

  // Announcement state kept for the scheduler.
  int m_startSummaryState = 0;  // 0 not played
  int m_startSummaryPlayed = 0;
  int m_endSummaryPlayed = 0;
  int m_manualGiven = 0;
  int64_t m_flushTickMs = 0;
  int64_t m_speechMs = 0;
  unsigned int m_flushRemain = 0;
  // The confirmation stage flag (0 open, 2 done); the GPS cycle reads it
  // before taking the guidance mutex.
  std::atomic<int> m_confirmDone{0};

  // Announcement state of the current segment (see dg_voice.cpp).
  enum : int { kRampNone = 353, kRampEnterNamed = 181, kRampLeaveFreeway = 256 };
  unsigned int m_segLength = 0;
  raz::MainAction m_nextMain = raz::MainAction_None;
  raz::AssistantAction m_nextAssistant = raz::AssistantAction_None;
  int m_prevAssistant = 0;
  int m_farDone = 0, m_midDone = 0, m_fiveDone = 0, m_nearDone = 0, m_slowDone = 0;
  int m_spoken = 0, m_pendingPrompt = 0, m_thenToken = 0, m_targetToken = 0, m_targetSaid = 0;
  int m_forkCount = -1, m_forkOrdinalSaid = 0, m_lastForkSaid = -1, m_ordinalInSentence = 0;
  int m_ringNameMark = 0;
  int m_parked = 0, m_parkReplayed = 0;
  tag_GeoPoint m_parkPos;
  int m_rampWording = kRampNone, m_rampNameSaid = 0;
  int m_nextSegDistCache = -1;
  int m_hasLight = 0;
  unsigned int m_lightDist = 0;
  int m_distToNextVoice = 0;
  int m_forced = 0;
  int m_skipWay = 0;
  // Front-traffic requests: open while far enough before the maneuver.
  int m_trafficOpen = 0, m_trafficChange = 0, m_trafficAsked = 0;
  // Lock-screen tip of the last far or mid announcement, sent with the step.
  bool m_lockTip = false;
  std::u16string m_lockTipText;
  int m_lockTipIcon = 0, m_lockTipDistance = 0;
  unsigned int m_idleDueDist = 0;
  int64_t m_idleTickMs = 0;
  // Lanes of the current segment.
  unsigned char m_backLane[8] = {15, 15, 15, 15, 15, 15, 15, 15};
  unsigned char m_takeLane[8] = {15, 15, 15, 15, 15, 15, 15, 15};
  unsigned char m_prevBackLane[8] = {15, 15, 15, 15, 15, 15, 15, 15};
  int m_laneValid = 0, m_laneLink = -1, m_laneReadDist = 0, m_lanePointDist = 0, m_lanePlayed = 0;
  int m_curLaneState = 0;

  // Rest bookkeeping (service areas).
  int m_restApproach = 0;
  unsigned int m_restRemain = 0;
  int64_t m_restStartSecond = 0;
  int64_t m_motorwayClockSecond = -1;
  int m_destReminderOnce = 0;
  int64_t m_destReminderSecond = 0;
  int m_atServiceArea = 0;

  // Settings.
  std::atomic<int> m_emulatorSpeed{60}, m_jumpRequest{0}, m_msPerCharacter{280}, m_playType{1}, m_playEleye{1};
  std::atomic<int> m_voiceType{0}, m_userGuideFlag{0};
  std::atomic<unsigned int> m_secondOfDay{0};
  std::atomic<int> m_year{0}, m_month{0}, m_day{0};

  // Cameras, lights, service areas and warning signs (dg_voice_facility.cpp).
  int m_sectionSpeed = -1;  // highest speed while passing a speed camera, -1 none
  int m_passCamera = 0;
  int m_lightCount = 0;  // lights of the segment minus one
  int m_lightState = 0;
  int m_lightNoticeLink = -1, m_lightNoticeDist = -1;
  int m_twoLightState = -1, m_twoLightGap = 0;
  int m_localeValid = 0, m_localeFrom = 0, m_localeLink = -1, m_localeDist = 0, m_localeKind = 0, m_localePlayed = 0;
  int m_villageDist = -1, m_villageAnnounce = 1;

  // Host-facing guide list, owned until the next call.
  std::vector<tag_NaviGuide> m_guideList;
  std::vector<std::u16string> m_guideNames;
  // Whole-route camera lists: the newest and the one before it, so a list
  // still being read by another caller is not freed by the next call.
  std::vector<tag_CameraInfo> m_cameraLists[2];
  int m_cameraListNewest = 0;

  // Plug-ins.
  CCrossPlugin* m_cross = nullptr;
  CCameraPool m_cameraPool;
  CSAPAPool m_saPool;
  CPlayCrossPlugin m_playCross;
  CJamPlayPlugin m_jamPlay;
  CNaviStaticPlugin m_static;
  CCityCodePlugin m_cityCode;
  CTollGatePlugin m_tollGate;
  CScenePlayPlugin m_scenePlay;
  CExitControl m_exitControl;
  CParallePlugin m_parallel;
  CTurnInfoPlugin m_turnInfo;
  CNonGuidePointPlugin m_nonGuide;
  SimpleGpsHandler m_simpleGps;
  int m_rememberedScene = 0;
};
