#pragma once
// A task manager: one AsyncTaskList and the worker thread that drains it,
// newest task first. The engine has two: the expansion manager (decoding and
// expanding tiles) and the loader manager (disk look-ups and the host's
// hooks).
//
// Threads: the owner (render thread) starts and stops the worker, queues
// tasks, wakes the worker and applies results; other workers may queue tasks
// and wake it too. Tasks run on the worker. Stopping is safe while the
// worker is busy: it finishes the task it runs, sees the cleared running flag
// and ends; a stop or a wake is never lost, even when it arrives just before
// the worker parks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mapengine/base/base_thread.hpp"
#include "mapengine/data/core/async_task.hpp"

// The loader manager's hooks into the engine object; tasks call them on the
// worker thread, and a null hook is skipped. `user` is the manager's user
// data.
struct TgLoaderHooks {
  void (*loadMapData)(void* user, TgAsyncTaskManager* manager) = nullptr;
  void (*addToGridList)(const char* name, int kind, int state, void* user) = nullptr;
  void (*addToIndoorList)(const char* building, int floor, int version, int state, void* user) = nullptr;
  void (*fillChars)(void* user, void* labelJob) = nullptr;
  void (*updateMapData)(void* user) = nullptr;
  void (*addToUpdateList)(const char* name, int kind, int state, void* user) = nullptr;
};

class TgAsyncTaskManager {
 public:
  // The list takes the process's cap unless one is given.
  explicit TgAsyncTaskManager(VmapEngine* engine);
  TgAsyncTaskManager(VmapEngine* engine, int cap);
  // The worker must have been stopped.
  ~TgAsyncTaskManager();
  TgAsyncTaskManager(const TgAsyncTaskManager&) = delete;
  TgAsyncTaskManager& operator=(const TgAsyncTaskManager&) = delete;

  // Helper threads started beside the worker by the next CreateTaskThread
  // (at most kMaxHelpers). A helper runs only the tasks that may run beside
  // others, newest first; the worker runs any task. Nothing ever waits for
  // them: the owner only queues and wakes.
  static constexpr int kMaxHelpers = 7;
  void SetHelperThreads(int count);
  int HelperThreads() const { return m_helperCount; }

  // Starts the worker (and its helpers) when it is not running.
  void CreateTaskThread();
  // When running: empties the list, stops the worker and its helpers after
  // their current tasks and joins them. The manager may be started again.
  void ExitTaskThread();
  // Wakes the worker and its helpers; without `force` only when a task is
  // queued.
  void SendCondSignal(bool force);
  // Runs queued tasks, newest first, while running.
  void Run();
  // The worker's loop.
  void TaskThreadRun();

  // Runs run(0) .. run(runs - 1) and returns when all have run: the calling
  // thread takes runs one after another, and idle helpers take runs beside
  // it. The caller never waits for a run no thread has begun, so a busy or
  // missing helper only leaves more runs to the caller. Runs must not queue
  // side-by-side work themselves.
  void RunSideBySide(size_t runs, const std::function<void(size_t)>& run);

  // The manager whose worker or helper the calling thread is (or that a
  // Scope made current on it); null on other threads.
  static TgAsyncTaskManager* Current();
  // Makes `manager` the calling thread's current manager while it lives.
  class Scope {
   public:
    explicit Scope(TgAsyncTaskManager* manager);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TgAsyncTaskManager* m_previous;
  };

  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  AsyncTaskList* GetTaskList() { return m_list; }
  VmapEngine* GetEngine() { return m_engine; }
  // No task queued and none running on this manager's threads (a task a
  // thread has taken from the list counts until it has ended).
  bool Idle() const;
  // Waits until the manager is idle (as Idle() says) or `deadline` has come;
  // whether it is idle. A worker that is not running leaves it as it is.
  bool WaitIdleUntil(std::chrono::steady_clock::time_point deadline);
  // The calling thread takes work as a helper would, beside the worker:
  // runs of side-by-side jobs and queued tasks that may run beside others,
  // one after another until there are none or `deadline` has come (a task
  // begun before it ends after it). Nothing while the worker is not running.
  // Whether it ran any.
  bool HelpUntil(std::chrono::steady_clock::time_point deadline);

  TgLoaderHooks m_hooks;
  void* m_userData = nullptr;

 private:
  struct Helper {
    TgAsyncTaskManager* manager = nullptr;
    VexabaseThread* thread = nullptr;
  };
  // Side-by-side runs in progress; the caller's stack holds each.
  struct SideJob {
    const std::function<void(size_t)>* run = nullptr;
    size_t runs = 0;
    std::atomic<size_t> next{0};
    size_t finished = 0;  // runs done, under m_sideMutex
    int helping = 0;      // helpers holding the job, under m_sideMutex
  };
  // A helper takes runs of the newest side job with runs left; false when
  // it ran none.
  bool HelpSideBySide();
  static void* ThreadEntry(void* manager);
  static void* HelperEntry(void* helper);
  void HelperRun(Helper* helper);

  std::atomic<bool> m_running{false};
  // Threads between asking the list for a task and ending the one they got.
  std::atomic<int> m_taking{0};
  // Threads in WaitIdleUntil; a task that ends tells them under the mutex.
  std::atomic<int> m_idleWaiters{0};
  std::mutex m_idleMutex;
  std::condition_variable m_idleChanged;
  // Runs one task from the list (`beside`: one that may run beside the
  // others); false when the list had none.
  bool RunOne(bool beside);
  std::mutex m_threadMutex;  // guards m_thread and m_helpers against wakes from other threads
  VexabaseThread* m_thread = nullptr;
  int m_helperCount = 0;
  std::vector<std::unique_ptr<Helper>> m_helpers;
  std::mutex m_sideMutex;
  std::condition_variable m_sideDone;
  std::vector<SideJob*> m_sideJobs;
  AsyncTaskList* m_list;
  VmapEngine* m_engine;
};
