#pragma once
// A sample route service on 127.0.0.1 (a free port): it answers every route
// planning request with the same reply bytes (until the host sets others),
// vector junction requests with a drawn view of each requested junction,
// and the traffic updates of the route: every link ahead of the car flows
// freely until, from the second update on, a jam appears on the second and
// third links ahead of the car.
// Serves from its own thread and stops in the destructor.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa_example {

// The planning service's path.
inline constexpr const char* kPlanningPath = "/RouteStatusService/forward/CloudRouteCalc.do";
// The traffic update service's path.
inline constexpr const char* kTrafficPath = "/RouteStatusService/Raz/EtaTrafficUpdate.do";
// The walking route service's path (the walking engine asks for it
// relative to the service address).
inline constexpr const char* kWalkingPath = "/ws/transfer/navigation/foot/";

class SampleRouteService {
 public:
  explicit SampleRouteService(std::vector<uint8_t> reply);
  // Also answers the walking engine's route requests with `walkingReply`.
  SampleRouteService(std::vector<uint8_t> reply, std::vector<uint8_t> walkingReply);
  ~SampleRouteService();
  SampleRouteService(const SampleRouteService&) = delete;
  SampleRouteService& operator=(const SampleRouteService&) = delete;

  // The reply bytes of the planning requests from now on.
  void SetReply(const std::vector<uint8_t>& reply);
  // The time a traffic update gives each link of the route: free-flowing,
  // and jammed (100 s and 400 s at first: links of about 1 km, as the
  // bundled route's, at 36 km/h). A route of shorter links sets shorter
  // times, or the remaining time grows with every update.
  void SetTrafficLinkSeconds(uint32_t freeFlow, uint32_t jammed);

  // False when no port could be bound.
  bool Running() const { return m_port > 0; }
  // "http://127.0.0.1:<port>".
  std::string Address() const;
  // The planning service's URL, the address the engine's planner is given
  // ("rpAddress").
  std::string PlanningURL() const;
  // The vector junction service's URL ("vecMagMapAdsress").
  std::string VectorCrossURL() const;
  // The traffic update service's URL ("tmcAddress").
  std::string TrafficURL() const;
  // Planning requests answered so far.
  int Requests() const { return m_requests.load(); }
  // Vector junction requests answered so far.
  int VectorRequests() const { return m_vectorRequests.load(); }
  // Traffic updates answered so far.
  int TrafficRequests() const { return m_trafficRequests.load(); }
  // The traffic radio service's URL ("trafficRadarAddress"): it logs the
  // radio on and answers each front-traffic query with a jam ahead.
  std::string TrafficRadioURL() const;
  // Front-traffic queries answered so far.
  int TrafficQueries() const { return m_trafficQueries.load(); }

 private:
  httplib::Server m_server;
  std::mutex m_replyMutex;
  std::string m_reply;  // guarded by m_replyMutex
  std::string m_walkingReply;
  int m_port = -1;
  std::atomic<int> m_requests{0};
  std::atomic<int> m_vectorRequests{0};
  std::atomic<int> m_trafficRequests{0};
  std::atomic<int> m_trafficQueries{0};
  std::atomic<uint32_t> m_freeFlowLinkSeconds{100}, m_jammedLinkSeconds{400};
  std::thread m_thread;
};

}  // namespace vexa_example
