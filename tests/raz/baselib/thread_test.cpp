#include "raz/baselib/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "raz/baselib/lock.hpp"
#include "raz/baselib/mutex.hpp"
#include "tests/support/common/wait_until.hpp"

using RAZ_BaseLib::IRunnable;
using RAZ_BaseLib::Lock;
using RAZ_BaseLib::Mutex;
using RAZ_BaseLib::Thread;

namespace {

// The engine's loop shape: wait with a time-out, then test the stop flag.
class Loop : public IRunnable {
 public:
  void run() override {
    Lock guard(&mutex);
    started = true;
    while (!stop) mutex.wait(1000);
    ++runs;
  }
  Mutex mutex;
  bool stop = false;  // guarded by mutex
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
};

// A thread class that overrides run itself.
class SelfRunning : public Thread {
 public:
  void run() override { ran = true; }
  std::atomic<bool> ran{false};
};

}  // namespace

TEST(ThreadThreads, RunsItsRunnableAndStopsByFlagNotifyJoin) {
  Loop loop;
  Thread thread(&loop);
  ASSERT_EQ(thread.start(), 0);
  EXPECT_TRUE(thread.isStarted());
  ASSERT_TRUE(test_support::wait_until([&] { return loop.started.load(); }));
  {
    Lock guard(&loop.mutex);
    loop.stop = true;
    loop.mutex.notifyAll();
  }
  thread.join();
  EXPECT_EQ(loop.runs.load(), 1);
}

TEST(ThreadThreads, DefaultThreadRunsItsOwnOverride) {
  SelfRunning thread;
  ASSERT_EQ(thread.start(), 0);
  thread.join();
  EXPECT_TRUE(thread.ran.load());
}

TEST(ThreadThreads, SecondJoinAndJoinAfterRunEndedReturnAtOnce) {
  SelfRunning thread;
  ASSERT_EQ(thread.start(), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return thread.ran.load(); }));
  thread.join();
  EXPECT_EQ(thread.getThreadHandle(), pthread_t{});
  thread.join();  // joins nothing a second time
}

TEST(ThreadThreads, StartIsRefusedWhileTheEarlierThreadIsNotJoined) {
  Loop loop;
  Thread thread(&loop);
  ASSERT_EQ(thread.start(), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return loop.started.load(); }));
  const pthread_t first = thread.getThreadHandle();
  EXPECT_EQ(thread.start(), EBUSY);
  EXPECT_TRUE(pthread_equal(thread.getThreadHandle(), first));
  {
    Lock guard(&loop.mutex);
    loop.stop = true;
    loop.mutex.notifyAll();
  }
  thread.join();
  EXPECT_EQ(loop.runs.load(), 1);
}

TEST(ThreadThreads, DestroyingTheObjectLeavesItsThreadRunning) {
  Loop loop;
  auto* thread = new Thread(&loop);
  ASSERT_EQ(thread->start(), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return loop.started.load(); }));
  const pthread_t handle = thread->getThreadHandle();
  delete thread;
  {
    Lock guard(&loop.mutex);
    loop.stop = true;
    loop.mutex.notifyAll();
  }
  // The thread was neither joined nor detached by the destructor: it still
  // finishes its loop and can be joined through its handle.
  EXPECT_EQ(pthread_join(handle, nullptr), 0);
  EXPECT_EQ(loop.runs.load(), 1);
}

TEST(Thread, JoinWithoutAStartedThreadDoesNothing) {
  Thread thread;
  thread.join();
  EXPECT_FALSE(thread.isStarted());
  EXPECT_TRUE(pthread_equal(Thread::getCurrentThreadId(), pthread_self()));
}
