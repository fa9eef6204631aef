#pragma once
// The parked worker thread on which the engine's task managers run.
//
// The worker parks itself with Vexabase_SuspendThread when it finds nothing to
// do; any thread wakes it with Vexabase_ResumeThread. A wake is never lost: a
// resume that comes while the worker is still busy, or between its last look
// at its queue and its wait, is remembered under the record's mutex and makes
// the next park return at once. A park may therefore return without new work;
// the owner checks its queue and its stop flag after every return.
//
// To stop a worker its owner sets its own stop flag, resumes the worker and
// then calls Vexabase_DestoryThread, which joins once the entry returns.

#include <pthread.h>

#include <atomic>
#include <cstdint>

extern "C" {

typedef void* (*VexabaseThreadEntry)(void* argument);

struct VexabaseThread {
  pthread_t thread;
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  // 1 while the worker is not parked, 0 while it is parked or about to park.
  // Read by any thread; written by the worker and by resumes.
  std::atomic<uint8_t> running;
  // A resume not yet consumed by a park; guarded by `mutex`.
  bool wakePending;
};

// Starts entry(argument) on a new thread with the given stack size (0: the
// platform default). Null when the platform refuses the thread.
VexabaseThread* Vexabase_CreateThread(VexabaseThreadEntry entry, void* argument, int ignored1, int ignored2,
                                      int stackSize);
// Called by the worker itself: parks until resumed (at once when a resume came
// since the last park). Null ignored.
void Vexabase_SuspendThread(VexabaseThread* record);
// Wakes the worker, or makes its next park return at once. Always 0.
int Vexabase_ResumeThread(VexabaseThread* record);
// Joins the thread, frees the record and nulls the caller's pointer.
void Vexabase_DestoryThread(VexabaseThread** record);
pthread_t Vexabase_GetCurThreadId(void);
// The record's thread handle; 0 for a null record.
pthread_t Vexabase_GetThreadId(const VexabaseThread* record);
// The running flag; 0 for a null record.
int Vexabase_IsThreadRunnine(const VexabaseThread* record);

}  // extern "C"
