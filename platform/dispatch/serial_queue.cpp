#include "platform/dispatch/serial_queue.hpp"

#include <pthread.h>

namespace platform::dispatch {

struct serial_queue::core : queue {
  using queue::close;
  using queue::run_one;
};

// The thread keeps its own reference to the tasks, so it can finish the task
// that destroyed the serial_queue object and then end.
void serial_queue::loop(std::shared_ptr<core> tasks, std::string name) {
  // The system keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  while (tasks->run_one(clock::now() + std::chrono::hours(1)) || !tasks->stopped()) {
  }
}

serial_queue::serial_queue(std::string name) : m_name(std::move(name)), m_core(std::make_shared<core>()) {
  m_thread = std::thread(&serial_queue::loop, m_core, m_name);
}

serial_queue::~serial_queue() {
  if (!m_thread.joinable()) return;
  if (is_current()) {
    m_core->close();
    m_thread.detach();
  } else {
    stop();
    m_thread.join();
  }
}

bool serial_queue::post(task t) { return m_core->post(std::move(t)); }
timer_id serial_queue::post_after(clock::duration delay, task t) { return m_core->post_after(delay, std::move(t)); }
bool serial_queue::cancel_timer(timer_id id) { return m_core->cancel_timer(id); }
std::size_t serial_queue::pending() const { return m_core->pending(); }
bool serial_queue::stopped() const { return m_core->stopped(); }
queue& serial_queue::tasks() { return *m_core; }

bool serial_queue::is_current() const { return std::this_thread::get_id() == m_thread.get_id(); }

void serial_queue::stop() {
  core* c = m_core.get();
  c->post([c] { c->close(); });
}

void serial_queue::join() {
  if (m_thread.joinable() && !is_current()) m_thread.join();
}

}  // namespace platform::dispatch
