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
#include <string>
#include <vector>

#include "raz/core/planning/irp.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

namespace test_support {

struct ModuleEvent {
  std::string module;  // "dg", "vp", "rp", "tmc", "radar", "cross", "vcross"
  std::string what;    // "ReceiveNetData", "SetNetRequestState", "SetUserID", "Init", "Release", ...
  int a = 0;           // request id, or the setting's number
  int b = 0;           // state, length
  std::string data;    // reply bytes, setting text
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

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<ModuleEvent> m_events;
  std::vector<std::string> m_releases;
  std::string m_failInit;
  std::atomic<int> m_naviState{0};
  VPLocation m_lastMatch;
  bool m_holdNext = false;
  bool m_held = false;
  bool m_release = false;
  int m_inside = 0;
  std::atomic<bool> m_releasedWhileInside{false};
};

}  // namespace test_support
