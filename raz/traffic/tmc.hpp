#pragma once
// `CTmc`: keeps the traffic of the navigation route current. Its thread asks
// the traffic service about every two minutes for the travel times and
// states of the links ahead of the car (an XML description of the rest of
// the route, gzip-compressed behind a five-byte prefix, posted through the
// host as model 2); the reply's times and states go into the route when they
// agree with the reply's ETA, and the facade hears `TMCUpdate`. It also cuts
// the route into stretches of equal traffic status for the host's bar.
//
// Thread cycle (on the engine clock):
//
//   start: 500 ms ─> 120 waits of 1 s ─> [extra delay: 60 waits of 1 s] ─> request? ─┐
//                    ^  a notify ends only the current wait                          │
//                    └───────────────────────────────────────────────────────────────┘
//   A request goes out when updates are wanted (a route is in place) and the
//   module is enabled, and no earlier request is outstanding. A failed
//   request, or a refresh asked for within a minute of the last change, adds
//   the 60 s extra delay to the cycle under way.
//
// Threads: requests are built on the module's thread; replies, outcomes,
// settings, switches and the bar come on host threads through the facade.
// Flags and times are atomics; the texts, the stored match and the avoid
// areas are guarded by one mutex, the bar by another. The reply path writes
// into the route under the route's own counted reference.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/baselib/thread.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/traffic/avoid_restriction_area.hpp"
#include "raz/traffic/itmc.hpp"

namespace raz {
class IRoute;
}

class CTmc final : public ITMC {
 public:
  // Where requests go when no address was set: the host part is a setting of
  // the deployment ("tmcAddress"), only the path is fixed.
  static constexpr const char* kDefaultURL = "https://localhost/RouteStatusService/Raz/EtaTrafficUpdate.do?";
  static constexpr std::size_t kURLMax = 255;
  static constexpr std::size_t kTextMax = 127;

  CTmc();
  ~CTmc() override;
  CTmc(const CTmc&) = delete;
  CTmc& operator=(const CTmc&) = delete;

  int Init(IFrameForTmc* frame, raz::IRouteManager* routes) override;
  void Pause() override { m_enable.store(0); }
  void Resume() override { m_enable.store(1); }
  void UpdateRealTime() override;
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override;
  void SetNetRequestState(int requestId, int state) override;
  TMCBarItem* CreateTMCBar(int start, int length, int& count) override;
  void SetURLAddress(const char* text) override;
  void SetDeviceID(const char* text) override;
  void SetVehicleID(const char* text) override;
  void SetUserID(const char* text) override;
  void SetUserKey(const char* text) override;
  int GetEnableState() override { return m_enable.load(); }
  void OnRouteUpdated() override;
  tag_AvoidJamArea* GetAvoidRouteArea() override;
  tag_AvoidRestrictionArea* GetAvoidRestrictRouteArea() override;

  // Builds and sends one request now, as the thread does at the end of a
  // cycle: 1 when handed to the frame.
  int RequestTmcData();
  // The request document for the current route and car, and the route's
  // unique id; empty when no request can be made.
  std::string SetTmcReqParam(int& routeId);
  // Waits the thread has finished so far, the start delay counted as one
  // (tests step the engine clock against it).
  uint64_t WaitCount() const { return m_waits.load(); }
  bool RequestOutstanding() const { return m_outstanding.load() != 0; }
  int ExtraDelay() const { return m_extraDelay.load(); }

 private:
  class CTmcThread final : public RAZ_BaseLib::IRunnable {
   public:
    explicit CTmcThread(CTmc* owner) : m_owner(owner) {}
    void run() override;

   private:
    CTmc* m_owner;
  };

  void TmcThread();
  // Waits `count` seconds on the wait mutex (held once by the caller), each
  // wait ended by its second or a notify; false when the stop flag was set.
  bool WaitSeconds(int count);
  // Ends the one-second wait under way.
  void Wake();
  bool ParseTmcResult(const unsigned char* data, int length, int routeId);
  raz::IRoute* CurrentRoute();
  void Log(const std::string& text);

  std::atomic<int> m_stop{0};
  std::unique_ptr<CTmcThread> m_runnable;
  std::unique_ptr<RAZ_BaseLib::Thread> m_thread;
  RAZ_BaseLib::Mutex m_waitMutex;
  std::atomic<uint64_t> m_waits{0};

  std::mutex m_barMutex;
  std::vector<TMCBarItem> m_barWork;
  std::vector<TMCBarItem> m_barResult;

  IFrameForTmc* m_frame = nullptr;
  raz::IRouteManager* m_routes = nullptr;

  std::atomic<int> m_extraDelay{0};  // ms
  std::atomic<int> m_inExtraDelay{0};
  std::atomic<int> m_enable{1};
  std::atomic<int> m_outstanding{0};
  std::atomic<int> m_updateWanted{0};
  std::atomic<uint32_t> m_lastChange{0};  // tick ms

  // Guarded by m_mutex.
  std::mutex m_mutex;
  std::string m_url, m_deviceId, m_vehicleId, m_userId, m_userKey;
  int m_matchSegment = 0, m_matchLink = 0, m_matchRemain = 0, m_matchSegmentRemain = 0;
  std::unique_ptr<tag_AvoidJamArea> m_jamArea;
  std::unique_ptr<tag_AvoidRestrictionArea> m_restrictArea;
  std::u16string m_jamName, m_restrictName;
};
