// Map engine core: task hand-over through a task manager with 1 and 4
// producers, beside a std::deque worker behind a std::mutex and a
// std::condition_variable. The viewport lists are measured with the camera
// in mapengine_camera_bench.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"

namespace {

constexpr int kTasks = 20000;

// Counts its run, or its drop by the cap when deleted unrun.
struct CountTask : AsyncTask {
  CountTask(std::atomic<int>* n, bool post) : m_n(n), m_post(post) {}
  ~CountTask() override {
    if (!m_ran) m_n->fetch_add(1, std::memory_order_relaxed);
  }
  const char* GetTaskName() override { return m_name; }
  void RunTask(TgAsyncTaskManager* manager) override {
    m_ran = true;
    m_n->fetch_add(1, std::memory_order_relaxed);
    if (m_post) manager->GetTaskList()->AddTaskResult(new AsyncTaskResult(kResultVectorGridExpanded, m_name));
  }
  std::atomic<int>* m_n;
  bool m_post;
  bool m_ran = false;
  char m_name[16] = "120312031203120";
};

// Expansion manager (posts results, applied 8 per frame) or loader manager
// (no results, as its find tasks end in the host's hooks), with the device
// class's cap: a task counts as handed over once it ran or was dropped.
void HandOver(benchmark::State& state, bool expansion) {
  const int producers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> ran{0};
    TgAsyncTaskManager manager(nullptr);
    manager.CreateTaskThread();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kTasks / producers; ++i) {
          manager.GetTaskList()->AddTask(new CountTask(&ran, expansion));
          manager.SendCondSignal(false);
        }
      });
    }
    while (ran.load() < kTasks) {
      if (expansion) manager.GetTaskList()->ProcessTaskResult(nullptr, nullptr, false, 8);
      manager.SendCondSignal(false);
      std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    while (manager.GetTaskList()->ResultSize() > 0) manager.GetTaskList()->ProcessTaskResult(nullptr, nullptr, false, 8);
    manager.ExitTaskThread();
  }
  state.SetBytesProcessed(state.iterations() * kTasks);
}

void BM_HandOverExpansion_Ours(benchmark::State& state) { HandOver(state, true); }
void BM_HandOverLoader_Ours(benchmark::State& state) { HandOver(state, false); }

// A worker on a std::deque (newest first, the oldest dropped beyond the same
// cap) behind a mutex and a condition, keeping the same name index as the
// task list: a task's name is entered when it is added and taken out when it
// runs or is dropped, under the task mutex.
void BM_HandOverPlain(benchmark::State& state, bool results) {
  const int producers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mutex m, rm;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::deque<int> done;
    const size_t cap = static_cast<size_t>(AsyncTaskProcessCap());
    std::atomic<int> ran{0};
    std::unordered_map<std::string, intptr_t> index;
    const std::string name = "120312031203120";
    bool stop = false;
    std::thread worker([&] {
      std::unique_lock<std::mutex> lock(m);
      while (!stop) {
        cv.wait(lock, [&] { return stop || !tasks.empty(); });
        while (!tasks.empty()) {
          auto f = std::move(tasks.front());
          tasks.pop_front();
          lock.unlock();
          f();
          lock.lock();
          index.erase(name);
        }
      }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kTasks / producers; ++i) {
          {
            std::lock_guard<std::mutex> g(m);
            while (tasks.size() > cap) {
              tasks.pop_back();
              index.erase(name);
              ran.fetch_add(1, std::memory_order_relaxed);
            }
            index[name] = static_cast<intptr_t>(tasks.size() + 1);
            tasks.emplace_front([&] {
              ran.fetch_add(1, std::memory_order_relaxed);
              if (results) {
                std::lock_guard<std::mutex> r(rm);
                done.push_front(1);
              }
            });
          }
          cv.notify_one();
        }
      });
    }
    while (ran.load() < kTasks) {
      if (results) {
        std::lock_guard<std::mutex> r(rm);
        for (int k = 0; k < 8 && !done.empty(); ++k) done.pop_front();
      }
      std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    {
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    cv.notify_one();
    worker.join();
  }
  state.SetBytesProcessed(state.iterations() * kTasks);
}

void BM_HandOverExpansion_Plain(benchmark::State& state) { BM_HandOverPlain(state, true); }
void BM_HandOverLoader_Plain(benchmark::State& state) { BM_HandOverPlain(state, false); }

BENCHMARK(BM_HandOverExpansion_Ours)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandOverExpansion_Plain)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandOverLoader_Ours)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandOverLoader_Plain)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Plain"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
