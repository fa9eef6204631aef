#pragma once
// A display link calls its callback on the run loop's ticks: every
// frame_interval-th refresh (1..60; other values are ignored) once added to
// a run loop, until invalidated. duration() is one refresh, 1/60 s;
// timestamp() is the clock's time (seconds) of the last call.
//
// Main thread only. Invalidating from inside the callback is safe.
//
// Ownership: shared; a run loop it is added to holds it as a plain pointer until it is invalidated or destroyed.

#include <functional>
#include <memory>

namespace platform::ui {

class run_loop;

class display_link : public std::enable_shared_from_this<display_link> {
 public:
  using ptr = std::shared_ptr<display_link>;
  using callback = std::function<void(display_link&)>;
  static ptr make(callback cb);
  ~display_link();

  int frame_interval() const { return m_interval; }
  void set_frame_interval(int n);
  bool paused() const { return m_paused; }
  void set_paused(bool p) { m_paused = p; }
  static constexpr double duration() { return 1.0 / 60.0; }
  double timestamp() const { return m_timestamp; }
  // Ticks the link on `loop` (the main run loop by default).
  void add_to(run_loop& loop);
  void invalidate();
  bool valid() const { return m_loop != nullptr; }

 private:
  friend class run_loop;
  explicit display_link(callback cb) : m_callback(std::move(cb)) {}
  void fire(std::uint64_t tick, double now);

  callback m_callback;
  run_loop* m_loop = nullptr;
  int m_interval = 1;
  bool m_paused = false;
  double m_timestamp = 0;
  std::uint64_t m_added_tick = 0;
};

}  // namespace platform::ui
