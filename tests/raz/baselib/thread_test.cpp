#include "raz/baselib/thread.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RAZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RAZ_SANITIZED 1
#endif
#endif

// The capped part runs in a freshly executed copy of this test program: a
// plain fork would inherit glibc's cache of stacks from threads that earlier
// tests in the same process ran and joined, and the new thread could reuse
// one of them without mapping anything.
[[maybe_unused]] constexpr const char* kFailedStartChild = "RAZ_THREAD_FAILED_START_CHILD";

TEST(Thread, FailedStartIsReportedAndJoinThenTouchesNoHandle) {
#ifdef RAZ_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
  if (std::getenv(kFailedStartChild) != nullptr) {
    // Cap the address space just above what is mapped, so the new thread's
    // stack cannot be mapped and creation fails.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    struct rlimit limit = {mapped + (1u << 20), mapped + (1u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    SelfRunning thread;
    const int rc = thread.start();
    thread.join();  // must not join an invalid handle
    const bool ok = rc != 0 && thread.isStarted() && !thread.ran.load() && thread.getThreadHandle() == pthread_t{};
    _exit(ok ? 0 : 1);
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(kFailedStartChild, "1", 1);
    char filter[] = "--gtest_filter=Thread.FailedStartIsReportedAndJoinThenTouchesNoHandle";
    char self[] = "/proc/self/exe";
    char* args[] = {self, filter, nullptr};
    execv(self, args);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
