/*
 * Checks that a scoped_manual_clock replaces the time that now(), timers and both kinds of queue
 * go by, so a test moves time by hand. Nothing timed comes due until step_frame or advance is
 * called; only the serial_queue's own thread still needs a real wait.
 */
#include "platform/dispatch/time_source.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/serial_queue.hpp"
#include "platform/dispatch/timer.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using platform::dispatch::main_queue;
using platform::dispatch::scoped_manual_clock;

TEST(ManualClock, FramesAreCountedExactly) {
  scoped_manual_clock clock;
  const auto start = platform::dispatch::now();
  for (int i = 0; i < 21; ++i) clock->step_frame();
  // 21 frames of 1/60 s make exactly 350 ms. Adding a rounded 16 or 17 ms a frame would give 336
  // or 357.
  EXPECT_EQ(platform::dispatch::now() - start, std::chrono::milliseconds(350));
  for (int i = 21; i < 60; ++i) clock->step_frame();
  EXPECT_EQ(platform::dispatch::now() - start, 1s);
  EXPECT_DOUBLE_EQ(clock->seconds(), 1.0);
  clock->advance(-5s);  // never backwards
  EXPECT_DOUBLE_EQ(clock->seconds(), 1.0);
}

TEST(ManualClock, TimedTasksAndTimersComeDueOnlyWhenTheClockMoves) {
  scoped_manual_clock clock;
  main_queue q;
  int fired = 0;
  platform::dispatch::timer t(q, 100ms, true, [&] { ++fired; });
  bool once = false;
  q.post_after(250ms, [&] { once = true; });
  EXPECT_EQ(q.drain(), 0u);
  clock->advance(99ms);
  q.drain();
  EXPECT_EQ(fired, 0);
  clock->advance(1ms);
  q.drain();
  EXPECT_EQ(fired, 1);
  // Time is now 250 ms from the start: the timer's second firing, at 200, and the single task, at
  // 250, are both due.
  clock->advance(150ms);
  q.drain();
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(once);
}

TEST(ManualClock, MovingTheClockWakesASerialQueueWaitingForATimedTask) {
  scoped_manual_clock clock;
  std::atomic<bool> ran{false};
  {
    platform::dispatch::serial_queue q("manual clock");
    q.post_after(10s, [&] { ran = true; });
    EXPECT_EQ(q.pending(), 1u);
    clock->advance(10s);
    EXPECT_TRUE(test_support::wait_until([&] { return ran.load(); }));
  }
}

}  // namespace
