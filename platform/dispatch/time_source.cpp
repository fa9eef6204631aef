#include "platform/dispatch/time_source.hpp"

#include <atomic>

#include "platform/dispatch/queue.hpp"

namespace platform::dispatch {

namespace {

std::atomic<time_source*> g_source{nullptr};

}  // namespace

clock::time_point now() {
  const time_source* s = g_source.load(std::memory_order_acquire);
  return s != nullptr ? s->now() : clock::now();
}

bool manual_time() {
  const time_source* s = g_source.load(std::memory_order_acquire);
  return s != nullptr && s->manual();
}

time_source* current_time_source() { return g_source.load(std::memory_order_acquire); }

void set_time_source(time_source* source) {
  g_source.store(source, std::memory_order_release);
  queue::wake_all();
}

// The manual clock starts at the steady clock's reading, so time points it
// hands out mix with ones taken before it was installed.
manual_clock::manual_clock() : m_origin(clock::now()), m_base(m_origin) {}

clock::time_point manual_clock::now_locked() const {
  // One rounding of the whole count: n frames are n/60 s to the nanosecond.
  const std::int64_t ns = (m_frames * 1'000'000'000 + kFramesPerSecond / 2) / kFramesPerSecond;
  return m_base + std::chrono::duration_cast<clock::duration>(std::chrono::nanoseconds(ns));
}

clock::time_point manual_clock::now() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return now_locked();
}

void manual_clock::advance(clock::duration d) {
  if (d <= clock::duration::zero()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_base = now_locked() + d;
    m_frames = 0;
  }
  queue::wake_all();
}

void manual_clock::step_frame() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_frames;
  }
  queue::wake_all();
}

double manual_clock::seconds() const {
  return std::chrono::duration<double>(now() - m_origin).count();
}

}  // namespace platform::dispatch
