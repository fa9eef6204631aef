#pragma once
// Worker tasks, their results, and the list that queues both.
//
// The render thread queues tasks; a worker pops the newest and runs it; the
// task posts a result into the same list; the render thread applies a bounded
// batch of results at the start of each frame. The list's name index doubles
// as the "pending" set: a task's name is in it from AddTask until its result
// has been processed, the task was dropped by the cap, or the list was reset.
//
// Locks: a task mutex (tasks and name index) and a result mutex (results),
// both recursive. Order: result mutex, then task mutex; nothing takes them the
// other way round.

#include <atomic>
#include <cstdint>

#include "mapengine/base/base_array_list.hpp"
#include "mapengine/base/base_hash_table.hpp"
#include "mapengine/base/base_mutex.hpp"

struct VmapEngine;
class TgRenderContext;
class TgAsyncTaskManager;
class AsyncTaskList;

// Result types.
enum AsyncTaskResultType : int32_t {
  kResultEndedWithoutResult = 0,  // a task that produced nothing ends its pending state
  kResultVectorGridExpanded = 1,
  kResultBmpConverted = 2,
  kResultGridLoaded = 3,
  kResultTrafficGridExpanded = 4,
  kResultTextBitmap = 5,
  kResultVersionUpdated = 6,
  kResultIndoorBuilding = 7,
};

// True for the types whose DoProcess does work (and counts against a batch).
bool AsyncTaskResultIsApplied(int32_t type);

class AsyncTask {
 public:
  virtual ~AsyncTask() = default;
  // The key under which the task counts as pending.
  virtual const char* GetTaskName() = 0;
  // Runs on the worker thread of `manager`.
  virtual void RunTask(TgAsyncTaskManager* manager) = 0;
  // Whether the task may run on a helper thread of its manager, beside other
  // such tasks and the task of the main worker (it shares no scratch with
  // them and takes the locks it needs only briefly).
  virtual bool RunsBesideOthers() const { return false; }
};

class AsyncTaskResult {
 public:
  static constexpr int kNameField = 70;

  // Copies at most 69 characters of the producing task's name.
  AsyncTaskResult(int32_t type, const char* taskName);
  virtual ~AsyncTaskResult() = default;
  // Applies the result on the render thread, under the list's result mutex.
  // Called only for the applied types.
  virtual void DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) {
    (void)list;
    (void)engine;
    (void)context;
  }

  int32_t m_type;
  char m_taskName[kNameField];
};

// Binds (1) or unbinds (0) the shared GL vertex and index buffers of a render
// context; installed once by the renderer.
using AsyncBufferBindHook = void (*)(TgRenderContext* context, int state);
void AsyncTaskListSetBufferBindHook(AsyncBufferBindHook hook);

// Task cap per list by device class: 240 on a retina pad, 130 on phones and
// the first pad, 180 on other pads.
int AsyncTaskCapFor(bool iPadRetina, bool isPad, bool isPad1);
// The process's cap, fixed from the device profile the first time it is read.
int AsyncTaskProcessCap();

class AsyncTaskList {
 public:
  AsyncTaskList();                 // the process's cap
  explicit AsyncTaskList(int cap);  // a given cap
  ~AsyncTaskList();
  AsyncTaskList(const AsyncTaskList&) = delete;
  AsyncTaskList& operator=(const AsyncTaskList&) = delete;

  // Queues the task at the front (the list owns it). First drops the oldest
  // tasks while more than the cap are queued, so cap + 1 may be held right
  // after. Null ignored.
  void AddTask(AsyncTask* task);
  // The newest task (now the caller's), or null. Its name stays pending.
  AsyncTask* PopTask();
  // The newest task that may run beside others, or null.
  AsyncTask* PopTaskBesideOthers();
  bool FindTask(const char* name);
  void RemoveTaskFromIndex(const char* name);
  int32_t Size();
  int32_t ResultSize();
  // Queues a result at the front (the list owns it). Null ignored.
  void AddTaskResult(AsyncTaskResult* result);
  // Applies up to `maximum` results that do work, newest first; results
  // that only end a pending state are removed without counting. Binds the
  // shared GL buffers around the batch when asked. The count applied.
  int ProcessTaskResult(VmapEngine* engine, TgRenderContext* context, bool bindBuffers, int maximum);
  // 1 applied, 0 discarded, -1 none waiting.
  int ProcessOneTaskResult(VmapEngine* engine, TgRenderContext* context);
  // Deletes every queued task and waiting result and empties the index.
  void Reset();

  int Cap() const { return m_cap; }
  // Whether any task was ever queued on the list (tells a list that never
  // had work from one whose work is done).
  bool HasReceivedTask() const { return m_received.load(std::memory_order_acquire); }

 private:
  int m_cap;
  std::atomic<bool> m_received{false};
  VexabaseHashTable* m_index;  // owns copies of the names
  VexabaseArrayList* m_tasks;   // newest at 0
  VexabaseArrayList* m_results; // newest at 0
  VexabaseMutex m_taskMutex;
  VexabaseMutex m_resultMutex;
};
