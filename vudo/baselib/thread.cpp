/*
 * Runs one IRunnable on a POSIX thread and tracks with flags whether that thread has still to be
 * joined or detached.
 */
#include "vudo/baselib/thread.hpp"

#include <cerrno>
#include <ctime>

namespace VUDO_BaseLib {

Thread::Thread() : m_runnable(this) {}
Thread::Thread(IRunnable* runnable) : m_runnable(runnable != nullptr ? runnable : this) {}
Thread::~Thread() = default;

void Thread::run() {}

void* Thread::entry(void* self) {
  // Returning from `run` sets no flag: m_finished stays false until `join` or `detach`.
  static_cast<Thread*>(self)->m_runnable->run();
  return nullptr;
}

int Thread::start() {
  if (m_created && !m_finished) return EBUSY;
  m_started = true;
  m_finished = false;
  const int rc = pthread_create(&m_handle, nullptr, &Thread::entry, this);
  m_created = rc == 0;
  // A failed create leaves nothing to join, so `join` and `detach` must return at once and `start`
  // may be tried again.
  if (!m_created) m_finished = true;
  return rc;
}

void Thread::join() {
  if (m_finished) return;
  if (m_created) pthread_join(m_handle, nullptr);
  m_handle = pthread_t{};
  m_created = false;
  m_finished = true;
}

void Thread::detach() {
  if (m_finished) return;
  if (m_created) pthread_detach(m_handle);
  m_handle = pthread_t{};
  m_created = false;
  m_finished = true;
}

pthread_t Thread::getThreadHandle() { return m_handle; }

void Thread::sleep(unsigned long ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept time back into t, so after a signal the loop sleeps the rest
  // instead of starting over.
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

}  // namespace VUDO_BaseLib
