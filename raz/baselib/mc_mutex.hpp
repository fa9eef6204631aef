#pragma once
// A plain, non-recursive POSIX mutex. Its users lock and unlock `m_mutex`
// with the POSIX calls themselves (or through lock()/unlock()).

#include <pthread.h>

namespace OS_LIB {

class mcMutex {
 public:
  mcMutex() { pthread_mutex_init(&m_mutex, nullptr); }
  ~mcMutex() { pthread_mutex_destroy(&m_mutex); }
  mcMutex(const mcMutex&) = delete;
  mcMutex& operator=(const mcMutex&) = delete;

  int lock() { return pthread_mutex_lock(&m_mutex); }
  int unlock() { return pthread_mutex_unlock(&m_mutex); }

  pthread_mutex_t m_mutex;
};

}  // namespace OS_LIB
