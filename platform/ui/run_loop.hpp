#pragma once
// The main thread's loop. One tick is one refresh (1/60 s): under a manual
// clock it first moves the clock by one frame; then it runs, in order, the
// main queue's due timers and tasks, the display links whose interval has
// come, pending layout of every window, pending drawing of every layer, the
// animations stepped to the clock (their completions after the step), and
// the main queue once more.
//
// Hosts call tick() once a refresh; tests and examples on a manual clock
// call advance(seconds) or run_until_idle(), which tick as many frames as
// that takes, never sleeping.
//
// Main thread only (the thread that ticks).
//
// Ownership: the main loop is a process-wide reference; display links are not owned (they remove themselves).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/main_queue.hpp"

namespace platform::ui {

class display_link;

class run_loop {
 public:
  // The main run loop, on the shared main queue.
  static run_loop& main();
  explicit run_loop(dispatch::main_queue& q) : m_queue(q) {}
  run_loop(const run_loop&) = delete;
  run_loop& operator=(const run_loop&) = delete;

  void tick();
  // Ticks ceil(seconds x 60) frames (nothing for a non-finite or
  // non-positive span).
  void advance(double seconds);
  // Ticks until no animation runs, no task is ready and nothing waits to be
  // laid out (display links and timers alone do not keep it going), at most
  // `max_ticks` ticks; answers the ticks made.
  int run_until_idle(int max_ticks = 60 * 60);
  std::uint64_t ticks() const { return m_ticks; }
  dispatch::main_queue& queue() { return m_queue; }
  std::size_t display_links() const { return m_links.size(); }
  // A window system's part of every tick: `before` runs first (its events
  // become touches), `after` last (what was drawn goes to the screen).
  // Empty functions remove them.
  void set_window_system_hooks(std::function<void()> before, std::function<void()> after) {
    m_before = std::move(before);
    m_after = std::move(after);
  }

 private:
  friend class display_link;
  void add(const std::shared_ptr<display_link>& l);
  void remove(display_link* l);
  bool busy();

  dispatch::main_queue& m_queue;
  std::vector<std::shared_ptr<display_link>> m_links;
  std::uint64_t m_ticks = 0;
  std::function<void()> m_before;
  std::function<void()> m_after;
};

// Seconds of the clock since its first reading (timestamps of touches and
// display links).
double clock_seconds();

// In debug builds, stops the process when called on another thread than the
// first one that called it (the UI's main thread); nothing otherwise.
void check_main_thread();

}  // namespace platform::ui
