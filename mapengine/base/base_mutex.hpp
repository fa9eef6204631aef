#pragma once
// Recursive mutexes behind an opaque handle. A thread holding one may lock it
// again and unlocks it as often as it locked it.

extern "C" {

typedef void* VexabaseMutex;

// A new recursive mutex (the name is ignored); null when memory runs out.
VexabaseMutex Vexabase_CreateMutex(const char* name);
// Destroys and frees the mutex and nulls the handle; null address or handle
// ignored. The mutex must not be held.
void Vexabase_DestoryMutex(VexabaseMutex* handle);
// 0 when locked; a null handle does nothing and gives 0.
int Vexabase_LockMutex(VexabaseMutex handle);
// 0 when locked, nonzero when another thread holds it; -1 for a null handle.
int Vexabase_TryLockMutex(VexabaseMutex handle);
// 0 when unlocked; a null handle does nothing and gives 0.
int Vexabase_UnlockMutex(VexabaseMutex handle);

}  // extern "C"

// Holds a mutex for the life of a scope: locks it on construction and unlocks
// it on destruction. A null handle does nothing, as the calls above.
class VexabaseMutexLock {
 public:
  explicit VexabaseMutexLock(VexabaseMutex m) : m_mutex(m) { Vexabase_LockMutex(m_mutex); }
  ~VexabaseMutexLock() { Vexabase_UnlockMutex(m_mutex); }
  VexabaseMutexLock(const VexabaseMutexLock&) = delete;
  VexabaseMutexLock& operator=(const VexabaseMutexLock&) = delete;

 private:
  VexabaseMutex m_mutex;
};
