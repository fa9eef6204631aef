#include "raz/baselib/mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/mc_mutex.hpp"
#include "tests/support/common/wait_until.hpp"

using namespace std::chrono_literals;
using RAZ_BaseLib::Lock;
using RAZ_BaseLib::ManualClock;
using RAZ_BaseLib::Mutex;

namespace {

// Installs a manual engine clock for one test.
struct ManualClockScope {
  ManualClock clock;
  ManualClockScope() { RAZ_BaseLib::SetClock(&clock); }
  ~ManualClockScope() { RAZ_BaseLib::SetClock(nullptr); }
};

// True when another thread can take `m` within a bound. A probe left blocked
// on a mutex that stayed held is detached; the test has failed by then.
bool FreeForOthers(Mutex& m) {
  auto got = std::make_shared<std::atomic<bool>>(false);
  std::thread t([&m, got] {
    m.lock();
    *got = true;
    m.unlock();
  });
  if (test_support::wait_until([&] { return got->load(); })) {
    t.join();
    return true;
  }
  t.detach();
  return false;
}

// Counts lock/unlock calls, to check what a Lock scope does.
class CountingSync : public RAZ_BaseLib::ISynchronizable {
 public:
  int lock() override { return ++locks, 0; }
  int unlock() override { return ++unlocks, 0; }
  int wait() override { return 0; }
  int wait(unsigned long) override { return 0; }
  int notify() override { return 0; }
  int notifyAll() override { return 0; }
  int locks = 0;
  int unlocks = 0;
};

}  // namespace

TEST(Mutex, ReentersAndIsReleasedOnlyByTheLastUnlock) {
  Mutex m;
  ASSERT_EQ(m.lock(), 0);
  ASSERT_EQ(m.lock(), 0);
  EXPECT_EQ(m.unlock(), 0);
  // Still held once: another thread must not get in.
  std::atomic<bool> entered{false};
  std::thread t([&] {
    Lock guard(&m);
    entered = true;
  });
  EXPECT_FALSE(test_support::wait_until([&] { return entered.load(); }, 50ms));
  EXPECT_EQ(m.unlock(), 0);
  EXPECT_TRUE(test_support::wait_until([&] { return entered.load(); }));
  t.join();
}

TEST(Mutex, UnlockByAThreadThatDoesNotHoldItIsRefused) {
  Mutex m;
  EXPECT_EQ(m.unlock(), EPERM);
  m.lock();
  int other = 0;
  std::thread t([&] { other = m.unlock(); });
  t.join();
  EXPECT_EQ(other, EPERM);
  EXPECT_EQ(m.unlock(), 0);
  EXPECT_TRUE(FreeForOthers(m));
}

TEST(Mutex, WaitOfZeroTimesOutAtOnceAndHoldsAgain) {
  ManualClockScope scope;
  Mutex m;
  Lock guard(&m);
  EXPECT_EQ(m.wait(0), ETIMEDOUT);
  // Held again: one unlock releases it (the guard's).
  EXPECT_EQ(m.unlock(), 0);
  EXPECT_TRUE(FreeForOthers(m));
  m.lock();
}

TEST(Mutex, TimedWaitOnTheSystemClockTimesOutWithTheMutexHeld) {
  Mutex m;
  Lock guard(&m);
  EXPECT_EQ(m.wait(1), ETIMEDOUT);
  EXPECT_EQ(m.unlock(), 0);
  EXPECT_TRUE(FreeForOthers(m));
  m.lock();
}

TEST(Mutex, WaitWhileHeldTwiceIsRefusedWithoutWaiting) {
  Mutex m;
  Lock outer(&m);
  Lock inner(&m);
  EXPECT_EQ(m.wait(), EPERM);
  EXPECT_EQ(m.wait(10), EPERM);
}

TEST(Mutex, WaitWithoutHoldingIsRefused) {
  Mutex m;
  EXPECT_EQ(m.wait(0), EPERM);
}

TEST(Lock, UnlocksExactlyOnceOnNormalExitAndOnException) {
  CountingSync sync;
  { Lock guard(&sync); }
  EXPECT_EQ(sync.locks, 1);
  EXPECT_EQ(sync.unlocks, 1);
  try {
    Lock guard(&sync);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(sync.locks, 2);
  EXPECT_EQ(sync.unlocks, 2);
  Lock none(nullptr);  // a null target is never touched
}

TEST(MutexThreads, TimedWaitTimesOutOnlyWhenItsDeadlinePassesWithSecondCarry) {
  ManualClockScope scope;
  // Put the clock at .600 s, so a 1500 ms wait ends at +2 s and 100 ms: the
  // millisecond part carries into the seconds.
  scope.clock.Advance(600ms);
  Mutex m;
  std::atomic<int> result{-1};
  std::thread t([&] {
    Lock guard(&m);
    result = m.wait(1500);
  });
  ASSERT_TRUE(test_support::wait_until([&] { return scope.clock.Waiters() == 1; }));
  scope.clock.Advance(1499ms);
  // A step of the wall clock back does not stretch the wait.
  scope.clock.SetWall(scope.clock.WallNow() - std::chrono::hours(1));
  EXPECT_FALSE(test_support::wait_until([&] { return result.load() != -1; }, 30ms));
  scope.clock.Advance(1ms);
  EXPECT_TRUE(test_support::wait_until([&] { return result.load() == ETIMEDOUT; }));
  t.join();
}

TEST(MutexThreads, NotifyWakesAnInfiniteWaitThatNeverTimesOut) {
  ManualClockScope scope;
  // wait(), wait(0xFFFFFFFF) and a count past 32 bits, which must not wrap
  // into a deadline in the past.
  for (const unsigned long ms : {0UL, 0xFFFFFFFFUL, ~0UL}) {
    Mutex m;
    bool ready = false;  // guarded by m
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-1};
    std::thread t([&] {
      Lock guard(&m);
      waiting = true;
      int rc = 0;
      while (!ready && rc == 0) rc = ms == 0 ? m.wait() : m.wait(ms);
      result = rc;
    });
    ASSERT_TRUE(test_support::wait_until([&] { return waiting.load(); }));
    // Days of engine time pass without a time-out.
    scope.clock.Advance(std::chrono::hours(72));
    EXPECT_FALSE(test_support::wait_until([&] { return result.load() != -1; }, 30ms)) << ms;
    {
      Lock guard(&m);
      ready = true;
      m.notifyAll();
    }
    EXPECT_TRUE(test_support::wait_until([&] { return result.load() == 0; })) << ms;
    t.join();
  }
}

TEST(MutexThreads, WaitReleasesTheMutexForOthersAndNotifyEndsIt) {
  Mutex m;
  int stage = 0;  // guarded by m
  std::thread waiter([&] {
    Lock guard(&m);
    stage = 1;
    while (stage != 2) m.wait(60000);
    stage = 3;
  });
  // The notifier can only get in while the waiter waits.
  while (true) {
    Lock guard(&m);
    if (stage == 1) {
      stage = 2;
      m.notify();
      break;
    }
  }
  waiter.join();
  Lock guard(&m);
  EXPECT_EQ(stage, 3);
}

TEST(MutexThreads, TwoThreadsTakeTurnsThroughWaitAndNotify) {
  // Each side waits for its turn and hands the turn over; a lost or
  // misdirected wake-up only costs one time-out slice, a broken hand-over
  // leaves the count short.
  Mutex m;
  int turn = 0;   // guarded by m
  int count = 0;  // guarded by m
  auto side = [&](int me) {
    for (int i = 0; i < 500; ++i) {
      Lock guard(&m);
      while (turn != me) m.wait(1000);
      ++count;
      turn = 1 - me;
      m.notifyAll();
    }
  };
  std::thread a(side, 0), b(side, 1);
  a.join();
  b.join();
  Lock guard(&m);
  EXPECT_EQ(count, 1000);
}

TEST(MutexThreads, CountersStayExactUnderContentionWithNestedLocks) {
  Mutex m;
  long counter = 0;  // guarded by m
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      Lock outer(&m);
      Lock inner(&m);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 6000);
}

TEST(McMutexThreads, GuardsASharedCounter) {
  OS_LIB::mcMutex m;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      pthread_mutex_lock(&m.m_mutex);
      ++counter;
      pthread_mutex_unlock(&m.m_mutex);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
}

TEST(MutexThreads, ManualClockWaitWakesOnANotifySentWhileTheWaiterRetakesTheMutex) {
  // Under the manual clock a timed wait sleeps in short real-time slices. The
  // notifier here holds the mutex well past one slice, so the waiter's slice
  // has run out and it is blocked taking the mutex back when the notify is
  // sent: the notify reaches no waiting thread. The wait must still return as
  // woken rather than sleep on to its manual deadline, which never comes.
  ManualClockScope scope;
  Mutex m;
  bool ready = false;  // guarded by m
  std::atomic<bool> waiting{false};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    Lock guard(&m);
    waiting = true;
    while (!ready) m.wait(60000);
    done = true;
  });
  ASSERT_TRUE(test_support::wait_until([&] { return waiting.load() && scope.clock.Waiters() == 1; }));
  {
    Lock guard(&m);
    ready = true;
    const auto heldUntil = std::chrono::steady_clock::now() + 20ms;
    while (std::chrono::steady_clock::now() < heldUntil) std::this_thread::yield();
    m.notify();
  }
  const bool woke = test_support::wait_until([&] { return done.load(); }, 3s);
  if (!woke) {
    // Let the lost waiter out so the test can end.
    scope.clock.Advance(60000ms);
  }
  waiter.join();
  EXPECT_TRUE(woke);
}
