/*
 * Puts recursive pthread mutexes on the heap behind opaque pointers. A handle owns its mutex from
 * creation to destruction; the lock calls cast it back and pass on the pthread result, answering a
 * null handle themselves.
 */
#include "mapengine/base/base_mutex.hpp"

#include <pthread.h>

#include <cstdlib>

extern "C" {

VexabaseMutex Vexabase_CreateMutex(const char* /*name*/) {
  auto* mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const int rc = pthread_mutex_init(mutex, &attr);
  // The attribute matters only during the init call, so it is released before the result is looked
  // at.
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    std::free(mutex);
    return nullptr;
  }
  return mutex;
}

void Vexabase_DestoryMutex(VexabaseMutex* handle) {
  if (handle == nullptr || *handle == nullptr) return;
  auto* mutex = static_cast<pthread_mutex_t*>(*handle);
  pthread_mutex_destroy(mutex);
  std::free(mutex);
  *handle = nullptr;
}

int Vexabase_LockMutex(VexabaseMutex handle) {
  return handle == nullptr ? 0 : pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle));
}

int Vexabase_TryLockMutex(VexabaseMutex handle) {
  // Null gives -1 here, unlike lock and unlock, so that it does not read as a lock obtained.
  return handle == nullptr ? -1 : pthread_mutex_trylock(static_cast<pthread_mutex_t*>(handle));
}

int Vexabase_UnlockMutex(VexabaseMutex handle) {
  return handle == nullptr ? 0 : pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle));
}

}  // extern "C"
