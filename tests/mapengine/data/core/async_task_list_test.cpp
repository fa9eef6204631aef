/*
 * Checks on a single thread, without a manager, how AsyncTaskList stores tasks, tracks their names
 * and applies results. Tasks come out newest first, and a name stays findable from AddTask until a
 * result of that name is handled, the cap drops the task or Reset empties the list. Results run
 * singly or in batches on the calling thread. The helper classes write to a Counters object
 * outside the list, so deletions and applied results can still be counted once the objects are
 * gone.
 */
#include "mapengine/data/core/async_task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Counters {
  int deleted = 0;
  int processed = 0;
};

class NamedTask : public AsyncTask {
 public:
  NamedTask(std::string name, Counters* c) : m_name(std::move(name)), m_c(c) {}
  // Counts both the tasks the list deletes, through its cap or Reset, and the popped ones a test
  // deletes itself.
  ~NamedTask() override { ++m_c->deleted; }
  const char* GetTaskName() override { return m_name.c_str(); }
  void RunTask(TgAsyncTaskManager*) override {}

 private:
  std::string m_name;
  Counters* m_c;
};

class CountedResult : public AsyncTaskResult {
 public:
  CountedResult(int32_t type, const char* name, Counters* c) : AsyncTaskResult(type, name), m_c(c) {}
  void DoProcess(AsyncTaskList*, VmapEngine*, TgRenderContext*) override { ++m_c->processed; }

 private:
  Counters* m_c;
};

// Global so that the free function RecordBind can reach it; the test that uses it clears it first.
std::vector<int> g_binds;
void RecordBind(TgRenderContext*, int state) { g_binds.push_back(state); }

TEST(AsyncTaskQueue, CapByDeviceClass) {
  // The first flag gives 240. With it off, the second alone gives 180, and setting the third as
  // well brings that down to 130.
  EXPECT_EQ(AsyncTaskCapFor(true, true, false), 240);
  EXPECT_EQ(AsyncTaskCapFor(false, true, false), 180);
  EXPECT_EQ(AsyncTaskCapFor(false, true, true), 130);
  EXPECT_EQ(AsyncTaskCapFor(false, false, false), 130);
  // The default device profile is a retina pad.
  EXPECT_EQ(AsyncTaskProcessCap(), 240);
  EXPECT_EQ(AsyncTaskList().Cap(), 240);
}

TEST(AsyncTaskQueue, PhoneCapKeepsTheNewestAndForgetsDroppedNames) {
  Counters c;
  AsyncTaskList list(130);
  for (int i = 0; i < 200; ++i) list.AddTask(new NamedTask("t" + std::to_string(i), &c));
  // A cap of 130 leaves 131 tasks, so 200 - 131 = 69 are dropped, t0 to t68.
  EXPECT_EQ(list.Size(), 131);
  EXPECT_EQ(c.deleted, 69);
  EXPECT_FALSE(list.FindTask("t68"));
  EXPECT_TRUE(list.FindTask("t69"));
  EXPECT_TRUE(list.FindTask("t199"));
  // Newest first.
  AsyncTask* t = list.PopTask();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->GetTaskName(), "t199");
  delete t;
  t = list.PopTask();
  EXPECT_STREQ(t->GetTaskName(), "t198");
  delete t;
  list.AddTask(nullptr);
  // Two of the 131 were popped and the null task was ignored, which leaves 129.
  EXPECT_EQ(list.Size(), 129);
}

TEST(AsyncTaskQueue, NameStaysPendingAfterPopUntilItsResultIsProcessed) {
  Counters c;
  AsyncTaskList list(10);
  list.AddTask(new NamedTask("1203-0", &c));
  AsyncTask* t = list.PopTask();
  EXPECT_TRUE(list.FindTask("1203-0"));
  // The result is built from the task's name while the task is still alive; the task is deleted
  // only after that.
  list.AddTaskResult(new CountedResult(kResultVectorGridExpanded, t->GetTaskName(), &c));
  delete t;
  EXPECT_TRUE(list.FindTask("1203-0"));
  // The return value tells three cases apart: 1 for a result that was applied, 0 for one that
  // merely ends its name, -1 when none waits.
  EXPECT_EQ(list.ProcessOneTaskResult(nullptr, nullptr), 1);
  EXPECT_FALSE(list.FindTask("1203-0"));
  EXPECT_EQ(list.ProcessOneTaskResult(nullptr, nullptr), -1);

  // A task that ends without its own result posts the ending result.
  list.AddTask(new NamedTask("1203-3", &c));
  delete list.PopTask();
  list.AddTaskResult(new AsyncTaskResult(kResultEndedWithoutResult, "1203-3"));
  EXPECT_EQ(list.ProcessOneTaskResult(nullptr, nullptr), 0);
  EXPECT_FALSE(list.FindTask("1203-3"));
}

TEST(AsyncTaskQueue, DiscardedResultsDoNotCountAgainstTheBatch) {
  Counters c;
  AsyncTaskList list(10);
  for (int i = 0; i < 8; ++i) list.AddTaskResult(new CountedResult(kResultVectorGridExpanded, "a", &c));
  list.AddTaskResult(new CountedResult(kResultGridLoaded, "b", &c));
  // Nine results wait and the maximum is 8. The grid-loaded one is discarded without using up a
  // place, so all eight others still run and none is left.
  list.ProcessTaskResult(nullptr, nullptr, false, 8);
  EXPECT_EQ(list.ResultSize(), 0);
  EXPECT_EQ(c.processed, 8);

  // Only the newest `maximum` applied results run; the rest wait.
  for (int i = 0; i < 25; ++i) list.AddTaskResult(new CountedResult(kResultTrafficGridExpanded, "t", &c));
  // 20 of the 25 run, so processed goes from 8 to 28 and five results wait for the next batch.
  list.ProcessTaskResult(nullptr, nullptr, false, 20);
  EXPECT_EQ(list.ResultSize(), 5);
  EXPECT_EQ(c.processed, 28);
}

TEST(AsyncTaskQueue, BindsAroundTheBatchEvenWhenNothingWaits) {
  AsyncTaskListSetBufferBindHook(RecordBind);
  g_binds.clear();
  AsyncTaskList list(10);
  list.ProcessTaskResult(nullptr, nullptr, true, 8);
  EXPECT_EQ(g_binds, (std::vector<int>{1, 0}));
  list.ProcessTaskResult(nullptr, nullptr, false, 8);
  EXPECT_EQ(g_binds.size(), 2u);
  // The hook is not tied to this list and would stay set for later tests, so it is taken out
  // again.
  AsyncTaskListSetBufferBindHook(nullptr);
}

TEST(AsyncTaskQueue, ResultQueuedWhileApplyingIsKept) {
  struct Chaining : AsyncTaskResult {
    explicit Chaining(Counters* c) : AsyncTaskResult(kResultTextBitmap, "chain"), m_c(c) {}
    void DoProcess(AsyncTaskList* list, VmapEngine*, TgRenderContext*) override {
      ++m_c->processed;
      // Enters the list again while it is applying this very result. The new result has to wait
      // for the next call, so ResultSize is 1 after the first one.
      list->AddTaskResult(new CountedResult(kResultTextBitmap, "next", m_c));
    }
    Counters* m_c;
  };
  Counters c;
  AsyncTaskList list(10);
  list.AddTaskResult(new Chaining(&c));
  EXPECT_EQ(list.ProcessOneTaskResult(nullptr, nullptr), 1);
  EXPECT_EQ(list.ResultSize(), 1);
  EXPECT_EQ(list.ProcessOneTaskResult(nullptr, nullptr), 1);
  EXPECT_EQ(c.processed, 2);
}

TEST(AsyncTaskQueue, ResetDeletesTasksAndResultsAndEmptiesTheIndex) {
  Counters c;
  AsyncTaskList list(10);
  for (int i = 0; i < 5; ++i) list.AddTask(new NamedTask("n" + std::to_string(i), &c));
  list.AddTaskResult(new CountedResult(kResultVectorGridExpanded, "n9", &c));
  // Waiting results are deleted without being applied, which is why processed stays 0.
  list.Reset();
  EXPECT_EQ(c.deleted, 5);
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.ResultSize(), 0);
  EXPECT_FALSE(list.FindTask("n0"));
  EXPECT_EQ(c.processed, 0);

  AsyncTaskResult long_name(kResultGridLoaded, std::string(100, 'k').c_str());
  // Longer names are cut: of 100 characters 69 remain, so names that differ only after that point
  // look the same in a result.
  EXPECT_EQ(std::string(long_name.m_taskName).size(), 69u);
}

}  // namespace
