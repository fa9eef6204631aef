#pragma once
// When real-time traffic is current: while its version V is not below the
// newest version N seen (or V is 0 or negative: judged by age alone) and it is
// at most 300 seconds old. N only grows, so the arrival of a newer traffic
// tile makes every older positive-version tile stale at its next look-up.

#include <atomic>
#include <cstdint>

// The newest traffic version the engine has seen; shared by the traffic data
// cache (which raises it) and the ready traffic grid cache (which reads it),
// from several threads.
class TrafficVersionCell {
 public:
  int32_t Get() const { return m_newest.load(std::memory_order_acquire); }
  // Raises the newest version to `v` when `v` is greater.
  void Offer(int32_t v) {
    int32_t cur = m_newest.load(std::memory_order_relaxed);
    while (v > cur && !m_newest.compare_exchange_weak(cur, v, std::memory_order_acq_rel)) {
    }
  }

 private:
  std::atomic<int32_t> m_newest{0};
};

constexpr int64_t kTrafficMaxAgeSeconds = 300;

// True when an item of version `version` stamped at `stamp` is stale at `now`.
inline bool IsTrafficStale(int32_t version, int64_t stamp, int64_t now, int32_t newest) {
  return (version > 0 && version < newest) || now - stamp > kTrafficMaxAgeSeconds;
}
