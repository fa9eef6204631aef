#include "platform/dispatch/cores.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

// The count follows the affinity mask, not the machine: a thread held to
// one core answers 1, and every thread answers at most the machine's count.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(platform::dispatch::usable_cores(), CPU_COUNT(&mine));
  EXPECT_LE(platform::dispatch::usable_cores(), static_cast<int>(std::thread::hardware_concurrency()));
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  int held = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) held = platform::dispatch::usable_cores();
  });
  t.join();
  EXPECT_EQ(held, 1);
}

}  // namespace
