#pragma once
// The map data download queue: newest request first, at most 128 waiting
// and 2 running per queue.
//
// Each request is one QVDataDownloadOperation. Exactly one of its two
// callbacks runs, once: `result` with the whole reply body or an error, on
// the worker thread that ran the exchange; or `discarded` when the
// operation ends without a result (cancelled, or pushed out of the waiting
// stack by a newer request), on the thread that ended it. So the owner of a
// request always learns that it is over and can release what it keeps for it.
//
// Workers sleep on a condition variable while nothing waits or both slots
// are busy; a push or a finished exchange wakes them.
//
//   states: waiting --> running --> finished
//              \___________\______> finished (cancelled or dropped: discarded)
//
// Ownership: owned by the data provider; requests are copied in and replies handed to callbacks by value.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mapkit/services/mapkit_error.hpp"
#include "platform/net/http_message.hpp"

namespace platform::net {
class http_session;
}

// Adds the two headers every map kit request carries: "User-Agent" from the
// settings and "logversion" 2.0 (replacing fields of those names).
void QVUserAgentBrand(platform::net::request& req);
// One branded exchange on the calling thread.
platform::net::response QVUserAgentSendBrandedSynchronousRequest(platform::net::request req);

class QVDataDownloadOperation {
 public:
  using ResultBlock = std::function<void(const std::string* data, const mapkit::Error* error)>;
  using DiscardBlock = std::function<void()>;

  QVDataDownloadOperation(platform::net::request request, ResultBlock result, DiscardBlock discarded = {});
  ~QVDataDownloadOperation();

  // Any thread. A waiting operation never runs; a running exchange is torn
  // down. No result is delivered after this returns (except one already
  // being delivered on another thread).
  void cancel();

  bool isCancelled() const { return m_cancelled.load(); }
  bool isExecuting() const { return m_executing.load(); }
  bool isFinished() const { return m_finished.load(); }
  // The platform priority the caller gave; it does not change the order.
  void setQueuePriority(int priority) { m_priority = priority; }
  int queuePriority() const { return m_priority; }
  const platform::net::request& request() const { return m_request; }

 private:
  friend class QVDataDownloader;
  void run(platform::net::http_session& session);
  void discard();

  platform::net::request m_request;
  ResultBlock m_result;
  DiscardBlock m_discarded;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_executing{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_ended{false};  // one callback has been chosen
  int m_priority = 0;
  std::mutex m_sessionMutex;
  platform::net::http_session* m_session = nullptr;
};

class QVDataDownloader {
 public:
  static constexpr std::size_t kMaxWaiting = 128;
  static constexpr unsigned kMaxRunning = 2;

  QVDataDownloader();
  // Cancels everything and joins the workers; no callback runs afterwards.
  ~QVDataDownloader();
  QVDataDownloader(const QVDataDownloader&) = delete;
  QVDataDownloader& operator=(const QVDataDownloader&) = delete;

  // Any thread; null is ignored. Switches downloading on.
  void downloadWithOperation(std::shared_ptr<QVDataDownloadOperation> op);
  // A GET of the URL with a 25 s time-out.
  std::shared_ptr<QVDataDownloadOperation> downloadWithURL(const std::string& url,
                                                           QVDataDownloadOperation::ResultBlock result,
                                                           QVDataDownloadOperation::DiscardBlock discarded = {});
  // Downloading off, the waiting stack emptied and the running exchanges
  // cancelled; every one of them is discarded.
  void cancelAllDownload();

  bool startDownloading() const;
  void setStartDownloading(bool on);
  std::size_t waitingCount() const;
  std::size_t runningCount() const;

 private:
  void work();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<QVDataDownloadOperation>> m_stack;  // newest at the front
  std::vector<std::shared_ptr<QVDataDownloadOperation>> m_running;
  bool m_downloading = false;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};
