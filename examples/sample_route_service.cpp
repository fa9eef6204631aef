#include "examples/sample_route_service.hpp"

#include <chrono>
#include <utility>

namespace vexa_example {

SampleRouteService::SampleRouteService(std::vector<uint8_t> reply) : SampleRouteService(std::move(reply), {}) {}

SampleRouteService::SampleRouteService(std::vector<uint8_t> reply, std::vector<uint8_t> walkingReply)
    : m_reply(reply.begin(), reply.end()), m_walkingReply(walkingReply.begin(), walkingReply.end()) {
  if (!m_walkingReply.empty()) {
    m_server.Post(kWalkingPath, [this](const httplib::Request&, httplib::Response& res) {
      m_requests.fetch_add(1);
      res.set_content(m_walkingReply, "application/octet-stream");
    });
  }
  m_server.Post(kPlanningPath,
                [this](const httplib::Request&, httplib::Response& res) {
                  m_requests.fetch_add(1);
                  res.set_content(m_reply, "application/octet-stream");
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

}  // namespace vexa_example
