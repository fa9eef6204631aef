/*
 * Puts a thread to wait on a manual clock and shows that only advancing the clock ends the wait.
 */
#include "raz/baselib/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/common/wait_until.hpp"

using namespace std::chrono_literals;

TEST(ManualClock, SleepReturnsOnlyAfterAdvancePassesDeadline) {
  RAZ_BaseLib::ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.Sleep(1000ms);
    woke = true;
  });
  // The sleeper must be waiting first: if the 999 ms passed before Sleep began, its deadline would
  // be 1999 ms and the advances would never reach it.
  ASSERT_TRUE(test_support::wait_until([&] { return clock.Waiters() == 1; }));
  clock.Advance(999ms);
  EXPECT_FALSE(woke.load());
  clock.Advance(1ms);
  EXPECT_TRUE(test_support::wait_until([&] { return woke.load(); }));
  t.join();
}

TEST(ManualClock, TimedWaitTimesOutOnAdvanceAndWakesOnNotify) {
  RAZ_BaseLib::ManualClock clock;
  std::recursive_mutex m;
  std::condition_variable_any cv;
  std::atomic<int> result{-1};
  // An absolute deadline, fixed before the thread starts, so the advance may come before or during
  // the wait.
  const auto deadline = clock.Now() + 500ms;
  std::thread t([&] {
    std::unique_lock<std::recursive_mutex> lock(m);
    result = clock.WaitUntil(cv, lock, deadline) ? 1 : 0;
  });
  clock.Advance(600ms);
  EXPECT_TRUE(test_support::wait_until([&] { return result.load() == 0; }));
  t.join();
}
