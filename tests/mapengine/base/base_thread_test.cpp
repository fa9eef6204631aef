/*
 * Tests the suspend and resume handshake of worker threads, above all that a resume made before
 * the worker parks is remembered. Owner models a worker with a queue: Push queues an item and
 * resumes, Loop takes items until it finds none and then parks, and Stop raises the flag, resumes
 * and joins. Other cases replace the queue with atomic phases or flags, which force one exact
 * interleaving instead of hoping for it.
 */
#include "mapengine/base/base_thread.hpp"

#include "tests/support/common/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

using test_support::wait_until;

namespace {

// A minimal owner: a queue, a stop flag and the worker loop that the task
// managers run (look at the queue, run one item, park when empty).
struct Owner {
  std::atomic<VexabaseThread*> record{nullptr};
  std::mutex mutex;
  std::deque<int> queue;
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};

  void Push(int v) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(v);
    }
    // Resumes after the item is queued and the lock let go. In the other order the worker could
    // wake, find the queue empty and park again with the item left behind.
    Vexabase_ResumeThread(record.load());
  }

  static void* Loop(void* arg) {
    auto* self = static_cast<Owner*>(arg);
    // The new thread may run before the result of Vexabase_CreateThread is stored, so it spins
    // until the record it needs for parking is there.
    VexabaseThread* rec;
    while ((rec = self->record.load()) == nullptr) std::this_thread::yield();
    for (;;) {
      // Looked at before the queue on each turn, so a stop leaves items that are still queued
      // undone.
      if (self->stop.load()) return nullptr;
      bool had = false;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!self->queue.empty()) {
          self->queue.pop_front();
          had = true;
        }
      }
      if (had) {
        self->done.fetch_add(1);
      } else {
        // The mutex is free by now, so a push can slip in between the empty look and this call.
        // Its resume must end this park, or the item would wait for the next push.
        Vexabase_SuspendThread(rec);
      }
    }
  }

  void Start() { record.store(Vexabase_CreateThread(&Owner::Loop, this, 0, 0, 0)); }
  void Stop() {
    // Set before the resume, so the woken worker finds the flag and returns. In the other order it
    // could park again and the join would wait for good.
    stop.store(true);
    Vexabase_ResumeThread(record.load());
    VexabaseThread* rec = record.load();
    Vexabase_DestoryThread(&rec);
    EXPECT_EQ(rec, nullptr);
  }
};

}  // namespace

TEST(BaseThread, NullRecordsAreIgnored) {
  Vexabase_SuspendThread(nullptr);
  EXPECT_EQ(Vexabase_ResumeThread(nullptr), 0);
  Vexabase_DestoryThread(nullptr);
  VexabaseThread* none = nullptr;
  Vexabase_DestoryThread(&none);
  EXPECT_EQ(Vexabase_GetThreadId(nullptr), pthread_t{});
  EXPECT_EQ(Vexabase_IsThreadRunnine(nullptr), 0);
  EXPECT_EQ(Vexabase_CreateThread(nullptr, nullptr, 0, 0, 0), nullptr);
}

TEST(BaseThreadThreads, ResumeBetweenLastLookAndParkStillEndsThePark) {
  // The worker looks at its (empty) queue, then the resume comes, then it
  // parks: the park must return at once instead of sleeping with work queued.
  struct Ctx {
    std::atomic<VexabaseThread*> record{nullptr};
    std::atomic<int> phase{0};
    std::atomic<pthread_t> self{};
  } ctx;
  auto entry = [](void* arg) -> void* {
    auto* c = static_cast<Ctx*>(arg);
    VexabaseThread* rec;
    while ((rec = c->record.load()) == nullptr) std::this_thread::yield();
    c->self.store(Vexabase_GetCurThreadId());
    // Phase 1 means the worker has looked, 2 that the resume has been made, 3 that the park has
    // returned.
    c->phase.store(1);  // looked: nothing to do
    while (c->phase.load() != 2) std::this_thread::yield();
    Vexabase_SuspendThread(rec);
    c->phase.store(3);
    return nullptr;
  };
  ctx.record.store(Vexabase_CreateThread(entry, &ctx, 0, 0, 64 * 1024));
  ASSERT_NE(ctx.record.load(), nullptr);
  ASSERT_TRUE(wait_until([&] { return ctx.phase.load() == 1; }));
  // Made while the worker still spins at phase 1, so it is certain to come before the park.
  Vexabase_ResumeThread(ctx.record.load());
  ctx.phase.store(2);
  const bool woke = wait_until([&] { return ctx.phase.load() == 3; });
  if (!woke) Vexabase_ResumeThread(ctx.record.load());  // let the join finish
  EXPECT_TRUE(woke);
  EXPECT_TRUE(pthread_equal(Vexabase_GetThreadId(ctx.record.load()), ctx.self.load()));
  VexabaseThread* rec = ctx.record.load();
  Vexabase_DestoryThread(&rec);
}

TEST(BaseThreadThreads, ParkedWorkerShowsNotRunningAndResumeWakesIt) {
  Owner owner;
  owner.Start();
  ASSERT_TRUE(wait_until([&] { return Vexabase_IsThreadRunnine(owner.record.load()) == 0; }));
  owner.Push(1);
  EXPECT_TRUE(wait_until([&] { return owner.done.load() == 1; }));
  owner.Stop();
}

TEST(BaseThreadThreads, ProducersNeverLeaveWorkQueuedWithTheWorkerParked) {
  Owner owner;
  owner.Start();
  // Two producers push 20000 items each and race the worker's empty looks; all 40000 must get done
  // with no push afterwards.
  constexpr int kPerProducer = 20000;
  auto produce = [&] {
    for (int i = 0; i < kPerProducer; ++i) owner.Push(i);
  };
  std::thread a(produce), b(produce);
  a.join();
  b.join();
  // No further resume comes: the last one must not have been lost.
  EXPECT_TRUE(wait_until([&] { return owner.done.load() == 2 * kPerProducer; }));
  owner.Stop();
}

TEST(BaseThreadThreads, StoppingABusyWorkerJoinsOnceItsTaskIsDone) {
  struct Ctx {
    std::atomic<VexabaseThread*> record{nullptr};
    std::atomic<bool> stop{false}, started{false}, release{false}, finished{false};
  } ctx;
  auto entry = [](void* arg) -> void* {
    auto* c = static_cast<Ctx*>(arg);
    VexabaseThread* rec;
    while ((rec = c->record.load()) == nullptr) std::this_thread::yield();
    c->started.store(true);
    while (!c->release.load()) std::this_thread::yield();  // the long task
    // stop is set before release, so the loop that follows ends without parking.
    c->finished.store(true);
    while (!c->stop.load()) Vexabase_SuspendThread(rec);
    return nullptr;
  };
  ctx.record.store(Vexabase_CreateThread(entry, &ctx, 0, 0, 0));
  ASSERT_TRUE(wait_until([&] { return ctx.started.load(); }));
  ctx.stop.store(true);
  Vexabase_ResumeThread(ctx.record.load());  // while busy: remembered
  std::atomic<bool> joined{false};
  std::thread stopper([&] {
    VexabaseThread* rec = ctx.record.load();
    Vexabase_DestoryThread(&rec);
    joined.store(true);
  });
  // The worker cannot return until release is set, so a join finished by now would mean that the
  // destroy did not wait.
  EXPECT_FALSE(joined.load());
  ctx.release.store(true);
  EXPECT_TRUE(wait_until([&] { return joined.load(); }));
  stopper.join();
  EXPECT_TRUE(ctx.finished.load());
}
