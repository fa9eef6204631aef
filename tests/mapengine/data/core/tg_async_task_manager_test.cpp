/*
 * Runs TgAsyncTaskManager with real threads: one worker, optional helpers, and outside threads
 * that add tasks, wait or help. A task is added to the manager's list, SendCondSignal wakes the
 * threads, and a result posted by the task stays in the list until a thread applies it. Gates,
 * atomic flags on which a task spins, hold threads at a known point so that queue sizes and counts
 * can be compared exactly. A held task keeps ExitTaskThread from returning, so its gate has to
 * open before the stop can finish.
 */
#include "mapengine/data/core/tg_async_task_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/common/wait_until.hpp"

namespace {

using test_support::wait_until;

// Shared between the test and the task threads, hence the atomics. applyThread is a plain value
// and has to be set before any result is applied. Tasks point to the tally, so every test declares
// it before the manager.
struct Tally {
  std::atomic<int> ran{0};
  std::atomic<int> deletedUnrun{0};
  std::atomic<int> applied{0};
  std::atomic<bool> wrongThread{false};
  std::thread::id applyThread;
};

class AppliedResult : public AsyncTaskResult {
 public:
  AppliedResult(const char* name, Tally* t) : AsyncTaskResult(kResultVectorGridExpanded, name), m_t(t) {}
  void DoProcess(AsyncTaskList*, VmapEngine*, TgRenderContext*) override {
    // Only recorded here; the test reads the flag after all results have been applied.
    if (std::this_thread::get_id() != m_t->applyThread) m_t->wrongThread = true;
    ++m_t->applied;
  }

 private:
  Tally* m_t;
};

// Counts its run, posts a result into its own manager's list, and optionally
// blocks until released.
class CountingTask : public AsyncTask {
 public:
  CountingTask(std::string name, Tally* t, std::atomic<bool>* gate = nullptr, std::atomic<bool>* started = nullptr)
      : m_name(std::move(name)), m_t(t), m_gate(gate), m_started(started) {}
  ~CountingTask() override {
    // A task is deleted whether it ran or was dropped, so m_ran decides which of the two is
    // counted.
    if (!m_ran) ++m_t->deletedUnrun;
  }
  const char* GetTaskName() override { return m_name.c_str(); }
  void RunTask(TgAsyncTaskManager* manager) override {
    // Set before the gate, so a task that is held there already counts as run, not as dropped.
    m_ran = true;
    if (m_started != nullptr) m_started->store(true);
    if (m_gate != nullptr) {
      while (!m_gate->load()) std::this_thread::yield();
    }
    ++m_t->ran;
    manager->GetTaskList()->AddTaskResult(new AppliedResult(m_name.c_str(), m_t));
  }

 private:
  std::string m_name;
  Tally* m_t;
  std::atomic<bool>* m_gate;
  std::atomic<bool>* m_started;
  bool m_ran = false;
};

TEST(TaskManagerThreads, ManyProducersLoseNoTaskBelowTheCap) {
  Tally t;
  t.applyThread = std::this_thread::get_id();
  // The cap lies far above the 4 * 500 = 2000 tasks, so a missing one could not be explained by
  // dropping.
  TgAsyncTaskManager manager(nullptr, 100000);
  manager.CreateTaskThread();
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        manager.GetTaskList()->AddTask(new CountingTask(std::to_string(p) + "-" + std::to_string(i), &t));
        manager.SendCondSignal(false);
      }
    });
  }
  for (std::thread& th : producers) th.join();
  manager.SendCondSignal(true);
  ASSERT_TRUE(wait_until([&] { return t.ran.load() == kProducers * kEach; }));
  // Results wait for the owner; the worker never applies them.
  EXPECT_EQ(t.applied.load(), 0);
  while (manager.GetTaskList()->ResultSize() > 0) manager.GetTaskList()->ProcessTaskResult(nullptr, nullptr, false, 20);
  EXPECT_EQ(t.applied.load(), kProducers * kEach);
  EXPECT_FALSE(t.wrongThread.load());
  // Applying a task's result also frees its name, here that of task 17 from producer 2.
  EXPECT_FALSE(manager.GetTaskList()->FindTask("2-17"));
  manager.ExitTaskThread();
}

TEST(TaskManagerThreads, CapDropsOnlyTheOldestWhileTheWorkerRuns) {
  Tally t;
  t.applyThread = std::this_thread::get_id();
  std::atomic<bool> gate{false}, started{false};
  TgAsyncTaskManager manager(nullptr, 130);
  manager.CreateTaskThread();
  // Holds the only worker inside a task, so it takes none of the 400 tasks added below and the
  // queue size afterwards is exact.
  manager.GetTaskList()->AddTask(new CountingTask("blocker", &t, &gate, &started));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load(); }));
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) manager.GetTaskList()->AddTask(new CountingTask("p" + std::to_string(p * 100 + i), &t));
    });
  }
  for (std::thread& th : producers) th.join();
  // The cap of 130 leaves 131 queued tasks. The blocker has already left the queue and is not
  // among them, so 400 - 131 = 269 were dropped.
  EXPECT_EQ(manager.GetTaskList()->Size(), 131);
  EXPECT_EQ(t.deletedUnrun.load(), 400 - 131);
  EXPECT_TRUE(manager.GetTaskList()->FindTask("blocker"));  // running: still pending
  gate = true;
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return t.ran.load() == 1 + 131; }));
  manager.ExitTaskThread();
}

TEST(TaskManagerThreads, StopWhileBusyFinishesTheTaskAndDropsTheQueue) {
  Tally t;
  std::atomic<bool> gate{false}, started{false};
  TgAsyncTaskManager manager(nullptr, 1000);
  manager.CreateTaskThread();
  for (int i = 0; i < 50; ++i) manager.GetTaskList()->AddTask(new CountingTask("q" + std::to_string(i), &t));
  // Tasks are taken newest first, so the blocker, added last, is taken ahead of those still queued
  // and holds the worker with them waiting.
  manager.GetTaskList()->AddTask(new CountingTask("blocker", &t, &gate, &started));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load(); }));
  // ExitTaskThread waits for the task that is running. Called on this thread it would never
  // return, because the gate is opened only on the next line.
  std::thread stopper([&] { manager.ExitTaskThread(); });
  gate = true;
  stopper.join();
  EXPECT_FALSE(manager.IsRunning());
  // How many tasks still run depends on which comes first, the stop or the open gate. Only the sum
  // is fixed: each of the 50 + 1 tasks was either run or deleted unrun.
  EXPECT_EQ(t.ran.load() + t.deletedUnrun.load(), 51);
  EXPECT_GE(t.ran.load(), 1);
  EXPECT_EQ(manager.GetTaskList()->Size(), 0);
  EXPECT_EQ(manager.GetTaskList()->ResultSize(), 0);
  manager.ExitTaskThread();  // stopped: nothing happens
}

TEST(TaskManagerThreads, NoWakeUpIsLostBetweenTasks) {
  Tally t;
  TgAsyncTaskManager manager(nullptr, 1000);
  manager.CreateTaskThread();
  // Each round adds its task just after the previous one has run, when the worker is about to wait
  // again. A signal lost in that gap would leave the task in the queue and the count at i.
  for (int i = 0; i < 2000; ++i) {
    manager.GetTaskList()->AddTask(new CountingTask("w" + std::to_string(i), &t));
    manager.SendCondSignal(false);
    ASSERT_TRUE(wait_until([&] { return t.ran.load() == i + 1; })) << i;
  }
  manager.ExitTaskThread();
}

// WaitIdleUntil: false at its deadline while a task runs; true once the last
// queued task has ended, each time (no end is missed between the waiter's
// look and its wait); a stopped worker's queue is not waited for.
TEST(TaskManagerThreads, WaitIdleUntilReturnsWhenTheLastTaskHasEnded) {
  Tally t;
  std::atomic<bool> gate{false}, started{false};
  TgAsyncTaskManager manager(nullptr, 1000);
  // Nothing is queued and no thread was started, so the manager is idle even though the deadline
  // has already come.
  EXPECT_TRUE(manager.WaitIdleUntil(std::chrono::steady_clock::now()));
  manager.CreateTaskThread();
  manager.GetTaskList()->AddTask(new CountingTask("blocker", &t, &gate, &started));
  for (int i = 0; i < 20; ++i) manager.GetTaskList()->AddTask(new CountingTask("q" + std::to_string(i), &t));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load(); }));
  // In whatever order the worker takes the tasks, it cannot become idle while the blocker is held,
  // so this look at the deadline finds it busy.
  EXPECT_FALSE(manager.WaitIdleUntil(std::chrono::steady_clock::now()));
  EXPECT_FALSE(manager.Idle());
  gate = true;
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ASSERT_TRUE(manager.WaitIdleUntil(far));
  // The blocker and the twenty queued tasks make 21.
  EXPECT_EQ(t.ran.load(), 21);
  for (int i = 0; i < 300; ++i) {
    manager.GetTaskList()->AddTask(new CountingTask("w" + std::to_string(i), &t));
    manager.SendCondSignal(false);
    ASSERT_TRUE(manager.WaitIdleUntil(far)) << i;
    // Read at once, without polling: a true WaitIdleUntil has to mean that the task has ended, not
    // merely that it has left the list. The count starts from the 21 tasks above, so round 0 gives
    // 22.
    ASSERT_EQ(t.ran.load(), 22 + i);
  }
  manager.ExitTaskThread();
  TgAsyncTaskManager stopped(nullptr, 1000);
  stopped.GetTaskList()->AddTask(new CountingTask("never", &t));
  EXPECT_FALSE(stopped.WaitIdleUntil(far));
}

// With helpers every wake makes several looks at an emptied list; an idle
// manager is still reported idle while one of them is under way.
TEST(TaskManagerThreads, WaitIdleUntilIsNotMisledByLooksAtAnEmptyList) {
  Tally t;
  TgAsyncTaskManager manager(nullptr, 1000);
  // Set before CreateTaskThread, as in the other tests that use helpers.
  manager.SetHelperThreads(4);
  manager.CreateTaskThread();
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Many short rounds give a late look by one thread many chances to fall together with the next
  // wait.
  for (int i = 0; i < 2000; ++i) {
    manager.GetTaskList()->AddTask(new CountingTask("h" + std::to_string(i), &t));
    manager.SendCondSignal(false);
    ASSERT_TRUE(manager.WaitIdleUntil(far)) << i;
    ASSERT_EQ(t.ran.load(), i + 1);
  }
  manager.ExitTaskThread();
}

TEST(TaskManagerThreads, RestartGivesAFreshWorkerWithAnEmptyList) {
  Tally t;
  TgAsyncTaskManager manager(nullptr, 1000);
  // Stopping a manager that was never started has to be harmless and must not prevent the start
  // that follows.
  manager.ExitTaskThread();
  manager.CreateTaskThread();
  manager.CreateTaskThread();  // running: no second worker
  manager.GetTaskList()->AddTask(new CountingTask("a", &t));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return t.ran.load() == 1; }));
  manager.ExitTaskThread();
  // No one applied the result of "a". The stop threw it away together with the pending name, so
  // the second start finds neither.
  EXPECT_EQ(manager.GetTaskList()->ResultSize(), 0);
  EXPECT_FALSE(manager.GetTaskList()->FindTask("a"));
  manager.CreateTaskThread();
  EXPECT_TRUE(manager.IsRunning());
  manager.GetTaskList()->AddTask(new CountingTask("b", &t));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return t.ran.load() == 2; }));
  manager.ExitTaskThread();
}

// Expansion-like tasks that queue follow-up work on the other manager and
// wake it, as the find and expand tasks do.
class HandOverTask : public AsyncTask {
 public:
  HandOverTask(std::string name, TgAsyncTaskManager* other, Tally* t, int hops)
      : m_name(std::move(name)), m_other(other), m_t(t), m_hops(hops) {}
  const char* GetTaskName() override { return m_name.c_str(); }
  void RunTask(TgAsyncTaskManager* manager) override {
    ++m_t->ran;
    if (m_hops > 0) {
      // The two managers change places at every hop: the one running this task becomes the target
      // of the next. A chain started with 5 hops goes on until a task with 0 hops queues nothing
      // more.
      m_other->GetTaskList()->AddTask(new HandOverTask(m_name + "'", manager, m_t, m_hops - 1));
      m_other->SendCondSignal(false);
    }
  }

 private:
  std::string m_name;
  TgAsyncTaskManager* m_other;
  Tally* m_t;
  int m_hops;
};

TEST(TaskManagerThreads, WorkersHandTasksToEachOther) {
  Tally t;
  TgAsyncTaskManager expansion(nullptr, 1000), loader(nullptr, 1000);
  expansion.CreateTaskThread();
  loader.CreateTaskThread();
  for (int i = 0; i < 100; ++i) {
    loader.GetTaskList()->AddTask(new HandOverTask("g" + std::to_string(i), &expansion, &t, 5));
    loader.SendCondSignal(false);
  }
  // Each of the 100 chains runs its first task and five follow-ups, 100 * 6 = 600. By then every
  // hand-over has been queued and run, so the stops below cannot cut a chain short.
  ASSERT_TRUE(wait_until([&] { return t.ran.load() == 600; }));
  loader.ExitTaskThread();
  expansion.ExitTaskThread();
}

// Records the thread it ran on; may run beside others when asked; blocks
// until its gate opens.
class ThreadTask : public AsyncTask {
 public:
  ThreadTask(std::string name, bool beside, std::atomic<bool>* gate, std::atomic<int>* started, std::thread::id* ranOn)
      : m_name(std::move(name)), m_beside(beside), m_gate(gate), m_started(started), m_ranOn(ranOn) {}
  const char* GetTaskName() override { return m_name.c_str(); }
  // True lets helpers and waiting threads take the task; false leaves it to the worker.
  bool RunsBesideOthers() const override { return m_beside; }
  void RunTask(TgAsyncTaskManager*) override {
    *m_ranOn = std::this_thread::get_id();
    // Raised only after the thread id is stored, so a test that has seen the new count may read
    // the plain id without a race.
    ++*m_started;
    while (m_gate != nullptr && !m_gate->load()) std::this_thread::yield();
  }

 private:
  std::string m_name;
  bool m_beside;
  std::atomic<bool>* m_gate;
  std::atomic<int>* m_started;
  std::thread::id* m_ranOn;
};

TEST(TaskManagerThreads, HelpersRunSideBySideTasksWhileTheWorkerIsBusy) {
  TgAsyncTaskManager manager(nullptr, 1000);
  manager.SetHelperThreads(2);
  manager.CreateTaskThread();
  std::atomic<bool> holdWorker{false}, holdHelpers{false};
  std::atomic<int> started{0};
  std::thread::id worker, helperA, helperB, later;
  // A plain task runs on the worker alone, so this one occupies the worker, leaves both helpers
  // free and records the worker's id for the comparisons below.
  manager.GetTaskList()->AddTask(new ThreadTask("worker", false, &holdWorker, &started, &worker));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load() == 1; }));
  // The worker is held: both side-by-side tasks start at once, on two
  // helpers; the plain task queued after them waits for the worker.
  manager.GetTaskList()->AddTask(new ThreadTask("a", true, &holdHelpers, &started, &helperA));
  manager.GetTaskList()->AddTask(new ThreadTask("b", true, &holdHelpers, &started, &helperB));
  manager.GetTaskList()->AddTask(new ThreadTask("later", false, nullptr, &started, &later));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load() == 3; }));
  EXPECT_NE(helperA, worker);
  EXPECT_NE(helperB, worker);
  EXPECT_NE(helperA, helperB);
  // Only "later" is left. It is the newest task in the list, yet the helpers passed over it
  // because it may not run beside others.
  EXPECT_EQ(manager.GetTaskList()->Size(), 1);
  holdWorker = true;
  ASSERT_TRUE(wait_until([&] { return started.load() == 4; }));
  EXPECT_EQ(later, worker);
  // Stopping while the helpers are busy ends them after their tasks.
  std::thread open([&] {
    // The helpers' gate opens only once the stop has begun, so ExitTaskThread finds both helpers
    // inside their tasks and has to wait for them.
    EXPECT_TRUE(wait_until([&] { return !manager.IsRunning(); }));
    holdHelpers = true;
  });
  manager.ExitTaskThread();
  open.join();
  EXPECT_FALSE(manager.IsRunning());
}

// Side-by-side runs: idle helpers take runs beside the caller, so three runs
// that each wait for all three to have begun finish on three threads; with
// every helper busy the caller runs them all itself rather than waiting.
TEST(TaskManagerThreads, SideBySideRunsGoToIdleHelpersAndNeverWaitForBusyOnes) {
  TgAsyncTaskManager manager(nullptr, 1000);
  manager.SetHelperThreads(2);
  manager.CreateTaskThread();
  EXPECT_EQ(TgAsyncTaskManager::Current(), nullptr);
  std::mutex m;
  std::vector<std::thread::id> threads;
  std::vector<TgAsyncTaskManager*> current;
  std::atomic<int> begun{0}, ranTogether{0};
  std::vector<int> times(3, 0);
  manager.RunSideBySide(3, [&](size_t run) {
    ++begun;
    // Passes only if all three runs are under way at once. Run one after another, the first would
    // wait in vain for the count to reach 3.
    if (wait_until([&] { return begun.load() == 3; })) ++ranTogether;
    // The runs end on different threads, and the vectors they fill are not made for concurrent
    // writes.
    std::lock_guard<std::mutex> lock(m);
    threads.push_back(std::this_thread::get_id());
    current.push_back(TgAsyncTaskManager::Current());
    ++times[run];
  });
  EXPECT_EQ(ranTogether.load(), 3);
  // Each run number, 0 to 2, was handed out exactly once.
  EXPECT_EQ(times, std::vector<int>(3, 1));
  std::sort(threads.begin(), threads.end());
  // After sorting, equal ids would be neighbours; unique returning the end means three different
  // threads.
  EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
  EXPECT_NE(std::find(threads.begin(), threads.end(), std::this_thread::get_id()), threads.end());
  // The helpers' runs see their manager as current; the caller's none.
  EXPECT_EQ(std::count(current.begin(), current.end(), &manager), 2);

  // Three held tasks keep the worker and both helpers busy.
  std::atomic<bool> hold{false};
  std::atomic<int> started{0};
  std::thread::id a, b, c;
  manager.GetTaskList()->AddTask(new ThreadTask("a", true, &hold, &started, &a));
  manager.GetTaskList()->AddTask(new ThreadTask("b", true, &hold, &started, &b));
  manager.GetTaskList()->AddTask(new ThreadTask("c", true, &hold, &started, &c));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load() == 3; }));
  std::vector<std::thread::id> alone;
  // No lock is needed around this vector: with no helper idle, all five runs take place on the
  // calling thread, one after the other.
  manager.RunSideBySide(5, [&](size_t) { alone.push_back(std::this_thread::get_id()); });
  EXPECT_EQ(alone, std::vector<std::thread::id>(5, std::this_thread::get_id()));
  // Opened before the stop, which would otherwise wait forever for the three held tasks.
  hold = true;
  manager.ExitTaskThread();
}

// A thread that waits for the workers helps them: it runs the queued tasks
// that may run beside others itself, as its manager's, while the worker is
// busy; plain tasks stay for the worker. Without a running worker, or once
// the deadline has come, it takes none.
TEST(TaskManagerThreads, AWaitingThreadRunsSideBySideTasksBesideTheBusyWorker) {
  TgAsyncTaskManager manager(nullptr, 1000);
  // Evaluated at each call, so every wait gets its own full 60 seconds.
  const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(60); };
  std::atomic<int> started{0};
  std::thread::id worker, a, b, plain, stopped;
  manager.GetTaskList()->AddTask(new ThreadTask("stopped", true, nullptr, &started, &stopped));
  // This task could run on the calling thread, but no worker is running, so it stays in the list
  // and started remains 0.
  EXPECT_FALSE(manager.HelpUntil(later()));
  EXPECT_EQ(started.load(), 0);
  EXPECT_EQ(manager.GetTaskList()->Size(), 1);
  // Removes the task that was not taken, so the sizes checked below count only the new ones.
  manager.GetTaskList()->Reset();

  manager.CreateTaskThread();
  std::atomic<bool> holdWorker{false};
  manager.GetTaskList()->AddTask(new ThreadTask("worker", false, &holdWorker, &started, &worker));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load() == 1; }));
  manager.GetTaskList()->AddTask(new ThreadTask("plain", false, nullptr, &started, &plain));
  manager.GetTaskList()->AddTask(new ThreadTask("a", true, nullptr, &started, &a));
  manager.GetTaskList()->AddTask(new ThreadTask("b", true, nullptr, &started, &b));
  // The deadline has already come, so neither "a" nor "b" is taken and all three tasks stay
  // queued.
  EXPECT_FALSE(manager.HelpUntil(std::chrono::steady_clock::now()));
  EXPECT_EQ(manager.GetTaskList()->Size(), 3);
  EXPECT_FALSE(manager.Idle());
  // Takes "a" and "b" and leaves "plain", so started is 1 + 2 = 3 and one task remains. It returns
  // true although the worker is still held.
  EXPECT_TRUE(manager.HelpUntil(later()));
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(a, std::this_thread::get_id());
  EXPECT_EQ(b, std::this_thread::get_id());
  EXPECT_EQ(manager.GetTaskList()->Size(), 1);
  // The manager is current on this thread only while it runs a task; afterwards there is none
  // again.
  EXPECT_EQ(TgAsyncTaskManager::Current(), nullptr);
  // Nothing left that it may take.
  EXPECT_FALSE(manager.HelpUntil(later()));
  holdWorker = true;
  // Once this returns true "plain" has ended, so its thread id can be read and compared.
  EXPECT_TRUE(manager.WaitIdleUntil(later()));
  EXPECT_EQ(plain, worker);
  manager.ExitTaskThread();
}

// The tasks a waiting thread runs see their manager as current, as on its
// own threads.
class CurrentTask : public AsyncTask {
 public:
  explicit CurrentTask(TgAsyncTaskManager** seen) : m_seen(seen) {}
  const char* GetTaskName() override { return "current"; }
  bool RunsBesideOthers() const override { return true; }
  // The plain pointer can be read after HelpUntil, because the task then ran on the very thread
  // that reads it.
  void RunTask(TgAsyncTaskManager*) override { *m_seen = TgAsyncTaskManager::Current(); }

 private:
  TgAsyncTaskManager** m_seen;
};

TEST(TaskManagerThreads, TasksAWaitingThreadRunsSeeTheirManagerAsCurrent) {
  TgAsyncTaskManager manager(nullptr, 1000);
  manager.CreateTaskThread();
  std::atomic<bool> holdWorker{false};
  std::atomic<int> started{0};
  std::thread::id worker;
  // With the worker held, only the waiting thread can take the next task. Run on the worker, it
  // would say nothing about what a helping thread sees.
  manager.GetTaskList()->AddTask(new ThreadTask("worker", false, &holdWorker, &started, &worker));
  manager.SendCondSignal(false);
  ASSERT_TRUE(wait_until([&] { return started.load() == 1; }));
  TgAsyncTaskManager* seen = nullptr;
  manager.GetTaskList()->AddTask(new CurrentTask(&seen));
  EXPECT_TRUE(manager.HelpUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(seen, &manager);
  EXPECT_EQ(TgAsyncTaskManager::Current(), nullptr);
  holdWorker = true;
  manager.ExitTaskThread();
}

}  // namespace
