#pragma once
// The vehicle-position module: takes fixes from the facade, grades them,
// matches the accepted ones onto the navigation route (and the other routes
// of its team), carries the car through tunnels by dead reckoning, judges
// when it has left the route and hands the location to the facade's frame.
//
// Threads: host threads call the IVP operations; the module's own thread
// runs the cycle. One recursive mutex guards all state. Every frame call is
// made with the mutex released, so the frame may call back into the module.
// Cycle() is the body of one thread cycle, callable on its own so a test can
// drive fixes step by step.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/baselib/thread.hpp"
#include "raz/core/datum/off_set.hpp"
#include "raz/position/gps_dr.hpp"
#include "raz/position/gps_info.hpp"
#include "raz/position/gps_manager.hpp"
#include "raz/position/ivp.hpp"
#include "raz/position/judge_reroute.hpp"
#include "raz/position/lmm.hpp"
#include "raz/position/nmea_data.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {

enum MATCHSTATE : int32_t {
  MatchNone = 0,
  MatchOnRoute = 1,
  MatchNoRoute = 2,
  MatchDR = 3,
  MatchOffRoute = 4,
};

class CVP final : public IVP, public RAZ_BaseLib::IRunnable, private IDRHost {
 public:
  static constexpr unsigned long kWaitMs = 1050;
  static constexpr int kProbeSeconds = 6;
  static constexpr int kMultiRouteStartMetres = 999;
  static constexpr int kAlternativeMeanWeight = 599;

  CVP();
  ~CVP() override;
  CVP(const CVP&) = delete;
  CVP& operator=(const CVP&) = delete;

  int Init(IFrameForVP* frame, IRouteManager* routes) override;
  void SetNaviRoute(IRoute* route) override;
  void SetNmea(tag_NmeaData& fix) override;
  int GetGPSList(tag_GeoPoint* points, int max) override;
  void GetLocationInBackRoute(VPLocation& location) override;
  int GetLocationForDR(VPLocation& location, uint32_t& seconds) override;
  void GetLastSucLocation(VPLocation& location) override;
  void OffCoord(uint32_t& lon, uint32_t& lat) override;
  void SetIsMutipleRouteMatch(int on) override;
  void RerouteRequireFinished() override;
  void ResetLimitRerouteState() override;
  void StartGPSNavi() override;
  void StopNavi() override;
  void SetNetRequestState(int requestId, int state) override;
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override;
  void GetCarDirInfo(float& heading, float& confidence) override;
  tag_GeoPoint GetCurrGpsCoor() override;

  // Stores the frame and the route manager as Init does, without starting
  // the thread: a test then drives the module through Cycle(false).
  int Attach(IFrameForVP* frame, IRouteManager* routes);

  void run() override;
  // One cycle of the thread. With `wait`, waits for a fix as the thread
  // does (up to 1050 ms) and pauses 50 ms after a no-fix step; without, it
  // works on what is there. false once the module is quitting.
  bool Cycle(bool wait);

  // For tests: whether the thread exists, and the state handed out last.
  bool HasThread() const { return m_thread != nullptr; }
  int LastPushedState();
  int MatcherCount();
  int64_t NewestProcessedTime();
  uint64_t CyclesDone();

 private:
  // IDRHost
  CRouteSegment* GetSegment(int routeUID, unsigned int index) override;
  void PushDRLocation(const VPLocation& location) override;

  void resetLocations();
  void fillFromRawFix(VPLocation& location) const;
  void mapMatchProcess();
  int updateLocation(const VPLocation& reference, VPLocation& location);
  void multiRouteStep();
  void resetEvidence();
  int getBestRouteID();
  bool findSwitchRoute();
  void processForNoGPS();
  void pushToFrame();
  void setProbeInfo(const GPSInfo& fix);
  void deleteMatchers();
  uint32_t tickSeconds() const;
  int64_t wallSeconds() const;

  RAZ_BaseLib::Mutex m_mutex;
  std::unique_ptr<RAZ_BaseLib::Thread> m_thread;
  IFrameForVP* m_frame = nullptr;
  IRouteManager* m_routes = nullptr;
  IRoute* m_route = nullptr;
  int m_routeId = -1;
  GPSInfo m_fix;
  int64_t m_newestReceived = 0;
  int64_t m_newestProcessed = 0;
  uint32_t m_intakeTick = 0;
  int m_pendingFixes = 0;
  uint16_t m_noFixSeconds = 0;
  COffSet m_offset;
  GPSManager m_gps;
  CGPSDR m_dr;
  JudgeReroute m_judge;
  std::vector<std::unique_ptr<CLMM>> m_matchers;
  VPLocation m_current, m_backRoute, m_lastPushed, m_lastOnRoute;
  int m_state = MatchNone;
  int m_prevState = MatchNone;
  int m_lastHandedState = MatchNone;
  bool m_rerouteRequest = false;
  bool m_rematchNow = false;
  bool m_quit = false;
  bool m_navigating = false;
  bool m_multiRouteMatch = false;
  bool m_catchUp = false;
  std::vector<int> m_evidenceCounters;
  int m_matchHistory[5] = {-1, -1, -1, -1, -1};
  int m_evidenceCount = 0;
  int m_chosenId = 0;
  int m_chosenIndex = -1;
  int64_t m_driftTime = INT64_MIN / 2;
  int64_t m_lastGoodTime = 0;
  int64_t m_lastProbeTime = 0;
  tag_GeoPoint m_naviStartPoint;
  CarMovingDir m_rerouteCarDir;
  int m_unmatchedPushes = 0;
  int m_prevUnmatchedDir = -1;
  RouteSegmentInfoForProbe m_probeSeg;
  // Frame calls decided under the lock and made after releasing it.
  bool m_deferGPSException = false;
  bool m_deferDriftLog = false;
  uint64_t m_cycles = 0;
};

}  // namespace raz
