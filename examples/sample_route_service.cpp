/*
 * Runs an HTTP server on the loopback address that plays the route, junction picture, traffic and
 * traffic radio services for the examples. The constructor registers the handlers, binds a port
 * and starts the serving thread, and the destructor stops and joins it. Handlers run on the
 * server's threads while the host may change replies or link times, so that data is shared under
 * one mutex and the counters are atomic. A traffic update is parsed into link ids, which are then
 * answered with a time and a state for each link.
 */
#include "examples/sample_route_service.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>

#include "examples/sample_route.hpp"
#include "examples/sample_vector_cross.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "tools/raz_replies/eta_reply_encoder.hpp"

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
  // `queries` counts from 1, so the first answer speaks of 400 metres with event id 1 and the
  // second of 500 metres with id 2.
  if (command == "trafficinfo") {
    // Each answer names a jam of its own, so none is held back as a repeat.
    return head + "trafficinfo\"><status>0</status><front><description>前方" + std::to_string(300 + 100 * queries) +
           "米拥堵，预计通过需要3分钟</description><signature class=\"6\" nearby=\"0\" dist=\"500\"><event><id>" +
           std::to_string(queries) + "</id><type>1</type></event></signature></front></response>";
  }
  // A missing cmdtype arrives as an empty string and ends here too, with the non-zero status.
  return head + "unknown\"><status>1</status></response>";
}

}  // namespace

std::vector<uint32_t> SampleTrafficAskedLinks(const std::string& body) {
  // Byte 0 is the marker and the next four hold the length, which is skipped and not checked; the
  // gzip stream starts at byte 5.
  if (body.size() < 5 || body[0] != '1') return {};
  std::string xml(1 << 20, '\0');
  // Goes in as the room in the 1 MiB buffer and comes back as the size of the inflated document.
  unsigned long length = xml.size();
  if (gzdecompress(reinterpret_cast<const unsigned char*>(body.data()) + 5, body.size() - 5,
                   reinterpret_cast<unsigned char*>(xml.data()), &length) != 0) {
    return {};
  }
  xml.resize(length);
  const std::string open = "<roadlinks IDType=\"2\">";
  const std::size_t from = xml.find(open);
  const std::size_t to = xml.find("</roadlinks>");
  if (from == std::string::npos || to == std::string::npos || to <= from) return {};
  std::vector<uint32_t> ids;
  std::size_t at = from + open.size();
  // "100;5;-3" gives 100, 105 and 102. The last field ends at the closing tag, which moves `at`
  // past `to` and ends the loop. An empty list or a trailing semicolon leaves an empty field,
  // which rejects the whole body.
  while (at <= to) {
    std::size_t end = xml.find(';', at);
    if (end == std::string::npos || end > to) end = to;
    const std::string field = xml.substr(at, end - at);
    char* stop = nullptr;
    const long long value = std::strtoll(field.c_str(), &stop, 10);
    if (field.empty() || stop != field.c_str() + field.size()) return {};
    // The sum is made in 64 bits so that a negative difference works on an unsigned id.
    ids.push_back(ids.empty() ? uint32_t(value) : uint32_t(int64_t(ids.back()) + value));
    at = end + 1;
  }
  return ids;
}

std::string SampleTrafficReply(const std::vector<uint32_t>& links, bool jam, uint32_t freeFlow, uint32_t jammedTime,
                               const std::map<uint32_t, uint32_t>& byId) {
  raz_test::EtaPathDecl path;
  uint32_t eta = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const bool jammed = jam && (i == 1 || i == 2);
    const auto own = byId.find(links[i]);
    // A link's own time wins over the two general ones: 80 s in the table becomes 320 s when
    // jammed, whatever `jammedTime` says.
    const uint32_t time = own != byId.end() ? (jammed ? 4 * own->second : own->second) : (jammed ? jammedTime : freeFlow);
    path.link(time, jammed ? 3 : 1);
    eta += time;
  }
  // The path's total is the sum of its links: three links outside the table, at 100 s free and 400
  // s jammed, give 900 s with the jam.
  path.eta_s(eta);
  raz_test::EtaReplyDecl reply;
  reply.paths.push_back(path);
  const std::vector<uint8_t> bytes = raz_test::encode_eta_reply(reply);
  return std::string(bytes.begin(), bytes.end());
}


// With an empty walking reply the walking path is not registered at all.
SampleRouteService::SampleRouteService(std::vector<uint8_t> reply) : SampleRouteService(std::move(reply), {}) {}

SampleRouteService::SampleRouteService(std::vector<uint8_t> reply, std::vector<uint8_t> walkingReply)
    : m_reply(reply.begin(), reply.end()),
      m_walkingReply(walkingReply.begin(), walkingReply.end()),
      m_linkSeconds(SampleRouteLinkSeconds()) {
  if (!m_walkingReply.empty()) {
    // No lock is needed here: the walking reply is set before the server thread starts and does
    // not change afterwards.
    m_server.Post(kWalkingPath, [this](const httplib::Request&, httplib::Response& res) {
      m_requests.fetch_add(1);
      res.set_content(m_walkingReply, "application/octet-stream");
    });
  }
  m_server.Post(kPlanningPath,
                [this](const httplib::Request&, httplib::Response& res) {
                  m_requests.fetch_add(1);
                  std::lock_guard<std::mutex> lock(m_replyMutex);
                  res.set_content(m_reply, "application/octet-stream");
                });
  m_server.Post(kVectorCrossPath, [this](const httplib::Request& req, httplib::Response& res) {
    m_vectorRequests.fetch_add(1);
    res.set_content(VectorCrossReply(req.body), "application/octet-stream");
  });
  m_server.Post(kTrafficPath, [this](const httplib::Request& req, httplib::Response& res) {
    const std::vector<uint32_t> asked = SampleTrafficAskedLinks(req.body);
    if (asked.empty()) {
      res.status = 400;
      return;
    }
    // Counted only after the body has parsed, so a refused request does not bring the jam closer.
    // Using this request's own number keeps the jam starting at exactly the second update, even
    // when requests overlap.
    const int n = m_trafficRequests.fetch_add(1) + 1;
    // Covers the table and both general times, so a reply does not mix values from before and
    // after a SetTrafficLinkSeconds call.
    std::lock_guard<std::mutex> lock(m_replyMutex);
    res.set_content(
        SampleTrafficReply(asked, n >= 2, m_freeFlowLinkSeconds.load(), m_jammedLinkSeconds.load(), m_linkSeconds),
        "application/octet-stream");
  });
  m_server.Post(kTrafficRadioPath, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.get_param_value("cmdtype");
    const int queries = command == "trafficinfo" ? m_trafficQueries.fetch_add(1) + 1 : 0;
    res.set_content(TrafficRadioReply(command, queries), "text/xml");
  });
  m_port = m_server.bind_to_any_port("127.0.0.1");
  // Started after the handlers are in place, since they must not be added while requests are being
  // served.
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
  // The handlers use `this`, so the thread has to end before the members go. Without a bound port
  // there is no thread to join.
  if (m_thread.joinable()) m_thread.join();
}

void SampleRouteService::SetTrafficLinkSeconds(uint32_t freeFlow, uint32_t jammed) {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  // Entries left in the table would take precedence over the new general times.
  m_linkSeconds.clear();
  m_freeFlowLinkSeconds = freeFlow;
  m_jammedLinkSeconds = jammed;
}

void SampleRouteService::SetTrafficLinkSeconds(std::map<uint32_t, uint32_t> secondsByTopologyId) {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  // Replaces the table as a whole; links missing from the new one fall back to the general times,
  // which stay as they were.
  m_linkSeconds = std::move(secondsByTopologyId);
}

void SampleRouteService::SetReply(const std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  m_reply.assign(reply.begin(), reply.end());
}

// Meaningful only while Running() is true, as the other URLs are built on this port as well.
std::string SampleRouteService::Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace vexa_example

namespace vexa_example {

std::string SampleRouteService::TrafficURL() const { return Address() + kTrafficPath + "?"; }

std::string SampleRouteService::PlanningURL() const { return Address() + kPlanningPath + "?Vers=2.5.2"; }

std::string SampleRouteService::VectorCrossURL() const { return Address() + kVectorCrossPath; }

std::string SampleRouteService::TrafficRadioURL() const { return Address() + kTrafficRadioPath + "?"; }

}  // namespace vexa_example
