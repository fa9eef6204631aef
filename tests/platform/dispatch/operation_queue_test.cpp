/*
 * Checks how an operation_queue limits the operations running at once, starts waiting ones in the
 * order they were added, and handles cancellation and a changed limit. The tests add gated
 * operations, which stay inside start() until the fixture's gate opens or they are cancelled, so
 * running and waiting can be counted while nothing moves. Each operation reports through its own
 * flags and through two shared counters: how many are inside now, and the highest number seen.
 */
#include "platform/dispatch/operation_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/common/wait_until.hpp"

namespace {

using platform::dispatch::operation;
using platform::dispatch::operation_queue;

// An operation that holds its worker until the test opens the gate or the
// operation is cancelled, and records how it ended.
struct gated : operation {
  // These three point into the fixture, which outlives the queue in the test body, so a worker can
  // still use them while the queue is being destroyed.
  std::atomic<bool>* gate;
  std::atomic<int>* inside;
  std::atomic<int>* most;
  std::atomic<bool> started{false}, saw_cancel{false}, ended{false};
  gated(std::atomic<bool>* g, std::atomic<int>* in, std::atomic<int>* m) : gate(g), inside(in), most(m) {}
  void start() override {
    started = true;
    const int now = ++*inside;
    // Raises *most to now without a lock. A failed exchange reloads seen: with now 3 and seen 2,
    // another worker storing 4 first makes seen 4, and the loop ends without lowering the maximum.
    for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
    }
    test_support::wait_until([&] { return gate->load() || is_cancelled(); }, std::chrono::seconds(20));
    saw_cancel = is_cancelled();
    // Left before ended is set, so a test that sees ended knows this operation is no longer
    // counted inside.
    --*inside;
    ended = true;
  }
};

struct OperationQueueThreads : ::testing::Test {
  std::atomic<bool> gate{false};
  std::atomic<int> inside{0}, most{0};
  std::shared_ptr<gated> make() { return std::make_shared<gated>(&gate, &inside, &most); }
};

TEST_F(OperationQueueThreads, RunsAtMostTheLimitAtOnceTheRestWaitInOrder) {
  operation_queue q(4, "ops");
  std::vector<std::shared_ptr<gated>> ops;
  for (int i = 0; i < 6; ++i) q.add(ops.emplace_back(make()));
  // An operation counts as running before its body has set `started`.
  ASSERT_TRUE(test_support::wait_until([&] {
    return q.running() == 4 && ops[0]->started && ops[1]->started && ops[2]->started && ops[3]->started;
  }));
  EXPECT_EQ(q.waiting(), 2u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ops[i]->started) << i;
  EXPECT_FALSE(ops[4]->started);
  EXPECT_FALSE(ops[5]->started);
  gate = true;
  ASSERT_TRUE(test_support::wait_until([&] { return ops[4]->ended && ops[5]->ended; }));
  // Polled, because ended is set inside start(), before the queue can count the operation as
  // finished.
  EXPECT_TRUE(test_support::wait_until([&] { return q.running() == 0; }));
  EXPECT_EQ(most, 4);
}

TEST_F(OperationQueueThreads, CancelAllReachesRunningAndWaitingOperations) {
  operation_queue q(2, "ops");
  std::vector<std::shared_ptr<gated>> ops;
  for (int i = 0; i < 3; ++i) q.add(ops.emplace_back(make()));
  ASSERT_TRUE(test_support::wait_until([&] { return q.running() == 2; }));
  q.cancel_all();
  // The waiting one still starts, sees its flag and ends at once.
  ASSERT_TRUE(test_support::wait_until([&] { return ops[0]->ended && ops[1]->ended && ops[2]->ended; }));
  // The gate stays shut here, so the cancel is what ended them.
  for (auto& op : ops) EXPECT_TRUE(op->saw_cancel);
}

TEST_F(OperationQueueThreads, DestructionCancelsRunningAndDropsWaitingWithoutStart) {
  std::vector<std::shared_ptr<gated>> ops;
  {
    // The queue is destroyed at the end of this block, while ops outside it keeps the operations
    // alive for the checks. Those checks do not poll, so the destructor must wait for the running
    // operation to end.
    operation_queue q(1, "ops");
    for (int i = 0; i < 2; ++i) q.add(ops.emplace_back(make()));
    ASSERT_TRUE(test_support::wait_until([&] { return q.running() == 1; }));
  }
  EXPECT_TRUE(ops[0]->ended);
  EXPECT_TRUE(ops[0]->saw_cancel);
  EXPECT_FALSE(ops[1]->started);
  EXPECT_TRUE(ops[1]->is_cancelled());
}

TEST_F(OperationQueueThreads, ANewLimitHoldsFromNowOn) {
  operation_queue q(1, "ops");
  std::vector<std::shared_ptr<gated>> ops;
  for (int i = 0; i < 5; ++i) q.add(ops.emplace_back(make()));
  ASSERT_TRUE(test_support::wait_until([&] { return ops[0]->started.load(); }));
  EXPECT_EQ(q.running(), 1u);
  // Raised: the waiting ones start at once, in their order.
  q.set_max_concurrent(3);
  EXPECT_EQ(q.max_concurrent(), 3u);
  ASSERT_TRUE(test_support::wait_until([&] { return ops[1]->started && ops[2]->started; }));
  EXPECT_FALSE(ops[3]->started);
  // Lowered: the three go on; none starts until fewer than one runs, then
  // one at a time.
  q.set_max_concurrent(0);  // taken as 1
  EXPECT_EQ(q.max_concurrent(), 1u);
  ops[0]->cancel();
  ops[1]->cancel();
  ASSERT_TRUE(test_support::wait_until([&] { return ops[0]->ended && ops[1]->ended; }));
  // Of the three running, two have ended and ops[2] still holds its worker. That fills the new
  // limit of 1, so ops[3] has to wait until ops[2] is cancelled.
  EXPECT_FALSE(ops[3]->started);
  ops[2]->cancel();
  ASSERT_TRUE(test_support::wait_until([&] { return ops[3]->started.load(); }));
  EXPECT_FALSE(ops[4]->started);
  EXPECT_EQ(q.running(), 1u);
  gate = true;
  ASSERT_TRUE(test_support::wait_until([&] { return ops[4]->ended.load(); }));
  // The peak dates from the raised limit; lowering it added no further overlap.
  EXPECT_EQ(most, 3);
}

TEST(OperationQueue, NullOperationIsIgnored) {
  operation_queue q(1);
  q.add(nullptr);
  EXPECT_EQ(q.waiting(), 0u);
  EXPECT_EQ(q.max_concurrent(), 1u);
}

}  // namespace
