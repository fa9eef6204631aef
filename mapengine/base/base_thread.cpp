/*
 * Runs one worker thread per record and lets it park on a condition variable until another thread
 * resumes it. The wake itself is a flag kept under the record's mutex; the running flag is atomic,
 * so it can be read without that mutex.
 */
#include "mapengine/base/base_thread.hpp"

#include <climits>
#include <new>

extern "C" {

VexabaseThread* Vexabase_CreateThread(VexabaseThreadEntry entry, void* argument, int /*ignored1*/,
                                      int /*ignored2*/, int stackSize) {
  if (entry == nullptr) return nullptr;
  auto* record = new (std::nothrow) VexabaseThread;
  if (record == nullptr) return nullptr;
  pthread_mutex_init(&record->mutex, nullptr);
  pthread_cond_init(&record->cond, nullptr);
  record->running.store(0);
  record->wakePending = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A stack size the platform refuses (below its minimum) keeps the default.
  if (stackSize > 0) pthread_attr_setstacksize(&attr, static_cast<size_t>(stackSize));
  // The mutex, condition and flags are ready before this call, because the entry may run before it
  // returns.
  const int rc = pthread_create(&record->thread, &attr, entry, argument);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    pthread_cond_destroy(&record->cond);
    pthread_mutex_destroy(&record->mutex);
    delete record;
    return nullptr;
  }
  return record;
}

void Vexabase_SuspendThread(VexabaseThread* record) {
  if (record == nullptr) return;
  pthread_mutex_lock(&record->mutex);
  record->running.store(0, std::memory_order_release);
  while (!record->wakePending) pthread_cond_wait(&record->cond, &record->mutex);
  // Several resumes fold into one wake: three that come while the worker is busy make just one
  // park return at once.
  record->wakePending = false;
  record->running.store(1, std::memory_order_release);
  pthread_mutex_unlock(&record->mutex);
}

int Vexabase_ResumeThread(VexabaseThread* record) {
  if (record == nullptr) return 0;
  pthread_mutex_lock(&record->mutex);
  // Set under the mutex, so it cannot slip in between the worker's test of the flag and its wait.
  record->wakePending = true;
  record->running.store(1, std::memory_order_release);
  pthread_cond_signal(&record->cond);
  pthread_mutex_unlock(&record->mutex);
  return 0;
}

void Vexabase_DestoryThread(VexabaseThread** record) {
  if (record == nullptr || *record == nullptr) return;
  VexabaseThread* r = *record;
  // The join comes first because the worker may still use the mutex and condition; a worker left
  // parked would block here.
  pthread_join(r->thread, nullptr);
  pthread_cond_destroy(&r->cond);
  pthread_mutex_destroy(&r->mutex);
  delete r;
  *record = nullptr;
}

pthread_t Vexabase_GetCurThreadId(void) { return pthread_self(); }

pthread_t Vexabase_GetThreadId(const VexabaseThread* record) { return record == nullptr ? pthread_t{} : record->thread; }

int Vexabase_IsThreadRunnine(const VexabaseThread* record) {
  return record == nullptr ? 0 : record->running.load(std::memory_order_acquire);
}

}  // extern "C"
