#pragma once
// Asynchronous HTTP exchanges on a small pool of worker threads.
//
// Threads: start() and cancel() may be called from any thread. At most
// `max_concurrent` exchanges run at once, one per worker; the others wait in
// arrival order. Each reply is handed to its `done` on the worker thread that
// performed it, so a host that feeds an engine from its request workers can
// call the engine straight from `done`.
//
// Delivery: `done` runs exactly once for a started request, unless cancel()
// for its id returned removed_waiting or stopped_running; after such a cancel
// returns, `done` never runs for that id. A refused request (see
// check_request) is delivered as failure::failed without touching the net.
// `done` must not throw.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/http_message.hpp"
#include "platform/net/http_session.hpp"

namespace platform::net {

using request_id = std::uint64_t;  // never 0

struct client_options {
  unsigned max_concurrent = 4;  // at least 1
  transfer_options transfer;
};

enum class cancel_result {
  // Unknown id, or its reply was already delivered. When the reply was being
  // delivered on another thread, cancel() first waits until `done` returned
  // (except when called from inside a `done`, which must not wait).
  not_found,
  // The request had not started; nothing was sent.
  removed_waiting,
  // The exchange was running and is being torn down.
  stopped_running,
};
const char* to_string(cancel_result r);
std::ostream& operator<<(std::ostream& os, cancel_result r);

class http_client {
 public:
  explicit http_client(client_options options = {});
  // Drops waiting requests, stops running ones and joins the workers; no
  // `done` runs after it returns. Must not be called from inside a `done`.
  ~http_client();
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  request_id start(request req, std::function<void(response)> done);
  cancel_result cancel(request_id id);

  // Requests not yet taken by a worker.
  std::size_t waiting() const;
  // Workers busy with an exchange or a delivery, cancelled ones included
  // until they have wound down.
  std::size_t active() const;

 private:
  enum class stage { waiting, running, delivering };
  struct entry {
    request req;
    std::function<void(response)> done;
    stage at = stage::waiting;
    std::atomic<bool> cancelled{false};
    http_session* session = nullptr;  // while running
  };

  void work();

  const client_options m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;       // work arrived or stopping
  std::condition_variable m_delivered;  // a delivery ended
  std::deque<request_id> m_queue;
  std::unordered_map<request_id, std::shared_ptr<entry>> m_entries;
  request_id m_next = 1;
  std::size_t m_active = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace platform::net
