/*
 * Runs the user interface one frame at a time. A tick runs queued work and display links before
 * layout, drawing and the animation step, so what they change shows in the same frame; advance()
 * and run_until_idle() repeat it. A link joins or leaves a loop through its own methods, and the
 * loop holds a shared reference to it while it is listed.
 */
#include "platform/ui/run_loop.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/application.hpp"
#include "platform/ui/display_link.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {

// Marks every layer of a shown tree committed and draws the ones marked for
// display; answers whether any waited for layout.
void commit_tree(layer& l) {
  l.mark_committed();
  if (l.needs_display()) l.display();
  if (l.mask()) commit_tree(*l.mask());
  // The copy keeps the walk valid, and the sublayers alive, if a display() further down changes
  // the tree.
  for (const auto& s : std::vector<layer::ptr>(l.sublayers())) commit_tree(*s);
}

bool needs_layout(view& v) {
  if (v.needs_layout()) return true;
  for (const auto& s : v.subviews())
    if (needs_layout(*s)) return true;
  return false;
}

}  // namespace

void check_main_thread() {
#ifndef NDEBUG
  static const std::thread::id main = std::this_thread::get_id();
  if (std::this_thread::get_id() != main) {
    std::fprintf(stderr, "platform::ui used off its main thread\n");
    std::abort();
  }
#endif
}

// From the first reading, so differences of nearby times keep their
// precision in a double.
double clock_seconds() {
  static const dispatch::clock::time_point origin = dispatch::now();
  return std::chrono::duration<double>(dispatch::now() - origin).count();
}

// ---- display link ----

display_link::ptr display_link::make(callback cb) { return ptr(new display_link(std::move(cb))); }

display_link::~display_link() = default;

void display_link::set_frame_interval(int n) {
  if (n >= 1 && n <= 60) m_interval = n;
}

void display_link::add_to(run_loop& loop) {
  if (m_loop == &loop) return;
  if (m_loop != nullptr) m_loop->remove(this);
  m_loop = &loop;
  m_added_tick = loop.ticks();
  loop.add(shared_from_this());
}

void display_link::invalidate() {
  if (m_loop == nullptr) return;
  run_loop* loop = m_loop;
  // Cleared before the removal, which may drop the last reference to this link; no member is
  // touched afterwards.
  m_loop = nullptr;
  loop->remove(this);
}

void display_link::fire(std::uint64_t tick, double now) {
  // Counts from the tick of joining: with interval 2, a link added between ticks 10 and 11 fires
  // on ticks 12 and 14.
  if (m_paused || m_loop == nullptr || (tick - m_added_tick) % std::uint64_t(m_interval) != 0) return;
  m_timestamp = now;
  auto keep = shared_from_this();
  if (m_callback) m_callback(*this);
}

// ---- run loop ----

run_loop& run_loop::main() {
  static run_loop loop(dispatch::main_queue::shared());
  return loop;
}

void run_loop::add(const std::shared_ptr<display_link>& l) { m_links.push_back(l); }

void run_loop::remove(display_link* l) {
  m_links.erase(std::remove_if(m_links.begin(), m_links.end(), [&](const auto& p) { return p.get() == l; }),
                m_links.end());
}

void run_loop::tick() {
  check_main_thread();
  if (auto* clock = dynamic_cast<dispatch::manual_clock*>(dispatch::current_time_source())) clock->step_frame();
  ++m_ticks;
  if (m_before) m_before();
  m_queue.drain();
  const double now = clock_seconds();
  // Goes over a copy, since callbacks may add or remove links: one added here waits for a later
  // tick, and one invalidated here is still visited but returns early on its null loop.
  for (const auto& l : std::vector<std::shared_ptr<display_link>>(m_links)) l->fire(m_ticks, now);
  const auto windows = application::shared().windows();
  for (const auto& w : windows)
    if (w->visible()) w->layout_pass();
  for (const auto& w : windows)
    if (w->visible()) commit_tree(*w->layer());
  layer::step_animations();
  // Tasks queued since the first drain run now instead of a frame later.
  m_queue.drain();
  if (m_after) m_after();
}

void run_loop::advance(double seconds) {
  if (!std::isfinite(seconds) || !(seconds > 0)) return;
  // The small allowance keeps a rounding excess from costing a frame: 6.0000000000001 counts as 6,
  // while 0.11 s gives 6.6 and so 7 ticks.
  const double frames = std::ceil(seconds * 60 - 1e-9);
  for (double i = 0; i < frames; ++i) tick();
}

bool run_loop::busy() {
  if (layer::animating_layers() > 0) return true;
  for (const auto& w : application::shared().windows())
    if (w->visible() && needs_layout(*w)) return true;
  return false;
}

int run_loop::run_until_idle(int max_ticks) {
  int n = 0;
  while (n < max_ticks) {
    tick();
    ++n;
    // The queue is drained here only when nothing is busy; if that ran tasks, another tick
    // follows.
    if (!busy() && m_queue.drain() == 0) break;
  }
  return n;
}

}  // namespace platform::ui
