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

void* TgAsyncTaskManager::HelperEntry(void* helper) {
  auto* h = static_cast<Helper*>(helper);
  h->manager->HelperRun(h);
  return nullptr;
}

void TgAsyncTaskManager::SetHelperThreads(int count) {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  m_helperCount = count < 0 ? 0 : (count > kMaxHelpers ? kMaxHelpers : count);
}

void TgAsyncTaskManager::CreateTaskThread() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_running.load(std::memory_order_acquire)) return;
  m_running.store(true, std::memory_order_release);
  // The worker and the helpers read their handles under the same mutex, so
  // they wait here until the handles are stored.
  m_thread = Vexabase_CreateThread(ThreadEntry, this, 0, 0, 0);
  if (m_thread == nullptr) {
    m_running.store(false, std::memory_order_release);
    return;
  }
  for (int i = 0; i < m_helperCount; ++i) {
    auto helper = std::make_unique<Helper>();
    helper->manager = this;
    helper->thread = Vexabase_CreateThread(HelperEntry, helper.get(), 0, 0, 0);
    if (helper->thread == nullptr) break;
    m_helpers.push_back(std::move(helper));
  }
}

void TgAsyncTaskManager::ExitTaskThread() {
  VexabaseThread* thread = nullptr;
  std::vector<std::unique_ptr<Helper>> helpers;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_running.load(std::memory_order_acquire)) return;
    m_list->Reset();
    m_running.store(false, std::memory_order_release);
    thread = m_thread;
    m_thread = nullptr;
    helpers.swap(m_helpers);
    // A wake sent before a thread parks is remembered by its thread record,
    // so every thread sees the cleared flag either way.
    Vexabase_ResumeThread(thread);
    for (const auto& h : helpers) Vexabase_ResumeThread(h->thread);
  }
  Vexabase_DestoryThread(&thread);
  for (const auto& h : helpers) Vexabase_DestoryThread(&h->thread);
  // A helper may have posted a result after the worker emptied the list.
  if (!helpers.empty()) m_list->Reset();
}

void TgAsyncTaskManager::SendCondSignal(bool force) {
  if (!force && m_list->Size() == 0) return;
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_thread != nullptr) Vexabase_ResumeThread(m_thread);
  for (const auto& h : m_helpers) Vexabase_ResumeThread(h->thread);
}

void TgAsyncTaskManager::Run() {
  while (m_running.load(std::memory_order_acquire)) {
    AsyncTask* task = m_list->PopTask();
    if (task == nullptr) break;
    task->RunTask(this);
    delete task;
  }
}

void TgAsyncTaskManager::HelperRun(Helper* helper) {
  VexabaseThread* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    self = helper->thread;
  }
  while (m_running.load(std::memory_order_acquire)) {
    Vexabase_SuspendThread(self);
    while (m_running.load(std::memory_order_acquire)) {
      AsyncTask* task = m_list->PopTaskBesideOthers();
      if (task == nullptr) break;
      task->RunTask(this);
      delete task;
    }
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
