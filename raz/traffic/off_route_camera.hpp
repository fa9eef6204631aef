#pragma once
// Camera alerts without a route: the road furniture of the traffic radio's
// front answers becomes facility groups; a thread follows the fixes, picks
// the group ahead, speaks a phrase at the announce distance and tells the
// host which facility is shown.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/baselib/thread.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/traffic/traffic_facility.hpp"

class IFrameForTrafficRadio;

// A run of consecutive facilities with one pfid: one facility, or the start
// and end of a section.
struct TrafficFacilityGroup {
  std::vector<TrafficFacility> items;
  uint8_t state = 0;  // 0 new, 1 section said, 2 single said, 3 passed, 4 pair said, 5 side-road said
  int Count() const { return static_cast<int>(items.size()); }
  const TrafficFacility& Facility() const { return items.size() == 2 ? items[1] : items[0]; }
};

class CEECameraManager {
 public:
  int SetVectorTrafficFacility(const std::vector<TrafficFacility*>& list);
  void ClearTrafficFacility() { m_groups.clear(); }
  const TrafficFacilityGroup* GetNearTrafficFacility(int index) const;
  int LoadData() { return 1; }
  int Count() const { return static_cast<int>(m_groups.size()); }

 private:
  std::vector<TrafficFacilityGroup> m_groups;
};

class COffRouteEECamera : private RAZ_BaseLib::IRunnable {
 public:
  enum PlayStatus { kNothing = 0, kSkip, kSingle, kSection, kPair, kPassed, kSideRoad };

  COffRouteEECamera();
  ~COffRouteEECamera() override;

  // `startThread` false leaves the alert thread off (tests step it).
  int Init(IFrameForTrafficRadio* frame, int flag, bool startThread = true);
  void SetGpsInfor(const tag_ProbeInformation& fix);
  int SetVectorTrafficFacility(const std::vector<TrafficFacility*>& list);
  void Clear();
  int IsRequestTrafficFacility(int requestMode);
  void SetDetectedMode(int mode) { m_detectedMode = mode; }

  // One decision on the latest fix: what the thread does after each wake.
  void MakePlayProc();
  // The phrase for a facility; exposed for the tests.
  // UTF-8.
  static std::string MakeTextByRule(int distance, int type, int limit, int carSpeed, int illegalType,
                                    bool sideRoad, int sideLimit);
  static bool IsHandledType(int type);
  static bool IsCameraType(int type);
  // The latest text spoken and record sent, for the tests.
  const TrafficFacilityInfo& Shown() const { return m_shown; }
  int Index() const { return m_index; }
  int GroupCount() {
    std::lock_guard<std::mutex> lock(m_groupMutex);
    return m_groups.Count();
  }

 private:
  void run() override;
  int CheckPlayTiming(int& reload, int& index);
  bool CheckPassDist();
  bool CheckPlayDist();
  bool CheckContinuePlay();
  void AdjustContinueCameraLocation();
  bool MakePlayText(int status, std::u16string& text, int& voiceType);
  double DistTo(const TrafficFacility& f) const;
  bool Ahead(const TrafficFacility& f) const;
  void Reload(int index);
  int Skip(int& reload, int& index);
  // An announced group that fell behind unpassed: reload the group the index already points at.
  int LeftBehind(int& reload);

  RAZ_BaseLib::Mutex m_threadMutex;
  std::mutex m_groupMutex;
  CEECameraManager m_groups;
  RAZ_BaseLib::Thread* m_thread = nullptr;
  std::atomic<bool> m_stop{false};
  bool m_fixPending = false;
  tag_ProbeInformation m_fix{};
  tag_ProbeInformation m_work{};  // the fix a decision runs on (alert thread)
  tag_ProbeInformation m_requestFix{};
  IFrameForTrafficRadio* m_frame = nullptr;
  int m_index = 0;
  int m_reload = 1;
  int m_newList = 0;
  TrafficFacilityGroup m_current;
  TrafficFacilityGroup m_next;
  std::atomic<int> m_detectedMode{0};
  int m_voiceType = 1;
  TrafficFacilityInfo m_shown;
  std::atomic<int> m_showing{0};
  std::atomic<int> m_hideSent{0};
  std::atomic<int> m_shownType{-1};
  std::atomic<bool> m_currentHasItems{false};
  int m_pair = 0;
  int m_shownDistance = 0;
  int m_shownDistanceSet = 0;
};

class COffRouteEECameraFactory {
 public:
  static COffRouteEECamera* GetInstance();
  static void Release();
};
