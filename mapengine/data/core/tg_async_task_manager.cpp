#include "mapengine/data/core/tg_async_task_manager.hpp"

TgAsyncTaskManager::TgAsyncTaskManager(VmapEngine* engine) : m_list(new AsyncTaskList()), m_engine(engine) {}

TgAsyncTaskManager::TgAsyncTaskManager(VmapEngine* engine, int cap)
    : m_list(new AsyncTaskList(cap)), m_engine(engine) {}

TgAsyncTaskManager::~TgAsyncTaskManager() {
  ExitTaskThread();
  delete m_list;
}

void* TgAsyncTaskManager::ThreadEntry(void* manager) {
  static_cast<TgAsyncTaskManager*>(manager)->TaskThreadRun();
  return nullptr;
}

void TgAsyncTaskManager::CreateTaskThread() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_running.load(std::memory_order_acquire)) return;
  m_running.store(true, std::memory_order_release);
  // The worker reads m_thread under the same mutex, so it waits here until
  // the handle is stored.
  m_thread = Vexabase_CreateThread(ThreadEntry, this, 0, 0, 0);
  if (m_thread == nullptr) m_running.store(false, std::memory_order_release);
}

void TgAsyncTaskManager::ExitTaskThread() {
  VexabaseThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_running.load(std::memory_order_acquire)) return;
    m_list->Reset();
    m_running.store(false, std::memory_order_release);
    thread = m_thread;
    m_thread = nullptr;
    // A wake sent before the worker parks is remembered by the thread
    // record, so the worker sees the cleared flag either way.
    Vexabase_ResumeThread(thread);
  }
  Vexabase_DestoryThread(&thread);
}

void TgAsyncTaskManager::SendCondSignal(bool force) {
  if (!force && m_list->Size() == 0) return;
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_thread != nullptr) Vexabase_ResumeThread(m_thread);
}

void TgAsyncTaskManager::Run() {
  while (m_running.load(std::memory_order_acquire)) {
    AsyncTask* task = m_list->PopTask();
    if (task == nullptr) break;
    task->RunTask(this);
    delete task;
  }
}

void TgAsyncTaskManager::TaskThreadRun() {
  VexabaseThread* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    self = m_thread;
  }
  while (m_running.load(std::memory_order_acquire)) {
    Vexabase_SuspendThread(self);
    Run();
  }
  m_list->Reset();
}
