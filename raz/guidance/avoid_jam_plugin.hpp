#pragma once
// The avoid-jam plug-in: turns a suggestion that a better route exists around
// congestion into a silent route request from the car's place on the
// navigation route to the same destination and remaining way points, at most
// one every four minutes. Held by the facade by value; runs on the thread
// that delivers the navigation information to the facade.

#include <atomic>
#include <cstdint>

#include "raz/baselib/geo_point.hpp"

class CTBT;

class CAvoidJamPlugin {
 public:
  static constexpr int64_t kSpacingMs = 240000;

  void Init(CTBT* facade);
  // Called on every navigation update.
  void LocationChanged();
  // Allows an immediate new silent request.
  void ResetState();
  // 1: a better route is suggested (the traffic-update frame sets it).
  void SetSuggestion(int state);

  // The start points on the route: 2 or 3 points (engine units) in
  // `points`, their number in `count`; 0 (count unchanged) when the car is
  // not matched on the navigation route.
  int getNearPt(tag_GeoPoint* points, int& count);

 private:
  void silentReRoute();
  int64_t nowMs() const;

  CTBT* m_facade = nullptr;
  std::atomic<int> m_suggest{0};
  // Monotonic milliseconds of the last silent request; none yet when unset.
  std::atomic<bool> m_hasLast{false};
  std::atomic<int64_t> m_lastMs{0};
};
