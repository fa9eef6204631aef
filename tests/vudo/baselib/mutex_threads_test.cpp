/*
 * Runs the mutex, its scoped holder and the thread wrapper against real threads. Waiting and
 * notifying go through the mutex itself, so a waiter must hold it, and a thread runs either its
 * own override or a runnable it is given. Progress is watched through atomics and a polling
 * helper, not fixed sleeps.
 */
#include "vudo/baselib/lock.hpp"
#include "vudo/baselib/mutex.hpp"
#include "vudo/baselib/thread.hpp"

#include <cerrno>
#include <atomic>

#include <gtest/gtest.h>

#include "tests/support/common/wait_until.hpp"

namespace {

using VUDO_BaseLib::Lock;
using VUDO_BaseLib::Mutex;
using VUDO_BaseLib::Thread;

// 1500 ms is 1 s and 500000000 ns; added to 600000000 ns that passes a full second, so the seconds
// go from 100 to 102 and 100000000 ns remain.
TEST(WalkingMutex, DeadlineCarriesNanosecondsIntoSeconds) {
  const timespec now{100, 600000000};
  const timespec d = Mutex::DeadlineAfter(now, 1500);
  EXPECT_EQ(d.tv_sec, 102);
  EXPECT_EQ(d.tv_nsec, 100000000);
  const timespec e = Mutex::DeadlineAfter(timespec{7, 0}, 999);
  EXPECT_EQ(e.tv_sec, 7);
  EXPECT_EQ(e.tv_nsec, 999000000);
}

TEST(WalkingMutex, IsRecursiveAndATimedWaitTimesOut) {
  Mutex m;
  ASSERT_EQ(m.lock(), 0);
  ASSERT_EQ(m.lock(), 0);
  EXPECT_EQ(m.unlock(), 0);
  // One of the two locks is still held here, as the wait needs. After the timeout the mutex is
  // held again, which is why the last unlock succeeds.
  EXPECT_EQ(m.wait(1), ETIMEDOUT);
  EXPECT_EQ(m.unlock(), 0);
}

TEST(WalkingLock, UnlocksOnceWhetherReleasedEarlyOrNot) {
  Mutex m;
  {
    Lock lock(m);
    EXPECT_TRUE(lock.held());
    lock.unlock();
    EXPECT_FALSE(lock.held());
  }
  // Not held by anybody now: another thread can take it.
  std::atomic<bool> took{false};
  // If the mutex were still held by the main thread, run() would block in lock() and the join
  // below would never return.
  struct Taker : Thread {
    Mutex* m;
    std::atomic<bool>* took;
    void run() override {
      m->lock();
      *took = true;
      m->unlock();
    }
  } taker;
  taker.m = &m;
  taker.took = &took;
  ASSERT_EQ(taker.start(), 0);
  taker.join();
  EXPECT_TRUE(took);
}

class Waiter : public VUDO_BaseLib::IRunnable {
 public:
  Mutex mutex;
  std::atomic<bool> waiting{false};
  std::atomic<bool> woken{false};
  // A plain bool, because it is read and written only with the mutex held.
  bool go = false;
  void run() override {
    Lock lock(mutex);
    // Set with the mutex held: once the test has seen it and taken the mutex, this thread must
    // have released it inside wait, so the notification cannot come too early.
    waiting = true;
    while (!go) mutex.wait(Mutex::kInfinite);
    woken = true;
  }
};

TEST(WalkingMutexThreads, NotifyWakesAWaiterOfARunnableThread) {
  Waiter waiter;
  Thread thread(&waiter);
  ASSERT_EQ(thread.start(), 0);
  EXPECT_EQ(thread.start(), EBUSY);
  ASSERT_TRUE(test_support::wait_until([&] { return waiter.waiting.load(); }));
  {
    Lock lock(waiter.mutex);
    waiter.go = true;
    waiter.mutex.notifyAll();
  }
  thread.join();
  EXPECT_TRUE(waiter.woken);
  EXPECT_TRUE(thread.isFinished());
  thread.join();  // a second join does nothing
}

}  // namespace

namespace {

struct Counter : VUDO_BaseLib::IRunnable {
  std::atomic<int> runs{0};
  void run() override { ++runs; }
};

TEST(WalkingThreadThreads, DetachFinishesAndAFinishedThreadStartsAgain) {
  Counter counter;
  VUDO_BaseLib::Thread thread(&counter);
  ASSERT_EQ(thread.start(), 0);
  thread.join();
  ASSERT_EQ(thread.start(), 0);
  thread.detach();
  // Detaching reports finished at once, perhaps before run() has been called, so the counter is
  // polled until the second run shows.
  EXPECT_TRUE(thread.isFinished());
  ASSERT_TRUE(test_support::wait_until([&] { return counter.runs.load() == 2; }));
  thread.detach();  // finished: nothing
}

}  // namespace
