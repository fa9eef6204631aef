#pragma once
// A bridge's request handling: the networking thread "VexaNaviNetworking"
// adds, cancels and stops; an operation queue runs at most 4 exchanges at
// once, each on a worker of its own, the others waiting in order.
//
// Every operation handed to the manager ends with its completion exactly
// once, also when it is cancelled before it started, when it is handed over
// after the manager stopped, or when the manager goes away (these report the
// cancel error on the thread that drops them).
//
// Life: operating from creation until the stop work item has run; then it
// accepts nothing more. Work items keep the manager alive until they ran, so
// releasing it right after cancelAllOperationsAndStopManager() is fine.

#include <atomic>
#include <memory>

#include "navi/bridge/vexa_navi_request_operation.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/dispatch/serial_queue.hpp"

class VexaNaviRequestManager : public std::enable_shared_from_this<VexaNaviRequestManager> {
 public:
  static constexpr unsigned kMaxConcurrentRequests = 4;

  // Makes the queue and starts the networking thread.
  static std::shared_ptr<VexaNaviRequestManager> create(unsigned maxConcurrent = kMaxConcurrentRequests);
  // A process-wide manager made on first use (the bridges make their own).
  static std::shared_ptr<VexaNaviRequestManager> sharedInstance();
  // When still operating: cancels every operation and stops the thread,
  // waiting for it unless this runs on that thread.
  ~VexaNaviRequestManager();
  VexaNaviRequestManager(const VexaNaviRequestManager&) = delete;
  VexaNaviRequestManager& operator=(const VexaNaviRequestManager&) = delete;

  // Any thread: hands the operation to the networking thread, which adds it
  // to the queue; null is ignored. Never waits for the exchange.
  void addRequestOperation(std::shared_ptr<VexaNaviRequestOperation> operation);
  // Any thread, while operating: the networking thread cancels every waiting
  // and running operation.
  void cancelAllOperations();
  // Any thread, while operating: the networking thread stops operating,
  // cancels every operation and ends.
  void stopLoadThread();
  void cancelAllOperationsAndStopManager();
  // Waits until the networking thread has run what was handed to it before
  // (a stop among it) and ended; nothing is taken after that. A no-op on that
  // thread itself. Its owner calls it when it goes, so no networking thread
  // of it outlives it.
  void waitUntilStopped();

  bool startOperating() const { return m_startOperating.load(); }
  void setStartOperating(bool operating) { m_startOperating.store(operating); }
  platform::dispatch::operation_queue& requestQueue() { return *m_requestQueue; }

 private:
  explicit VexaNaviRequestManager(unsigned maxConcurrent);
  void processOperation(std::shared_ptr<VexaNaviRequestOperation> operation);

  std::atomic<bool> m_startOperating{true};
  std::unique_ptr<platform::dispatch::operation_queue> m_requestQueue;
  std::unique_ptr<platform::dispatch::serial_queue> m_loadThread;
};
