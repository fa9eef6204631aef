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
#include <map>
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

// The road links a traffic update asks about: the topology ids in its
// "roadlinks" element, the first whole and each further one as its
// difference to the one before (body: "1", the document's length, its gzip
// stream). Empty for a body that is not such a request.
std::vector<uint32_t> SampleTrafficAskedLinks(const std::string& body);
// The service's traffic reply for `links`: each takes its own time from
// `byId` when it is there (jammed: four times that), else `freeFlow`
// seconds (jammed: `jammed`); with `jam` the second and third links are
// jammed.
std::string SampleTrafficReply(const std::vector<uint32_t>& links, bool jam, uint32_t freeFlow, uint32_t jammed,
                               const std::map<uint32_t, uint32_t>& byId);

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
  // The time a traffic update gives each link of the route, by the links
  // themselves: each link asked whose topology id is in the table takes
  // that free-flowing time (jammed: four times it), so a route of links of
  // every length keeps the remaining time its reply gave. At first the
  // table is the bundled route's (SampleRouteLinkSeconds: its 85 m to
  // 1.2 km links at 36 km/h).
  void SetTrafficLinkSeconds(std::map<uint32_t, uint32_t> secondsByTopologyId);
  // One time for every link instead, free-flowing and jammed (100 s and
  // 400 s for a link not in the table), for a route of links of one length:
  // this empties the table.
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
  std::map<uint32_t, uint32_t> m_linkSeconds;  // guarded by m_replyMutex
  std::thread m_thread;
};

}  // namespace vexa_example
