/*
 * Runs map data requests on a few worker threads and tells each request's owner how it ended. A
 * push puts the operation at the front of m_stack and switches downloading on, which starts the
 * workers the first time; a worker then pops, brands and runs one operation at a time over its own
 * session. The downloader's m_mutex guards the stack, the running list and the switches, and is
 * released around exchanges and callbacks. Cancelling and finishing can race, and m_ended decides
 * which side may call back.
 */
#include "mapkit/services/qv_data_downloader.hpp"

#include <algorithm>
#include <chrono>

#include "mapkit/services/qv_map_services.hpp"
#include "platform/net/http_session.hpp"

namespace net = platform::net;

void QVUserAgentBrand(net::request& req) {
  auto& h = req.headers;
  // Fields already present go first, so each of the two names occurs once even when a request is
  // branded twice. The one-element list lets net::find_header decide what counts as the same name.
  h.erase(std::remove_if(h.begin(), h.end(),
                         [](const net::header& f) {
                           return net::find_header(net::header_list{f}, "User-Agent") ||
                                  net::find_header(net::header_list{f}, "logversion");
                         }),
          h.end());
  h.push_back({"User-Agent", QVMapServices::sharedServices().userAgent()});
  h.push_back({"logversion", "2.0"});
}

net::response QVUserAgentSendBrandedSynchronousRequest(net::request req) {
  QVUserAgentBrand(req);
  return net::fetch(req);
}

namespace {

// The platform's cause of a failed exchange as the URL error the result
// callback gets.
mapkit::Error ConnectionError(const net::response& r) {
  const std::string detail = " (" + r.error_text + ")";
  switch (r.cause) {
    case net::fault::refused: return {mapkit::kURLErrorDomain, -1, "Connection init error."};
    case net::fault::reset:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorNetworkConnectionLost,
              "The network connection was lost." + detail};
    case net::fault::too_large:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorDataLengthExceedsMaximum,
              "The resource exceeds the maximum size." + detail};
    case net::fault::protocol:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorBadServerResponse,
              "The server returned a bad response." + detail};
    case net::fault::none:
    case net::fault::cannot_connect:
    case net::fault::other: break;
  }
  return {mapkit::kURLErrorDomain, mapkit::kURLErrorCannotConnect, "Could not connect to the server." + detail};
}

}  // namespace

QVDataDownloadOperation::QVDataDownloadOperation(net::request request, ResultBlock result, DiscardBlock discarded)
    : m_request(std::move(request)), m_result(std::move(result)), m_discarded(std::move(discarded)) {}

QVDataDownloadOperation::~QVDataDownloadOperation() = default;

void QVDataDownloadOperation::discard() {
  m_executing = false;
  m_finished = true;
  // cancel() and run() can reach the end on different threads. The first to flip m_ended owns both
  // callbacks; the other returns without touching them.
  if (m_ended.exchange(true)) return;
  DiscardBlock d = std::move(m_discarded);
  m_result = nullptr;
  if (d) d();
}

void QVDataDownloadOperation::cancel() {
  m_cancelled = true;
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session) {
      m_session->wake();
      return;  // the worker sees the flag and discards the operation
    }
  }
  // Executing without a session means run() is just before or just after the exchange: it either
  // still tests m_cancelled itself or is already delivering. A waiting operation is discarded
  // here, and one that has ended stops at m_ended inside discard().
  if (!m_executing) discard();
}

void QVDataDownloadOperation::run(net::http_session& session) {
  if (m_cancelled) {
    discard();
    return;
  }
  m_executing = true;
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_session = &session;
  }
  // Branding works on a copy, so request() keeps returning what the caller passed in.
  net::request req = m_request;
  QVUserAgentBrand(req);
  net::response r = session.run(req, m_cancelled);
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_session = nullptr;
  }
  if (m_cancelled || r.error == net::failure::cancelled) {
    discard();
    return;
  }
  std::optional<mapkit::Error> error;
  // The first match wins: transport faults, then the status, then the body. A 404 with an empty
  // body therefore reports "Invalid response :404", not 0 pixels.
  if (r.error == net::failure::timed_out) {
    error = mapkit::Error{mapkit::kURLErrorDomain, mapkit::kURLErrorTimedOut, "The request timed out."};
  } else if (r.error == net::failure::failed) {
    error = ConnectionError(r);
  } else if (r.status != 200 && r.status != 206) {
    error = mapkit::Error{mapkit::kURLErrorDomain, -1, "Invalid response :" + std::to_string(r.status)};
  } else if (r.body.empty()) {
    error = mapkit::Error{mapkit::kURLErrorDomain, -1, "Downloaded data has 0 pixels"};
  }
  m_executing = false;
  m_finished = true;
  if (m_ended.exchange(true)) return;
  ResultBlock result = std::move(m_result);
  m_discarded = nullptr;
  if (!result) return;
  // Both arguments point at locals of this call, so a callback that needs the data or the error
  // later has to copy it.
  if (error)
    result(nullptr, &*error);
  else
    result(&r.body, nullptr);
}

QVDataDownloader::QVDataDownloader() = default;

QVDataDownloader::~QVDataDownloader() {
  cancelAllDownload();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // A thread cannot join itself, so the downloader must not be destroyed from a callback on one of
  // its own workers.
  for (std::thread& t : m_workers) t.join();
}

void QVDataDownloader::downloadWithOperation(std::shared_ptr<QVDataDownloadOperation> op) {
  if (!op) return;
  std::shared_ptr<QVDataDownloadOperation> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      dropped = op;
    } else {
      m_stack.push_front(std::move(op));
      if (m_stack.size() > kMaxWaiting) {
        dropped = std::move(m_stack.back());
        m_stack.pop_back();
      }
    }
  }
  // Cancelled outside m_mutex, since the discard callback may call back into this downloader and
  // the mutex is not recursive.
  if (dropped) dropped->cancel();
  setStartDownloading(true);
  // setStartDownloading() returns without a wake when downloading is already on, so the push needs
  // its own.
  m_wake.notify_one();
}

std::shared_ptr<QVDataDownloadOperation> QVDataDownloader::downloadWithURL(
    const std::string& url, QVDataDownloadOperation::ResultBlock result,
    QVDataDownloadOperation::DiscardBlock discarded) {
  net::request req;
  req.url = url;
  req.timeout = std::chrono::seconds(25);
  auto op = std::make_shared<QVDataDownloadOperation>(std::move(req), std::move(result), std::move(discarded));
  downloadWithOperation(op);
  return op;
}

bool QVDataDownloader::startDownloading() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_downloading;
}

void QVDataDownloader::setStartDownloading(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_downloading == on || m_stopping) return;
    m_downloading = on;
    if (on && m_workers.empty())
      for (unsigned i = 0; i < kMaxRunning; ++i) m_workers.emplace_back([this] { work(); });
  }
  m_wake.notify_all();
}

void QVDataDownloader::cancelAllDownload() {
  std::deque<std::shared_ptr<QVDataDownloadOperation>> waiting;
  std::vector<std::shared_ptr<QVDataDownloadOperation>> running;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloading = false;
    waiting.swap(m_stack);
    // Copied, not swapped: each worker erases its own entry after run(), and that erase needs the
    // entry to be there.
    running = m_running;
  }
  for (auto& op : waiting) op->cancel();
  for (auto& op : running) op->cancel();
}

std::size_t QVDataDownloader::waitingCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stack.size();
}

std::size_t QVDataDownloader::runningCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running.size();
}

void QVDataDownloader::work() {
  net::http_session session;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || (m_downloading && !m_stack.empty()); });
    if (m_stopping) return;
    std::shared_ptr<QVDataDownloadOperation> op = std::move(m_stack.front());
    m_stack.pop_front();
    m_running.push_back(op);
    // Unlocked so that pushes, counts and cancels go on during the exchange and its callback; the
    // operation stays in m_running until both are over.
    lock.unlock();
    op->run(session);
    lock.lock();
    m_running.erase(std::find(m_running.begin(), m_running.end(), op));
  }
}
