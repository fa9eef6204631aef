/*
 * Runs HTTP requests on a fixed set of worker threads, each reusing one session of its own.
 * start() files an entry under a new id and queues that id; a worker takes the oldest, transfers
 * with the mutex released, then calls `done` on its own thread. An entry goes from waiting to
 * running to delivering, and its id stays in the map until it is cancelled or `done` has returned.
 */
#include "platform/net/http_client.hpp"

#include <algorithm>
#include <ostream>

namespace platform::net {
namespace {

// Set while this thread runs a `done`: such a thread must never wait for
// another delivery, or two callbacks cancelling each other would deadlock.
thread_local bool t_delivering = false;

}  // namespace

const char* to_string(cancel_result r) {
  switch (r) {
    case cancel_result::not_found: return "not_found";
    case cancel_result::removed_waiting: return "removed_waiting";
    case cancel_result::stopped_running: return "stopped_running";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, cancel_result r) { return os << to_string(r); }

http_client::http_client(client_options options) : m_options(std::move(options)) {
  // A limit of 0 still gets one worker; with none, queued requests would never run.
  const unsigned n = std::max(1u, m_options.max_concurrent);
  m_workers.reserve(n);
  for (unsigned i = 0; i < n; ++i) m_workers.emplace_back([this] { work(); });
}

// Waiting requests end without their `done`, but one already being delivered finishes before the
// join returns. Must not run inside a `done`, as that worker would join itself.
http_client::~http_client() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (auto& [id, e] : m_entries) {
      if (e->at == stage::running) {
        e->cancelled = true;
        e->session->wake();
      }
    }
    m_queue.clear();
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

request_id http_client::start(request req, std::function<void(response)> done) {
  auto e = std::make_shared<entry>();
  e->req = std::move(req);
  e->done = std::move(done);
  request_id id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    id = m_next++;
    m_entries.emplace(id, std::move(e));
    m_queue.push_back(id);
  }
  m_wake.notify_one();
  return id;
}

cancel_result http_client::cancel(request_id id) {
  // Outlives the lock, so whatever `done` captured is destroyed with the mutex free and may call
  // this client.
  std::shared_ptr<entry> dropped;
  std::unique_lock<std::mutex> lock(m_mutex);
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return cancel_result::not_found;
  entry& e = *it->second;
  switch (e.at) {
    case stage::waiting:
      m_queue.erase(std::find(m_queue.begin(), m_queue.end(), id));
      dropped = std::move(it->second);
      m_entries.erase(it);
      lock.unlock();
      return cancel_result::removed_waiting;
    case stage::running:
      // The worker keeps its own reference and drops the reply when the
      // session returns; the id is gone from now on.
      e.cancelled = true;
      e.session->wake();
      m_entries.erase(it);
      return cancel_result::stopped_running;
    case stage::delivering:
      // On other threads, returning means the callback has finished and its captures are gone;
      // inside a `done` it may still be running.
      if (!t_delivering)
        m_delivered.wait(lock, [&] { return m_entries.find(id) == m_entries.end(); });
      return cancel_result::not_found;
  }
  return cancel_result::not_found;
}

std::size_t http_client::waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

// Counts deliveries too, and cancelled transfers until their session returns.
std::size_t http_client::active() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_active;
}

void http_client::work() {
  http_session session(m_options.transfer);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    const request_id id = m_queue.front();
    m_queue.pop_front();
    // The id must be present: cancel() removes a waiting id from queue and map under one lock.
    std::shared_ptr<entry> e = m_entries.at(id);
    e->at = stage::running;
    e->session = &session;
    ++m_active;
    lock.unlock();

    response reply = session.run(e->req, e->cancelled);

    lock.lock();
    // Cleared under the lock, so wake() is called only on a session in use.
    e->session = nullptr;
    if (e->cancelled) {
      // cancel() or the destructor took the id away; the reply is dropped.
      --m_active;
      lock.unlock();
      e.reset();
      lock.lock();
      continue;
    }
    e->at = stage::delivering;
    std::function<void(response)> done = std::move(e->done);
    lock.unlock();

    t_delivering = true;
    if (done) done(std::move(reply));
    t_delivering = false;
    // Destroys the captures before the id goes and cancel() stops waiting.
    done = nullptr;

    lock.lock();
    m_entries.erase(id);
    e.reset();
    --m_active;
    m_delivered.notify_all();
  }
}

}  // namespace platform::net
