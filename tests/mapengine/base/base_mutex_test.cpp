/*
 * Pins down the mutex wrapper's answers: 0 for a lock taken or released, null handles tolerated,
 * and one thread able to hold the lock several times over. Other threads then show that every lock
 * needs its own unlock before they can get in.
 */
#include "mapengine/base/base_mutex.hpp"

#include <gtest/gtest.h>

#include <thread>

TEST(BaseMutex, NullHandlesAnswerWithoutLocking) {
  EXPECT_EQ(Vexabase_LockMutex(nullptr), 0);
  EXPECT_EQ(Vexabase_UnlockMutex(nullptr), 0);
  EXPECT_EQ(Vexabase_TryLockMutex(nullptr), -1);
  Vexabase_DestoryMutex(nullptr);
  VexabaseMutex none = nullptr;
  Vexabase_DestoryMutex(&none);
}

TEST(BaseMutex, IsRecursiveAndDestroyNullsTheHandle) {
  VexabaseMutex m = Vexabase_CreateMutex("vmapDataCacheDisk");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Vexabase_LockMutex(m), 0);
  EXPECT_EQ(Vexabase_LockMutex(m), 0);
  // The third hold by this thread, hence the three unlocks that follow.
  EXPECT_EQ(Vexabase_TryLockMutex(m), 0);
  EXPECT_EQ(Vexabase_UnlockMutex(m), 0);
  EXPECT_EQ(Vexabase_UnlockMutex(m), 0);
  EXPECT_EQ(Vexabase_UnlockMutex(m), 0);
  Vexabase_DestoryMutex(&m);
  EXPECT_EQ(m, nullptr);
}

TEST(BaseMutexThreads, HeldMutexRefusesOtherThreadsUntilFullyUnlocked) {
  VexabaseMutex m = Vexabase_CreateMutex(nullptr);
  Vexabase_LockMutex(m);
  Vexabase_LockMutex(m);
  int other = 0;
  std::thread([&] { other = Vexabase_TryLockMutex(m); }).join();
  EXPECT_NE(other, 0);
  Vexabase_UnlockMutex(m);
  // One of the two holds is left, so another thread must still be refused.
  std::thread([&] { other = Vexabase_TryLockMutex(m); }).join();
  EXPECT_NE(other, 0);
  Vexabase_UnlockMutex(m);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      Vexabase_LockMutex(m);
      Vexabase_LockMutex(m);
      // A plain int: the total of 20000 depends on the mutex alone to keep increments from being
      // lost.
      ++counter;
      Vexabase_UnlockMutex(m);
      Vexabase_UnlockMutex(m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  Vexabase_DestoryMutex(&m);
}
