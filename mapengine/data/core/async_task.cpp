/*
 * Queues worker tasks and their results in two arrays kept newest first, and tracks pending work
 * by name in a hash table. A task enters through AddTask; popping takes it out of the array but
 * leaves its name indexed until a result bearing that name is processed. ProcessTaskResult applies
 * results in bounded batches and holds the result mutex for the whole batch. Dropping a name takes
 * the task mutex inside it, which is why Reset locks in the same order.
 */
#include "mapengine/data/core/async_task.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/base/base_mutex.hpp"
#include "mapengine/base/device_profile.hpp"

namespace {

std::atomic<AsyncBufferBindHook> g_bindHook{nullptr};

void FreeName(void* name) { free(name); }

}  // namespace

bool AsyncTaskResultIsApplied(int32_t type) {
  return type == kResultVectorGridExpanded || type == kResultTrafficGridExpanded || type == kResultTextBitmap ||
         type == kResultIndoorBuilding;
}

AsyncTaskResult::AsyncTaskResult(int32_t type, const char* taskName) : m_type(type), m_taskName{} {
  // The field starts zeroed and at most 69 of its 70 bytes are written, so the last byte stays NUL
  // even for a cut name.
  if (taskName != nullptr) strncpy(m_taskName, taskName, kNameField - 1);
}

void AsyncTaskListSetBufferBindHook(AsyncBufferBindHook hook) { g_bindHook.store(hook); }

int AsyncTaskCapFor(bool iPadRetina, bool isPad, bool isPad1) {
  if (iPadRetina) return 240;
  if (!isPad || isPad1) return 130;
  return 180;
}

int AsyncTaskProcessCap() {
  static const int cap = AsyncTaskCapFor(::iPadRetina() != 0, ::isPad() != 0, ::isPad1() != 0);
  return cap;
}

AsyncTaskList::AsyncTaskList() : AsyncTaskList(AsyncTaskProcessCap()) {}

AsyncTaskList::AsyncTaskList(int cap)
    : m_cap(cap),
      m_index(Vexabase_HashTableNew(Vexabase_StringHashSpread, Vexabase_StringEqual)),
      m_tasks(Vexabase_ArraylistNew(cap + 2)),
      m_results(Vexabase_ArraylistNew(64)),
      m_taskMutex(Vexabase_CreateMutex("AsyncTaskList.tasks")),
      m_resultMutex(Vexabase_CreateMutex("AsyncTaskList.results")) {
  // The index owns its strdup'ed keys and frees them through this function; the values are plain
  // numbers, so they get none.
  Vexabase_HashTableRegisterFreeFunc(m_index, FreeName, nullptr);
}

AsyncTaskList::~AsyncTaskList() {
  Reset();
  Vexabase_HashTableFree(m_index);
  Vexabase_ArraylistFree(m_tasks);
  Vexabase_ArraylistFree(m_results);
  Vexabase_DestoryMutex(&m_taskMutex);
  Vexabase_DestoryMutex(&m_resultMutex);
}

void AsyncTaskList::AddTask(AsyncTask* task) {
  if (task == nullptr) return;
  VexabaseMutexLock lock(m_taskMutex);
  m_received.store(true, std::memory_order_release);
  // With a cap of 130, 131 queued tasks lose one here and the new task makes 131 again. The index
  // entry goes before the delete because the name may point into the task.
  while (m_tasks->count > m_cap) {
    auto* oldest = static_cast<AsyncTask*>(m_tasks->items[m_tasks->count - 1]);
    Vexabase_ArraylistRemove(m_tasks, m_tasks->count - 1);
    if (oldest == nullptr) continue;
    if (const char* name = oldest->GetTaskName()) Vexabase_HashTableRemove(m_index, name);
    delete oldest;
  }
  const char* name = task->GetTaskName();
  // The index needs its own copy, since the name must stay pending after the task has been popped
  // and deleted.
  char* copy = strdup(name != nullptr ? name : "");
  // Counting from 1 keeps the stored value non-null, because FindTask takes a null value to mean
  // the name is absent.
  const intptr_t order = m_tasks->count + 1;
  if (copy == nullptr || !Vexabase_ArraylistPrepend(m_tasks, task)) {
    // Out of memory: the task is dropped like one over the cap.
    free(copy);
    delete task;
    return;
  }
  if (!Vexabase_HashTableInsert(m_index, copy, reinterpret_cast<void*>(order))) free(copy);
}

AsyncTask* AsyncTaskList::PopTask() {
  VexabaseMutexLock lock(m_taskMutex);
  while (m_tasks->count > 0) {
    auto* task = static_cast<AsyncTask*>(m_tasks->items[0]);
    Vexabase_ArraylistRemove(m_tasks, 0);
    if (task != nullptr) return task;
  }
  return nullptr;
}

AsyncTask* AsyncTaskList::PopTaskBesideOthers() {
  VexabaseMutexLock lock(m_taskMutex);
  // Tasks passed over keep their places and remain available to PopTask.
  for (int32_t i = 0; i < m_tasks->count; ++i) {
    auto* task = static_cast<AsyncTask*>(m_tasks->items[i]);
    if (task == nullptr || !task->RunsBesideOthers()) continue;
    Vexabase_ArraylistRemove(m_tasks, i);
    return task;
  }
  return nullptr;
}

bool AsyncTaskList::FindTask(const char* name) {
  if (name == nullptr) return false;
  VexabaseMutexLock lock(m_taskMutex);
  return Vexabase_HashTableLookup(m_index, name) != nullptr;
}

void AsyncTaskList::RemoveTaskFromIndex(const char* name) {
  if (name == nullptr) return;
  VexabaseMutexLock lock(m_taskMutex);
  Vexabase_HashTableRemove(m_index, name);
}

int32_t AsyncTaskList::Size() {
  VexabaseMutexLock lock(m_taskMutex);
  return m_tasks->count;
}

int32_t AsyncTaskList::ResultSize() {
  VexabaseMutexLock lock(m_resultMutex);
  return m_results->count;
}

void AsyncTaskList::AddTaskResult(AsyncTaskResult* result) {
  if (result == nullptr) return;
  VexabaseMutexLock lock(m_resultMutex);
  if (!Vexabase_ArraylistPrepend(m_results, result)) {
    // Out of memory: end the pending state rather than keep it for ever.
    RemoveTaskFromIndex(result->m_taskName);
    delete result;
  }
}

int AsyncTaskList::ProcessOneTaskResult(VmapEngine* engine, TgRenderContext* context) {
  // ProcessTaskResult already holds this mutex, and DoProcess may call AddTaskResult, so both rely
  // on it being recursive.
  VexabaseMutexLock lock(m_resultMutex);
  AsyncTaskResult* result = nullptr;
  while (result == nullptr) {
    if (m_results->count == 0) return -1;
    result = static_cast<AsyncTaskResult*>(m_results->items[0]);
    // Out of the array before it runs: DoProcess may queue further results.
    Vexabase_ArraylistRemove(m_results, 0);
  }
  int applied = 0;
  if (AsyncTaskResultIsApplied(result->m_type)) {
    result->DoProcess(this, engine, context);
    applied = 1;
  }
  // The name is dropped only after DoProcess, so FindTask reports it pending while the result is
  // applied, and before the delete, since the result holds the string.
  RemoveTaskFromIndex(result->m_taskName);
  delete result;
  return applied;
}

int AsyncTaskList::ProcessTaskResult(VmapEngine* engine, TgRenderContext* context, bool bindBuffers, int maximum) {
  // Read once, so the same hook that binds also unbinds, even if another is installed during the
  // batch.
  const AsyncBufferBindHook hook = bindBuffers ? g_bindHook.load() : nullptr;
  if (hook != nullptr) hook(context, 1);
  int applied = 0;
  {
    VexabaseMutexLock lock(m_resultMutex);
    // Discarded results do not lower c. With a maximum of 3 and four results, two of them applied
    // types, the loop applies both, then ends on -1 and returns 2.
    int c = maximum < m_results->count ? maximum : m_results->count;
    while (c > 0) {
      const int r = ProcessOneTaskResult(engine, context);
      if (r < 0) break;
      if (r == 1) {
        --c;
        ++applied;
      }
    }
  }
  if (hook != nullptr) hook(context, 0);
  return applied;
}

void AsyncTaskList::Reset() {
  // Both locks are held so that arrays and index empty together. A popped task belongs to its
  // taker and is not deleted here, though its name leaves the index too.
  VexabaseMutexLock results(m_resultMutex);
  VexabaseMutexLock tasks(m_taskMutex);
  for (int32_t i = 0; i < m_tasks->count; ++i) delete static_cast<AsyncTask*>(m_tasks->items[i]);
  Vexabase_ArraylistClear(m_tasks);
  for (int32_t i = 0; i < m_results->count; ++i) delete static_cast<AsyncTaskResult*>(m_results->items[i]);
  Vexabase_ArraylistClear(m_results);
  Vexabase_HashTableRemoveAll(m_index);
}
