#pragma once
// Bounded waits for tests: a test never sleeps to let another thread run; it
// waits on a condition and fails when the bound passes.

#include <chrono>
#include <thread>

namespace test_support {

// Polls `pred` until it holds or `bound` passes; returns the last answer.
// The poll yields rather than sleeping for a fixed time, so a test finishes as
// soon as its condition holds.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace test_support
