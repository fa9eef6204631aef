/*
 * Checks that tasks posted to a main_queue run in posting order on the thread that drains or runs
 * it, and that timed tasks, timers and stop requests fit into that order. Each test builds its own
 * queue and pumps it by hand, so no task runs outside drain, run or run_for. Where real time or
 * other threads matter, wait_until polls a condition that drains the queue itself.
 */
#include "platform/dispatch/main_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/timer.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using platform::dispatch::main_queue;
using platform::dispatch::timer;

TEST(MainQueue, DrainRunsTasksInPostingOrderWithTheOnesTheyPost) {
  main_queue q;
  std::vector<int> seen;
  q.post([&] {
    seen.push_back(1);
    q.post([&] { seen.push_back(3); });
  });
  q.post([&] { seen.push_back(2); });
  // The count includes the task posted during the drain. It joins the back, behind the one that
  // pushes 2, hence 1, 2, 3.
  EXPECT_EQ(q.drain(), 3u);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(q.drain(), 0u);
}

TEST(MainQueue, DrainDoesNotRunATimedTaskBeforeItsTime) {
  main_queue q;
  bool ran = false;
  q.post_after(1h, [&] { ran = true; });
  EXPECT_EQ(q.drain(), 0u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(q.pending(), 1u);
}

TEST(MainQueue, CancelledTimedTaskNeverRuns) {
  main_queue q;
  bool ran = false;
  // With a delay of 0 ms the task is due at once, so only the cancel can keep the drain below from
  // running it.
  const auto id = q.post_after(0ms, [&] { ran = true; });
  EXPECT_TRUE(q.cancel_timer(id));
  EXPECT_FALSE(q.cancel_timer(id));
  q.drain();
  EXPECT_FALSE(ran);
}

TEST(MainQueue, StopEndsRunAfterTheTasksPostedBeforeIt) {
  main_queue q;
  std::vector<int> seen;
  q.post([&] { seen.push_back(1); });
  // The stop takes its place in the queue like a task: 1 is ahead of it and runs, 2 is behind it
  // and waits for the later drain.
  q.stop();
  q.post([&] { seen.push_back(2); });
  q.run();
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_EQ(q.drain(), 1u);  // the queue stays usable
}

TEST(MainQueue, RepeatingTimerFiresUntilInvalidated) {
  main_queue q;
  int fired = 0;
  timer t(q, 1ms, true, [&] { ++fired; });
  ASSERT_TRUE(test_support::wait_until([&] {
    q.drain();
    return fired >= 3;
  }));
  // This also takes the next firing off the queue, so pending() ends at 0.
  t.invalidate();
  EXPECT_FALSE(t.valid());
  const int at_stop = fired;
  q.drain();
  EXPECT_EQ(fired, at_stop);
  EXPECT_EQ(q.pending(), 0u);
}

TEST(MainQueue, OneShotTimerFiresOnce) {
  main_queue q;
  int fired = 0;
  timer t(q, 0ms, false, [&] { ++fired; });
  ASSERT_TRUE(test_support::wait_until([&] {
    q.drain();
    return fired == 1;
  }));
  EXPECT_FALSE(t.valid());
  EXPECT_EQ(q.pending(), 0u);
}

TEST(MainQueueThreads, TasksPostedFromOtherThreadsAllRunOnTheDrainingThread) {
  main_queue q;
  std::atomic<int> done{0};
  // Needs no lock, because the tasks that fill it run on this thread; the posters touch only q and
  // done.
  std::vector<std::thread::id> where;
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) q.post([&] { where.push_back(std::this_thread::get_id()); });
      ++done;
    });
  }
  ASSERT_TRUE(test_support::wait_until([&] {
    q.drain();
    return done == 4 && where.size() == 400;
  }));
  for (auto& t : posters) t.join();
  for (auto id : where) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MainQueueThreads, RunForReturnsWhenStoppedFromAnotherThread) {
  main_queue q;
  std::thread stopper([&] { q.stop(); });
  q.run_for(1h);  // returns at the stop task, not after an hour
  stopper.join();
  SUCCEED();
}

}  // namespace
