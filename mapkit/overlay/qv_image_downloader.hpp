#pragma once
// The image downloader of a tile overlay: plain HTTP GETs of tile URLs, at
// most four at a time on an operation queue, every further request kept in
// a backlog that is served newest first (the tiles asked for last are the
// ones on screen now).
//
// Submission: with a non-empty backlog a request goes to its front; else to
// the queue when it holds at most three operations; else to the backlog. A
// feeder thread hands the backlog's front to the queue whenever it holds at
// most three; it sleeps on a condition variable (woken by a submission, an
// operation's end and the cancel), never polls.
//
// Each operation calls its result callback at most once (an atomic flag
// decides between the delivery and a cancel):
//   body with bytes            -> bytes, no error
//   body without bytes         -> the empty buffer, "Downloaded image has 0 pixels"
//   status other than 200/206  -> no bytes, "NSRespones error" (domain "NSResponse")
//   connection failed or timed out -> no bytes, the URL-loading error
//   request refused before sending -> no bytes, "connection error" ("NSConnectionDomain")
//   cancelled while running    -> no bytes, "Connection cancle" ("NSConnection"), on the cancelling thread
//   cancelled before starting  -> no call
// The callback runs on the queue's worker thread that ran the exchange (or
// on the cancelling thread).
//
// Threads: every operation may be called from any thread.
//
// Ownership: owned (shared) by its tile overlay; operations are shared with the queue until they finish.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mapkit/services/mapkit_error.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/net/http_message.hpp"

namespace platform::net {
class http_session;
}

inline constexpr const char* kQVDownloaderOperationErrorDomain = "QVDownloaderOperationErrorDomain";
inline constexpr const char* kQVResponseErrorDomain = "NSResponse";
inline constexpr const char* kQVConnectionDomain = "NSConnectionDomain";
inline constexpr const char* kQVConnectionCancelDomain = "NSConnection";

class QVImageDownloaderOperation : public platform::dispatch::operation {
 public:
  // Bytes (null when none) and an error (null when none).
  using ResultBlock = std::function<void(std::shared_ptr<std::string> data, const mapkit::Error* error)>;

  QVImageDownloaderOperation(platform::net::request request, ResultBlock result);
  static std::shared_ptr<QVImageDownloaderOperation> initWithRequest(platform::net::request request,
                                                                     ResultBlock result) {
    return std::make_shared<QVImageDownloaderOperation>(std::move(request), std::move(result));
  }

  // On a queue worker: runs the exchange to its end.
  void start() override;
  // Any thread.
  void cancel() override;
  bool isConcurrent() const { return true; }
  bool isExecuting() const { return m_executing.load(); }
  bool isFinished() const { return m_finished.load(); }
  const platform::net::request& request() const { return m_request; }
  // The reply's announced length (0 when none): the body buffer's first size.
  std::uint64_t expectedSize() const { return m_expectedSize.load(); }
  // Called once the operation is over, delivered or not (the downloader's
  // slot count); set before it is queued.
  void setOnEnd(std::function<void()> onEnd) { m_onEnd = std::move(onEnd); }

 private:
  // Takes the callback if no one has yet.
  ResultBlock claim();
  void done();

  platform::net::request m_request;
  std::mutex m_mutex;  // guards m_result, m_running, m_session
  ResultBlock m_result;
  bool m_running = false;
  platform::net::http_session* m_session = nullptr;
  std::atomic<bool> m_delivered{false};
  std::atomic<bool> m_executing{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_sessionCancel{false};
  std::atomic<std::uint64_t> m_expectedSize{0};
  std::function<void()> m_onEnd;
};

class QVImageDownloader {
 public:
  static constexpr unsigned kMaxRunning = 4;

  // Starts the feeder thread.
  QVImageDownloader();
  // Cancels everything and ends the feeder and the queue's workers.
  ~QVImageDownloader();
  QVImageDownloader(const QVImageDownloader&) = delete;
  QVImageDownloader& operator=(const QVImageDownloader&) = delete;

  // A GET of the URL with the default time-out (15 s); returns at once.
  void downloadWithUrl(const std::string& url, QVImageDownloaderOperation::ResultBlock result);
  void processOperation(std::shared_ptr<QVImageDownloaderOperation> op);
  // Waiting operations are dropped without a call, running ones get
  // "Connection cancle"; the feeder ends. The downloader is not used again.
  void cancelDownload();

  bool isCancelled() const { return m_cancelled.load(); }
  std::size_t backlogCount() const;
  // Operations handed to the queue and not yet over.
  std::size_t queueCount() const;

  // The time-out of the requests made by downloadWithUrl (tests shorten it).
  static void setRequestTimeout(std::chrono::milliseconds t);
  static std::chrono::milliseconds requestTimeout();

 private:
  void addQueue();
  void handOver(const std::shared_ptr<QVImageDownloaderOperation>& op);  // under m_mutex

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<QVImageDownloaderOperation>> m_stackArray;  // index 0 next
  std::size_t m_inQueue = 0;
  std::atomic<bool> m_cancelled{false};
  bool m_stopping = false;
  platform::dispatch::operation_queue m_downloadQueue;
  std::thread m_feeder;
};
