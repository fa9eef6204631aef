#include "mapengine/data/core/tg_async_task_manager.hpp"

#include <algorithm>

namespace {
thread_local TgAsyncTaskManager* t_current = nullptr;
}  // namespace

TgAsyncTaskManager* TgAsyncTaskManager::Current() { return t_current; }

TgAsyncTaskManager::Scope::Scope(TgAsyncTaskManager* manager) : m_previous(t_current) { t_current = manager; }

TgAsyncTaskManager::Scope::~Scope() { t_current = m_previous; }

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

void TgAsyncTaskManager::RunSideBySide(size_t runs, const std::function<void(size_t)>& run) {
  SideJob job;
  job.run = &run;
  job.runs = runs;
  bool shared = false;
  if (runs > 1) {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_helpers.empty()) {
      {
        std::lock_guard<std::mutex> side(m_sideMutex);
        m_sideJobs.push_back(&job);
      }
      shared = true;
      for (const auto& h : m_helpers) Vexabase_ResumeThread(h->thread);
    }
  }
  size_t mine = 0;
  for (size_t i = job.next.fetch_add(1); i < runs; i = job.next.fetch_add(1)) {
    run(i);
    ++mine;
  }
  if (!shared) return;
  std::unique_lock<std::mutex> lock(m_sideMutex);
  m_sideJobs.erase(std::find(m_sideJobs.begin(), m_sideJobs.end(), &job));
  job.finished += mine;
  // Every run has begun; the helpers still in one finish it.
  m_sideDone.wait(lock, [&] { return job.finished == job.runs && job.helping == 0; });
}

bool TgAsyncTaskManager::HelpSideBySide() {
  SideJob* job = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_sideMutex);
    for (SideJob* j : m_sideJobs)
      if (j->next.load(std::memory_order_relaxed) < j->runs) job = j;
    if (job == nullptr) return false;
    ++job->helping;
  }
  size_t done = 0;
  for (size_t i = job->next.fetch_add(1); i < job->runs; i = job->next.fetch_add(1)) {
    (*job->run)(i);
    ++done;
  }
  {
    std::lock_guard<std::mutex> lock(m_sideMutex);
    job->finished += done;
    --job->helping;
  }
  m_sideDone.notify_all();
  return done > 0;
}

bool TgAsyncTaskManager::RunOne(bool beside) {
  // Counted before the list is asked, so that Idle() never sees a task
  // neither in the list nor counted.
  m_taking.fetch_add(1);
  AsyncTask* task = beside ? m_list->PopTaskBesideOthers() : m_list->PopTask();
  if (task != nullptr) {
    task->RunTask(this);
    delete task;
  }
  m_taking.fetch_sub(1);
  // Also after a look that found nothing: a waiter may have seen this look
  // counted in m_taking and be waiting for it to end.
  if (m_idleWaiters.load() > 0) {
    // Taken and released so that a waiter between its look and its wait
    // gets the notice.
    { const std::lock_guard<std::mutex> lock(m_idleMutex); }
    m_idleChanged.notify_all();
  }
  return task != nullptr;
}

bool TgAsyncTaskManager::Idle() const {
  // The list first: a task taken from it after this look was counted before.
  return m_list->Size() == 0 && m_taking.load() == 0;
}

bool TgAsyncTaskManager::WaitIdleUntil(std::chrono::steady_clock::time_point deadline) {
  if (Idle()) return true;
  if (!IsRunning()) return false;
  std::unique_lock<std::mutex> lock(m_idleMutex);
  m_idleWaiters.fetch_add(1);
  // The answer is the look that ended the wait: asking Idle() again could
  // catch the worker's next look at the emptied list, counted in m_taking
  // for its moment, and call an idle manager busy.
  bool idle = false;
  m_idleChanged.wait_until(lock, deadline, [&] {
    idle = Idle();
    return idle || !IsRunning();
  });
  m_idleWaiters.fetch_sub(1);
  return idle;
}

bool TgAsyncTaskManager::HelpUntil(std::chrono::steady_clock::time_point deadline) {
  const Scope current(this);
  bool ran = false;
  while (IsRunning() && std::chrono::steady_clock::now() < deadline) {
    if (HelpSideBySide() || RunOne(true)) {
      ran = true;
    } else {
      break;
    }
  }
  return ran;
}

void TgAsyncTaskManager::Run() {
  while (m_running.load(std::memory_order_acquire)) {
    if (!RunOne(false)) break;
  }
}

void TgAsyncTaskManager::HelperRun(Helper* helper) {
  VexabaseThread* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    self = helper->thread;
  }
  const Scope current(this);
  while (m_running.load(std::memory_order_acquire)) {
    Vexabase_SuspendThread(self);
    while (m_running.load(std::memory_order_acquire)) {
      if (HelpSideBySide()) continue;
      if (!RunOne(true)) break;
    }
  }
}

void TgAsyncTaskManager::TaskThreadRun() {
  VexabaseThread* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    self = m_thread;
  }
  const Scope current(this);
  while (m_running.load(std::memory_order_acquire)) {
    Vexabase_SuspendThread(self);
    Run();
  }
  m_list->Reset();
}
