#pragma once
// The walking engine's thread object over a POSIX thread. The owner stops a
// thread through its own flag and a notify, then calls join (or detach)
// before destroying the object; the destructor does neither.

#include <pthread.h>

namespace VUDO_BaseLib {

class IRunnable {
 public:
  virtual ~IRunnable() = default;
  virtual void run() = 0;
};

class Thread : public IRunnable {
 public:
  // Runs itself (a derived class overrides run) or `runnable` (not owned).
  Thread();
  explicit Thread(IRunnable* runnable);
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void run() override;
  // Creates the thread with default attributes; the POSIX result (0 on
  // success). EBUSY while a thread of this object has been started and not
  // yet joined or detached.
  virtual int start();
  // Join / detach once, unless finished; afterwards the object is finished
  // and may start again.
  virtual void join();
  virtual void detach();
  virtual pthread_t getThreadHandle();

  pthread_t getThreadId() const { return m_handle; }
  bool isStarted() const { return m_started; }
  bool isFinished() const { return m_finished; }
  static pthread_t getCurrentThreadId() { return pthread_self(); }
  static void sleep(unsigned long ms);

 private:
  static void* entry(void* self);

  IRunnable* m_runnable;
  pthread_t m_handle{};
  bool m_started = false;
  bool m_finished = false;
  bool m_created = false;
};

}  // namespace VUDO_BaseLib
