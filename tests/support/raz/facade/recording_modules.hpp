#pragma once
// Modules for facade tests: one per module interface the facade drives,
// installed in place of the modules' factories while an object of
// `RecordingModules` lives. Each keeps the frame the facade handed it, so a
// test can send requests through that frame as the module would, and
// records what reaches it (replies, final states, settings) as events.
//
// A test may make one module's Init fail, set the guidance navigation state,
// and hold the next reply inside `ReceiveNetData` until released, to tear
// the engine down while a host thread is inside it.
//
// Threads: events are recorded under one mutex from any thread. One
// `RecordingModules` at a time.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/maneuver/imaneuver_render.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/traffic/avoid_restriction_area.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/traffic/itraffic_radar.hpp"

namespace test_support {

struct ModuleEvent {
  std::string module;  // "dg", "vp", "rp", "tmc", "radar", "cross", "vcross"
  std::string what;    // "ReceiveNetData", "SetNetRequestState", "SetUserID", "Init", "Release", ...
  int a = 0;           // request id, or the setting's number
  int b = 0;           // state, length
  std::string data;    // reply bytes, setting text, names
  std::vector<double> points;  // coordinate pairs, or further numbers of the call
};

class RecordingModules {
 public:
  RecordingModules();
  ~RecordingModules();
  RecordingModules(const RecordingModules&) = delete;
  RecordingModules& operator=(const RecordingModules&) = delete;

  // Frames handed over by the facade's Init (null before, and after Destroy
  // released the module).
  IFrameForDG* DGFrame() const;
  IFrameForRP* RPFrame() const;
  IFrameForVP* VPFrame() const;
  IFrameForTmc* TMCFrame() const;
  IFrameForTrafficRadar* RadarFrame() const;
  IFrameForCrossMgr* CrossFrame() const;
  IFrameForVectorCrossMgr* VectorCrossFrame() const;

  // The named module's Init reports failure ("" for none).
  void FailInit(const std::string& module);
  void SetNaviState(int state) { m_naviState.store(state); }
  // What vehicle position reports as its last matched location.
  void SetLastMatch(const VPLocation& location);
  VPLocation LastMatch() const;
  int NaviState() const { return m_naviState.load(); }
  void SetPaused(int paused) { m_paused.store(paused); }
  int Paused() const { return m_paused.load(); }

  // What guidance reports: its drive statistics, its events (and the count
  // GetEvents claims to have copied; -1 for the true number).
  void SetDriveStats(const tag_NaviStaticInfo& stats);
  tag_NaviStaticInfo DriveStats() const;
  void SetEvents(std::vector<tag_EventTip> events, int claimedCount = -1);
  std::vector<tag_EventTip> GuidanceEvents() const;
  int ClaimedEventCount() const;
  // What the traffic radar lists as recent fixes (handed over as a new
  // array on every call).
  void SetRecentFixes(std::vector<tag_GPSDataInfo> fixes);
  std::vector<tag_GPSDataInfo> RecentFixes() const;
  // Where vehicle position last placed the car on its background route, and
  // its current GPS coordinate.
  void SetBackRouteLocation(const VPLocation& location);
  VPLocation BackRouteLocation() const;
  void SetCurrGpsCoor(tag_GeoPoint point);
  tag_GeoPoint CurrGpsCoor() const;
  // The congestion and restriction the traffic update reports as avoided
  // (a name of nullopt: no area).
  void SetAvoidJam(std::optional<std::u16string> name);
  void SetAvoidRestriction(std::optional<std::u16string> name);
  tag_AvoidJamArea* AvoidJam();
  tag_AvoidRestrictionArea* AvoidRestriction();
  // The picture the maneuver icon renderer answers with (empty: none).
  void SetManeuverPicture(std::string bytes);
  unsigned char* ManeuverPicture(int& size);

  // The next ReceiveNetData of any module waits inside the call until
  // ReleaseHeldReply; WaitHeld reports when a host thread is held there.
  void HoldNextReply();
  bool WaitHeld();
  void ReleaseHeldReply();
  // A module was released by the facade while a reply was still inside it.
  bool ReleasedWhileInside() const { return m_releasedWhileInside.load(); }

  std::vector<ModuleEvent> Events() const;
  std::vector<ModuleEvent> EventsOf(const std::string& module, const std::string& what) const;
  // Modules in the order the facade released them.
  std::vector<std::string> Releases() const;

  // --- used by the modules ---
  void Add(ModuleEvent event);
  bool InitFails(const std::string& module) const;
  void EnterReply();
  void LeaveReply();
  void NoteRelease(const std::string& module);

  static RecordingModules* Current();

  // Frames, set by the modules' Init.
  std::atomic<IFrameForDG*> dgFrame{nullptr};
  std::atomic<IFrameForRP*> rpFrame{nullptr};
  std::atomic<IFrameForVP*> vpFrame{nullptr};
  std::atomic<IFrameForTmc*> tmcFrame{nullptr};
  std::atomic<IFrameForTrafficRadar*> radarFrame{nullptr};
  std::atomic<IFrameForCrossMgr*> crossFrame{nullptr};
  std::atomic<IFrameForVectorCrossMgr*> vectorCrossFrame{nullptr};
  // The renderer in use (null before the first icon and after release).
  std::atomic<IManeuverRender*> render{nullptr};

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<ModuleEvent> m_events;
  std::vector<std::string> m_releases;
  std::string m_failInit;
  std::atomic<int> m_naviState{0};
  VPLocation m_lastMatch;
  std::atomic<int> m_paused{0};
  tag_NaviStaticInfo m_driveStats;
  std::vector<tag_EventTip> m_guidanceEvents;
  int m_claimedEvents = -1;
  std::vector<tag_GPSDataInfo> m_recentFixes;
  VPLocation m_backRoute;
  tag_GeoPoint m_currGps;
  std::string m_picture;
  std::optional<std::u16string> m_jamName;
  std::optional<std::u16string> m_restrictionName;
  tag_AvoidJamArea m_jam;
  tag_AvoidRestrictionArea m_restriction;
  bool m_holdNext = false;
  bool m_held = false;
  bool m_release = false;
  int m_inside = 0;
  std::atomic<bool> m_releasedWhileInside{false};
};

}  // namespace test_support
