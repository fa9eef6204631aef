/*
 * Runs an IRunnable on a joinable POSIX thread and tracks whether that thread still has to be
 * joined. The new thread receives the Thread object itself and reaches the runnable through it, so
 * both must outlive run().
 */
#include "raz/baselib/thread.hpp"

#include <cerrno>

#include "raz/baselib/tool_kit.hpp"

namespace RAZ_BaseLib {

Thread::Thread() : m_runnable(this) {}

Thread::Thread(IRunnable* runnable) : m_runnable(runnable) {}

Thread::~Thread() = default;

void Thread::run() {}

void* Thread::runCallback(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  if (thread->m_runnable != nullptr) thread->m_runnable->run();
  return nullptr;
}

int Thread::start() {
  if (m_created && !m_joined) return EBUSY;
  m_started = true;
  // Cleared so that an object started again after a join is joined again.
  m_joined = false;
  const int rc = pthread_create(&m_handle, nullptr, &Thread::runCallback, this);
  m_created = rc == 0;
  if (!m_created) m_handle = pthread_t{};
  return rc;
}

void Thread::join() {
  if (m_joined) return;
  if (m_created) {
    pthread_join(m_handle, nullptr);
    m_handle = pthread_t{};
    m_created = false;
  }
  m_joined = true;
}

pthread_t Thread::getThreadHandle() { return m_handle; }

void Thread::sleep(unsigned long ms) { ToolKit::OS_Sleep(ms); }

}  // namespace RAZ_BaseLib
