#pragma once
// The engine's thread object, a thin layer over a joinable POSIX thread.
//
// Life cycle: created -> start() -> join(). The owner stops a thread by
// setting its own stop flag, waking the loop (notify on the mutex the loop
// waits on) and calling join(); only then may it destroy the Thread and the
// runnable. The destructor neither joins nor detaches.

#include <pthread.h>

namespace RAZ_BaseLib {

class IRunnable {
 public:
  virtual ~IRunnable() = default;
  virtual void run() = 0;
};

class Thread : public IRunnable {
 public:
  // Runs itself: a derived class overrides run().
  Thread();
  // Runs `runnable` (not owned).
  explicit Thread(IRunnable* runnable);
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Does nothing unless overridden.
  void run() override;
  // Creates the thread; the POSIX result (0 on success). Sets the started
  // flag even on failure, but only a created thread is ever joined. Refused
  // with EBUSY while an earlier thread of this object has not been joined.
  virtual int start();
  // Joins a created thread once; later calls, and calls after a failed
  // start, do nothing.
  virtual void join();
  virtual pthread_t getThreadHandle();

  pthread_t getThreadId() const { return m_handle; }
  bool isStarted() const { return m_started; }
  static pthread_t getCurrentThreadId() { return pthread_self(); }
  // Sleeps the calling thread on the engine clock.
  static void sleep(unsigned long ms);

 private:
  static void* runCallback(void* self);

  IRunnable* m_runnable;
  pthread_t m_handle{};
  bool m_started = false;
  bool m_joined = false;
  // Set only when pthread_create succeeded: join must never touch the handle
  // of a thread that was not created.
  bool m_created = false;
};

}  // namespace RAZ_BaseLib
