#include "examples/sample_route_service.hpp"

#include <chrono>

#include "examples/sample_vector_cross.hpp"

namespace vexa_example {
namespace {

constexpr const char* kTrafficRadioPath = "/RouteStatusService/Handle.do";

// The traffic radio service's replies, by the query's cmdtype.
std::string TrafficRadioReply(const std::string& command, int queries) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response type=\"";
  if (command == "logon") {
    return head + "logon\"><status>0</status><pincode>sample</pincode><pid>1</pid></response>";
  }
  if (command == "logout") return head + "logout\"><status>0</status></response>";
  if (command == "trafficinfo") {
    // Each answer names a jam of its own, so none is held back as a repeat.
    return head + "trafficinfo\"><status>0</status><front><description>前方" + std::to_string(300 + 100 * queries) +
           "米拥堵，预计通过需要3分钟</description><signature class=\"6\" nearby=\"0\" dist=\"500\"><event><id>" +
           std::to_string(queries) + "</id><type>1</type></event></signature></front></response>";
  }
  return head + "unknown\"><status>1</status></response>";
}

}  // namespace

SampleRouteService::SampleRouteService(std::vector<uint8_t> reply) : m_reply(reply.begin(), reply.end()) {
  m_server.Post(kPlanningPath,
                [this](const httplib::Request&, httplib::Response& res) {
                  m_requests.fetch_add(1);
                  res.set_content(m_reply, "application/octet-stream");
                });
  m_server.Post(kVectorCrossPath, [this](const httplib::Request& req, httplib::Response& res) {
    m_vectorRequests.fetch_add(1);
    res.set_content(VectorCrossReply(req.body), "application/octet-stream");
  });
  m_server.Post(kTrafficRadioPath, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.get_param_value("cmdtype");
    const int queries = command == "trafficinfo" ? m_trafficQueries.fetch_add(1) + 1 : 0;
    res.set_content(TrafficRadioReply(command, queries), "text/xml");
  });
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port > 0) m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs: wait for it (the
  // socket already listens, so no request is lost meanwhile).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_port > 0 && !m_server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

SampleRouteService::~SampleRouteService() {
  m_server.stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string SampleRouteService::Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace vexa_example

namespace vexa_example {

std::string SampleRouteService::PlanningURL() const { return Address() + kPlanningPath + "?Vers=2.5.2"; }

std::string SampleRouteService::VectorCrossURL() const { return Address() + kVectorCrossPath; }

std::string SampleRouteService::TrafficRadioURL() const { return Address() + kTrafficRadioPath + "?"; }

}  // namespace vexa_example
