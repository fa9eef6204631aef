/*
 * Hands route request states from the reporting thread to a waiting caller through a pending count
 * and the last state, both guarded by one mutex.
 */
#include "examples/example_host.hpp"

#include <chrono>

namespace vexa_example {

void ExampleHost::FrameForRAZ_SetRouteRequestState(int state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastState = state;
  ++m_pendingStates;
  m_cond.notify_all();
}

int ExampleHost::WaitRouteState(int seconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_pendingStates > 0; })) return -1;
  --m_pendingStates;
  return m_lastState;
}

}  // namespace vexa_example
