/*
 * Builds manifest URLs from the kit's settings, fetches them on a shared background queue and cuts
 * the useful part out of the JSON reply. A type mask becomes names, the names go into a URL, and
 * performManifestRequestWithURL wraps the request and its callback in a ManifestOperation for the
 * queue. The operation holds the callback until finish() uses it, after start() or at the latest
 * in the destructor. The time-out and the pending count are process-wide atomics.
 */
#include "mapkit/services/qv_map_manifest.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "mapkit/services/qv_data_downloader.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_statistics.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/net/http_message.hpp"
#include "platform/net/http_session.hpp"

namespace net = platform::net;

namespace {

// Indexed by bit number, so the order has to match the values of QVMapManifestType: 4 is bit 2 and
// names the third entry.
constexpr const char* kManifestTypeNames[] = {"exception", "common", "offlinemap_with_province_vfour", "realstatus"};
// Manifests list offline packages; a reply larger than this is refused.
constexpr std::size_t kMaxManifestBytes = std::size_t(16) << 20;

std::atomic<long long> g_timeout_ms{15000};
std::atomic<std::size_t> g_pending{0};

std::string Encoded(const std::string& value) { return QVStatistics::urlEncodeForKey(value).value_or(""); }

// One manifest exchange. Its callback runs exactly once: after the exchange,
// or with none when the queue drops or cancels it (at the end of the
// process).
class ManifestOperation : public platform::dispatch::operation {
 public:
  ManifestOperation(net::request req, QVMapManifest::CompletionBlock done)
      : m_request(std::move(req)), m_done(std::move(done)) {
    ++g_pending;
  }
  // Covers an operation let go without being started; after start() this call finds m_finished set
  // and does nothing.
  ~ManifestOperation() override { finish(nullptr); }

  void start() override {
    QVMapManifest::Result result;
    if (!m_cancelled.load()) {
      net::transfer_options options;
      options.max_body_bytes = kMaxManifestBytes;
      net::http_session session(options);
      {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_session = &session;
      }
      const net::response reply = session.run(m_request, m_cancelled);
      {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_session = nullptr;
      }
      if (reply.error == net::failure::none) result = QVMapManifest::resultWithResponseData(reply.body);
    }
    finish(std::move(result));
  }

  void cancel() override {
    operation::cancel();
    // Set before looking for the session: a start() that has not yet published one still meets the
    // flag, in its own test or through session.run(), which is given it.
    m_cancelled.store(true);
    // The session lives on the worker's stack while its exchange runs; the
    // lock keeps it from going away during the wake.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_session) m_session->wake();
  }

 private:
  void finish(QVMapManifest::Result result) {
    if (m_finished.exchange(true)) return;
    // Lowered before the callback, so pendingRequests() called from inside it no longer counts
    // this request.
    --g_pending;
    if (m_done) m_done(std::move(result));
  }

  net::request m_request;
  QVMapManifest::CompletionBlock m_done;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_finished{false};
  std::mutex m_wakeMutex;
  net::http_session* m_session = nullptr;  // guarded by m_wakeMutex
};

platform::dispatch::operation_queue& BackgroundQueue() {
  static platform::dispatch::operation_queue queue(4, "manifest");
  return queue;
}

}  // namespace

std::optional<std::string> QVMapManifest::typeStringWithType(unsigned type) {
  if (type == 0) return std::nullopt;
  std::string out;
  for (unsigned bit = 0; bit < 4; ++bit) {
    // For 10 (binary 1010) bits 1 and 3 match, giving "common;realstatus". Bits from 4 up are not
    // looked at, so 17 gives just "exception".
    if (!(type & (1u << bit))) continue;
    if (!out.empty()) out += ';';
    out += kManifestTypeNames[bit];
  }
  return out;
}

std::optional<std::string> QVMapManifest::manifestURLWithType(unsigned type) {
  std::optional<std::string> typeText = typeStringWithType(type);
  if (!typeText) return std::nullopt;
  const QVMapServices& s = QVMapServices::sharedServices();
  const QVStatistics& info = QVStatistics::sharedStatistics();
  // Joined by the URL parser, so the address may end with '/' or carry a
  // query of its own; none when the address makes no URL.
  std::string url = net::join_url(s.manifestServerAddress(), "resource",
                                  "key=" + Encoded(s.apiKey()) + "&output=json&opertype=" + *typeText +
                                      "&plattype=" + Encoded(info.platform()) + "&product=" +
                                      Encoded(info.product()) + "&version=" + Encoded(s.SDKNumberVersion()) +
                                      "&ext=standard");
  if (url.empty()) return std::nullopt;
  return url;
}

std::string QVMapManifest::manifestURLToCheckMapVersion(const std::string& localVersion) {
  // The dereference below relies on the type being a non-zero constant, as typeStringWithType
  // returns none for 0 alone.
  const QVMapServices& s = QVMapServices::sharedServices();
  // Empty (and so never sent) when the address makes no URL.
  return net::join_url(s.manifestServerAddress(), "version",
                       "key=" + Encoded(s.apiKey()) + "&opertype=" + *typeStringWithType(kQVMapManifestTypeOfflineMap) +
                           "&output=json&mapver=" + Encoded(localVersion));
}

void QVMapManifest::performManifestRequestWithType(unsigned type, CompletionBlock completion) {
  if (!completion) return;
  performManifestRequestWithURL(manifestURLWithType(type), std::move(completion));
}

void QVMapManifest::performManifestRequestWithURL(const std::optional<std::string>& url, CompletionBlock completion) {
  if (!completion) return;
  if (!url || url->empty()) {
    // Runs on the caller's thread before this returns, so a caller must not hold a lock that its
    // callback takes.
    completion(nullptr);
    return;
  }
  net::request req;
  req.url = *url;
  // Read when the request is formed; a later setRequestTimeout() does not reach requests already
  // queued.
  req.timeout = std::chrono::milliseconds(g_timeout_ms.load());
  req.headers.push_back({"platinfo", QVStatistics::sharedStatistics().platinfo()});
  QVUserAgentBrand(req);
  BackgroundQueue().add(std::make_shared<ManifestOperation>(std::move(req), std::move(completion)));
}

QVMapManifest::Result QVMapManifest::resultWithResponseData(std::string_view body) {
  if (body.empty()) return nullptr;
  // With exceptions off, bad JSON comes back as a discarded value, which is not an object and so
  // fails the next test.
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) return nullptr;
  auto status = reply.find("status");
  // The text "1" is required, and a number 1 is refused. The is_string test has to come first
  // because get_ref throws on another type.
  if (status == reply.end() || !status->is_string() || status->get_ref<const std::string&>() != "1") return nullptr;
  auto result = reply.find("result");
  // "offlinemap" is tried just when "result" is absent; a "result" of JSON null is still taken and
  // makes a non-null Result.
  if (result == reply.end()) result = reply.find("offlinemap");
  if (result == reply.end()) return nullptr;
  return std::make_shared<const nlohmann::json>(std::move(*result));
}

void QVMapManifest::setRequestTimeout(std::chrono::milliseconds timeout) {
  // Zero or a negative time falls back to 15000 ms.
  g_timeout_ms.store(timeout.count() > 0 ? timeout.count() : 15000);
}

std::size_t QVMapManifest::pendingRequests() { return g_pending.load(); }

std::optional<std::string> QVManifestText(const QVMapManifest::Result& result, std::string_view a, std::string_view b,
                                          std::string_view c) {
  if (!result) return std::nullopt;
  const nlohmann::json* node = result.get();
  for (std::string_view step : {a, b, c}) {
    // An empty step ends the path: for "realstatus", "url" the default c stops the walk after two
    // steps, with node at the url value.
    if (step.empty()) break;
    if (!node->is_object()) return std::nullopt;
    auto it = node->find(step);
    if (it == node->end()) return std::nullopt;
    node = &*it;
  }
  if (!node->is_string()) return std::nullopt;
  return node->get<std::string>();
}
