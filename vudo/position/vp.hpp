#pragma once
// The walking position module. The facade hands it every fix (SetNmea); its
// thread filters the fix, matches it against the navigated route and, when
// multiple-route matching is on, the other routes of its team (one matcher
// each), and pushes the result through the position frame: a matched or
// unmatched position, a projected one while unmatched, a raw one without a
// route, a GPS exception for repeated fixes, and a reroute once the matcher
// judges the walker off the route and the consecutive-reroute judgement
// lets it through.
//
// Threads: the facade's callers and the module's own thread. The data mutex
// guards the fix, route, matchers and results; the thread mutex the stop
// flag and the thread's 200 ms waits. They are never held together, and the
// frame is called with neither held. `RunOnce` is one cycle of the thread,
// so tests drive the module step by step.

#include <cstdint>
#include <memory>
#include <vector>

#include "vudo/baselib/mutex.hpp"
#include "vudo/baselib/thread.hpp"
#include "vudo/core/route/i_route_manager.hpp"
#include "vudo/position/gps_parser.hpp"
#include "vudo/position/iframe_for_vp.hpp"
#include "vudo/position/lmm.hpp"

namespace vudo {

// Holds back reroutes that come too quickly after each other.
class JudgeReroute {
 public:
  enum Verdict { kReroute = 0, kTooSoon = 1, kWaiting = 2, kLimited = 3, kSameRouteTooSoon = 4 };
  // 1 when a reroute should be asked for.
  int JudgeRerouteForConsecutive(int routeId, int travel, int gpsSecond);
  void ResetWaitingState(int gpsSecond);
  int Verdict() const { return m_verdict; }

 private:
  uint16_t m_quick = 0;
  uint32_t m_rerouteTick = 0;
  int m_rerouteSecond = 0;
  bool m_limit = false;
  int m_verdict = kReroute;
  int m_lastRoute = -1;
  bool m_waiting = false;
  uint32_t m_changeTick = 0;
  int m_changeSecond = 0;
  bool m_any = false;
};

class IVP {
 public:
  virtual int Init(IFrameForVP* frame, IRouteManager* routes, const char* workPath) = 0;
  virtual void SetNaviRoute(IRoute* route) = 0;
  virtual void SetNmea(const tag_NmeaData& fix) = 0;
  virtual int GetGPSList(tag_LocPoint* out, int capacity) = 0;
  virtual void GetVPLocation(VPLocation& out, int which) = 0;
  virtual void GetLastSucLocation(VPLocation& out) = 0;
  virtual void OffCoord(uint32_t& lon, uint32_t& lat) = 0;
  virtual void SetIsMutipleRouteMatch(int on) = 0;
  virtual void RerouteRequireFinished() = 0;
  virtual int GetConfirmReroute() = 0;
  virtual ~IVP() = default;
};

class CVP : public IVP, public VUDO_BaseLib::IRunnable {
 public:
  enum PushState { kPushMatched = 0, kPushRaw = 1, kPushUnmatched = 3, kPushNothing = 4 };

  CVP();
  ~CVP() override;
  CVP(const CVP&) = delete;
  CVP& operator=(const CVP&) = delete;

  // 0 for a null frame or manager, -1 when already running, else 1.
  int Init(IFrameForVP* frame, IRouteManager* routes, const char* workPath) override;
  void SetNaviRoute(IRoute* route) override;
  void SetNmea(const tag_NmeaData& fix) override;
  int GetGPSList(tag_LocPoint* out, int capacity) override;
  void GetVPLocation(VPLocation& out, int which) override;
  void GetLastSucLocation(VPLocation& out) override;
  void OffCoord(uint32_t& lon, uint32_t& lat) override;
  void SetIsMutipleRouteMatch(int on) override;
  void RerouteRequireFinished() override;
  int GetConfirmReroute() override;

  void run() override;
  // One cycle without waiting: handles the pending fix, if any, and pushes
  // to the frame. False when no fix was pending.
  bool RunOnce();
  int MatcherCount();
  const JudgeReroute& Judge() const { return m_judge; }

 private:
  void ResetMultiMatch();
  bool FindSwitchRoute();
  void MatchRound();
  void ReleaseMatchers();

  IFrameForVP* m_frame = nullptr;
  IRouteManager* m_routes = nullptr;
  std::unique_ptr<VUDO_BaseLib::Thread> m_thread;
  bool m_stop = false;
  bool m_manual = false;
  bool m_initialised = false;
  VUDO_BaseLib::Mutex m_threadMutex;
  VUDO_BaseLib::Mutex m_dataMutex;

  GPSINFO m_incoming;
  int m_gpsSecond = 0;
  bool m_newFix = false;
  uint64_t m_fixSequence = 0;
  GPSINFO m_lastProcessed;
  uint16_t m_sameCount = 0;

  IRoute* m_route = nullptr;
  int m_routeId = -1;
  std::vector<std::unique_ptr<CLMM>> m_matchers;
  std::vector<uint8_t> m_segmentFlags;
  std::vector<int> m_success;
  int m_bestRing[5] = {-1, -1, -1, -1, -1};
  int m_rounds = 0;
  int m_chosen = -1;
  int m_switchRoute = 0;
  bool m_multiple = true;

  VPLocation m_current, m_lastSuccess, m_alternative;
  RouteSegMentInfoForProbe m_probe;
  bool m_reroute = false;
  bool m_switchRequested = false;
  int m_push = kPushNothing;

  CGPSParser m_parser;
  JudgeReroute m_judge;
};

class CVPFactory {
 public:
  static CVP* GetInstance();
  static void Release();
  // Tests: instances made afterwards start no thread at Init; RunOnce drives
  // them.
  static void SetManualCycles(bool manual);
};

}  // namespace vudo
