/*
 * Checks that a serial_queue runs its tasks one at a time on a thread of its own, and what
 * stopping, cancelling a timed task and losing the last owner do. The tasks run beside the test
 * thread, so results are shared through atomics or under a mutex, and the tests use wait_until or
 * join() before relying on them.
 */
#include "platform/dispatch/serial_queue.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/common/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using platform::dispatch::serial_queue;

TEST(SerialQueueThreads, RunsTasksOneAtATimeInOrderOnItsNamedThread) {
  serial_queue q("VexaNaviNetworking");
  std::mutex m;
  std::vector<int> seen;
  std::string thread_name;
  std::atomic<int> inside{0}, most{0};
  for (int i = 0; i < 50; ++i) {
    q.post([&, i] {
      // If tasks overlapped, inside could reach 2 here and the check that most is 1 would fail.
      most = std::max(most.load(), ++inside);
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(i);
      if (i == 0) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        EXPECT_TRUE(q.is_current());
      }
      --inside;
    });
  }
  ASSERT_TRUE(test_support::wait_until([&] {
    std::lock_guard<std::mutex> lock(m);
    return seen.size() == 50;
  }));
  std::lock_guard<std::mutex> lock(m);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(thread_name, "VexaNaviNetwork");  // the system keeps 15 bytes
  EXPECT_FALSE(q.is_current());
}

TEST(SerialQueueThreads, AfterStopLaterTasksAreDroppedAndPostsRefused) {
  serial_queue q("stopping");
  std::atomic<int> ran{0};
  std::atomic<bool> gate{false};
  // Holds the worker until the gate opens, so the stop and the next post both queue up behind
  // unfinished work.
  q.post([&] {
    test_support::wait_until([&] { return gate.load(); });
    ++ran;
  });
  q.stop();
  EXPECT_TRUE(q.post([&] { ran += 100; }));  // queued behind the stop: dropped
  gate = true;
  q.join();
  EXPECT_TRUE(q.stopped());
  EXPECT_FALSE(q.post([&] { ran += 1000; }));
  // The amounts 1, 100 and 1000 differ, so a wrong total tells which task ran.
  EXPECT_EQ(ran, 1);
}

TEST(SerialQueueThreads, TimedTaskRunsOnTheQueueAndCanBeCancelled) {
  serial_queue q("timers");
  std::atomic<bool> ran{false}, cancelled_ran{false};
  const auto keep = q.post_after(1h, [&] { cancelled_ran = true; });
  std::atomic<bool> on_queue{false};
  q.post_after(1ms, [&] {
    // Set before ran, so on_queue is settled once the test sees ran.
    on_queue = q.is_current();
    ran = true;
  });
  ASSERT_TRUE(test_support::wait_until([&] { return ran.load(); }));
  EXPECT_TRUE(q.cancel_timer(keep));
  EXPECT_TRUE(on_queue);
  EXPECT_FALSE(cancelled_ran);
}

TEST(SerialQueueThreads, LastOwnerReleasedInsideOneOfItsTasks) {
  // A module whose work items keep it alive may see its last reference go
  // on its own thread; the queue must not join itself or touch freed state.
  auto q = std::make_shared<serial_queue>("self");
  std::atomic<bool> done{false};
  // The capture below empties q, so the post goes through a pointer taken beforehand.
  serial_queue* raw = q.get();
  raw->post([q = std::move(q), &done]() mutable {
    q.reset();
    // Reaches done through the closure, which must therefore outlive the queue destroyed by the
    // reset.
    done = true;
  });
  ASSERT_TRUE(test_support::wait_until([&] { return done.load(); }));
}

}  // namespace
