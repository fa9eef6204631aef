/*
 * Runs tile requests over HTTP on a small operation queue and keeps the surplus in a backlog. A
 * request becomes an operation that goes straight to the queue or to the front of m_stackArray;
 * when a queued operation ends, its end callback lowers m_inQueue and wakes the feeder thread,
 * which hands over the next. On a worker, start runs the exchange and turns its outcome into a
 * result call, while cancel may arrive on another thread and compete for that call through claim.
 * The downloader's mutex guards backlog and slot count; each operation has its own mutex for its
 * callback and session pointer.
 */
#include "mapkit/overlay/qv_image_downloader.hpp"

#include <cstdlib>

#include "platform/net/http_session.hpp"

namespace net = platform::net;

namespace {

std::atomic<long long> g_timeoutMs{15000};

// Sessions keep their connections between the tiles one worker fetches.
net::http_session& WorkerSession() {
  // One session per worker thread, so operations on different workers never share one. Another
  // thread reaches it only through m_session, to wake it.
  thread_local net::http_session session;
  return session;
}

mapkit::Error UrlLoadingError(const net::response& r) {
  if (r.error == net::failure::timed_out)
    return {mapkit::kURLErrorDomain, mapkit::kURLErrorTimedOut, "The request timed out."};
  switch (r.cause) {
    case net::fault::reset:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorNetworkConnectionLost, "The network connection was lost."};
    case net::fault::too_large:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorDataLengthExceedsMaximum,
              "The resource exceeds the maximum size."};
    case net::fault::protocol:
      return {mapkit::kURLErrorDomain, mapkit::kURLErrorBadServerResponse, "The server returned a bad response."};
    default: break;
  }
  return {mapkit::kURLErrorDomain, mapkit::kURLErrorCannotConnect, "Could not connect to the server."};
}

}  // namespace

QVImageDownloaderOperation::QVImageDownloaderOperation(net::request request, ResultBlock result)
    : m_request(std::move(request)), m_result(std::move(result)) {}

// The exchange returns the old value, so of two threads arriving together just one sees false and
// takes the callback; the other gets an empty function and skips its call. The caller runs the
// callback after the lock is released.
QVImageDownloaderOperation::ResultBlock QVImageDownloaderOperation::claim() {
  if (m_delivered.exchange(true)) return nullptr;
  std::lock_guard hold(m_mutex);
  return std::move(m_result);
}

void QVImageDownloaderOperation::done() {
  m_executing = false;
  m_finished = true;
  {
    std::lock_guard hold(m_mutex);
    m_result = nullptr;  // reset: the callback is never called later
  }
  // Runs outside m_mutex. This is what frees the downloader's slot, so every way out of start has
  // to pass through done.
  if (m_onEnd) m_onEnd();
}

void QVImageDownloaderOperation::start() {
  if (is_cancelled()) {
    m_delivered = true;  // cancelled before its exchange: no call
    done();
    return;
  }
  m_executing = true;
  if (net::check_request(m_request) != net::refusal::none) {
    const mapkit::Error e{kQVConnectionDomain, 0, "connection error"};
    if (auto cb = claim()) cb(nullptr, &e);
    done();
    return;
  }
  net::http_session& session = WorkerSession();
  {
    // Mirrors cancel, which sets its flag before it looks at m_running: whichever way the two
    // threads interleave, at least one sees the other.
    std::lock_guard hold(m_mutex);
    m_running = true;
    m_session = &session;
  }
  // A cancel that found the operation not yet running set its flag before
  // looking: it is seen here, and the operation ends without a call.
  if (is_cancelled()) {
    {
      std::lock_guard hold(m_mutex);
      m_running = false;
      m_session = nullptr;
    }
    m_delivered = true;
    done();
    return;
  }
  net::response r = session.run(m_request, m_sessionCancel);
  {
    // The pointer is withdrawn under the lock, so a late cancel cannot wake this session while the
    // worker is already using it for another operation.
    std::lock_guard hold(m_mutex);
    m_running = false;
    m_session = nullptr;
  }
  if (r.error == net::failure::none) {
    if (const std::string* len = net::find_header(r.headers, "Content-Length")) {
      const long long n = std::strtoll(len->c_str(), nullptr, 10);
      m_expectedSize = n >= 1 ? static_cast<std::uint64_t>(n) : 0;
    }
  }
  if (auto cb = claim()) {
    // Reached when the exchange noticed the flag before cancel got to claim; otherwise cancel has
    // already made this call.
    if (r.error == net::failure::cancelled) {
      const mapkit::Error e{kQVConnectionCancelDomain, 0, "Connection cancle"};
      cb(nullptr, &e);
    } else if (r.error != net::failure::none) {
      const mapkit::Error e = UrlLoadingError(r);
      cb(nullptr, &e);
    } else if (r.status != 200 && r.status != 206) {
      const mapkit::Error e{kQVResponseErrorDomain, 0, "NSRespones error"};
      cb(nullptr, &e);
    } else if (r.body.empty()) {
      const mapkit::Error e{kQVDownloaderOperationErrorDomain, 0, "Downloaded image has 0 pixels"};
      cb(std::make_shared<std::string>(), &e);
    } else {
      cb(std::make_shared<std::string>(std::move(r.body)), nullptr);
    }
  }
  done();
}

void QVImageDownloaderOperation::cancel() {
  operation::cancel();
  m_sessionCancel = true;
  {
    std::lock_guard hold(m_mutex);
    if (!m_running) return;  // not started: finished at its start without a call
    m_session->wake();       // the exchange looks at the flag now
  }
  m_executing = false;
  if (auto cb = claim()) {
    m_finished = true;
    const mapkit::Error e{kQVConnectionCancelDomain, 0, "Connection cancle"};
    cb(nullptr, &e);
  }
}

void QVImageDownloader::setRequestTimeout(std::chrono::milliseconds t) {
  // Zero and negative values restore 15000 ms. Requests already built keep the time-out they were
  // given.
  g_timeoutMs = t.count() > 0 ? t.count() : 15000;
}

std::chrono::milliseconds QVImageDownloader::requestTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

QVImageDownloader::QVImageDownloader() : m_downloadQueue(kMaxRunning, "ImageDownload") {
  m_feeder = std::thread([this] { addQueue(); });
}

QVImageDownloader::~QVImageDownloader() {
  cancelDownload();
  {
    std::lock_guard hold(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // The feeder uses the mutex, the backlog and the queue, so it has to end before the members are
  // destroyed.
  if (m_feeder.joinable()) m_feeder.join();
}

void QVImageDownloader::downloadWithUrl(const std::string& url, QVImageDownloaderOperation::ResultBlock result) {
  net::request req;
  req.url = url;
  req.timeout = requestTimeout();
  processOperation(QVImageDownloaderOperation::initWithRequest(std::move(req), std::move(result)));
}

void QVImageDownloader::handOver(const std::shared_ptr<QVImageDownloaderOperation>& op) {
  // Counted before add, because a worker may finish the operation at once. The end callback locks
  // m_mutex, which the caller of handOver still holds, so it must not run on this thread from
  // within add.
  ++m_inQueue;
  op->setOnEnd([this] {
    {
      std::lock_guard hold(m_mutex);
      --m_inQueue;
    }
    m_wake.notify_all();
  });
  m_downloadQueue.add(op);
}

void QVImageDownloader::processOperation(std::shared_ptr<QVImageDownloaderOperation> op) {
  if (!op) return;
  {
    std::lock_guard hold(m_mutex);
    if (m_cancelled) return;  // a cancelled downloader takes nothing more
    if (!m_stackArray.empty())
      m_stackArray.push_front(std::move(op));
    else if (m_inQueue <= kMaxRunning - 1)
      handOver(op);
    else
      m_stackArray.push_front(std::move(op));
  }
  m_wake.notify_all();
}

void QVImageDownloader::addQueue() {
  std::unique_lock hold(m_mutex);
  while (!m_cancelled && !m_stopping) {
    // With three in the queue the front becomes the fourth; with four the feeder sleeps. The loop
    // tests again after each hand-over, so several free slots are filled in one waking.
    if (!m_stackArray.empty() && m_inQueue <= kMaxRunning - 1) {
      auto op = std::move(m_stackArray.front());
      m_stackArray.pop_front();
      handOver(op);
      continue;
    }
    m_wake.wait(hold);
  }
}

void QVImageDownloader::cancelDownload() {
  std::deque<std::shared_ptr<QVImageDownloaderOperation>> dropped;
  {
    std::lock_guard hold(m_mutex);
    dropped.swap(m_stackArray);
    // Set under the mutex, so the feeder cannot test the flag and then fall asleep after the
    // notify has passed.
    m_cancelled = true;
  }
  for (auto& op : dropped) op->cancel();  // never started: no call
  m_wake.notify_all();
  // Called without m_mutex: cancelling a running operation calls its result callback, which may
  // come back to this downloader and lock it.
  m_downloadQueue.cancel_all();
}

std::size_t QVImageDownloader::backlogCount() const {
  std::lock_guard hold(m_mutex);
  return m_stackArray.size();
}

std::size_t QVImageDownloader::queueCount() const {
  std::lock_guard hold(m_mutex);
  return m_inQueue;
}
