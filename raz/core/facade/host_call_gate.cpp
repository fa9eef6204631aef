#include "raz/core/facade/host_call_gate.hpp"

namespace raz {

namespace {
// Entries of the calling thread into any gate; one engine instance lives at a
// time, so one counter per thread serves.
thread_local int t_depth = 0;
}  // namespace

bool HostCallGate::Enter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  ++m_inside;
  ++t_depth;
  return true;
}

void HostCallGate::Leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_inside;
  --t_depth;
  m_left.notify_all();
}

void HostCallGate::CloseAndWait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_closed = true;
  const int own = t_depth;
  m_waiting = m_inside > own;
  m_left.wait(lock, [&] { return m_inside <= own; });
  m_waiting = false;
}

bool HostCallGate::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting;
}

bool HostCallGate::Closed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closed;
}

int HostCallGate::Inside() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inside;
}

void HostCallGate::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = false;
}

}  // namespace raz
