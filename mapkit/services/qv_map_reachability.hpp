#pragma once
// The two network tests of the map kit, on the platform's reachability
// flags: whether the data provider may send tile requests at all, and what
// kind of connection the device has.
//
// Any thread; both read the flags anew on every call and keep no state.
//
// Ownership: plain functions over the reachability flags; nothing is held.

#include <cstdint>

class QVMapReachability {
 public:
  // 0 not reachable, 1 Wi-Fi (a connection that is not cellular), 2 cellular.
  static std::int64_t currentNetworkType();
};

class KREReachability {
 public:
  // The monitor's status: 0 not reachable, 1 Wi-Fi, 2 a 3G connection.
  static int getCurrentNetWorkStatus();
  static bool isNetWorkReachable() { return getCurrentNetWorkStatus() != 0; }
  static bool isNetWorkViaWiFi() { return getCurrentNetWorkStatus() == 1; }
  static bool isNetWorkVia3G() { return getCurrentNetWorkStatus() == 2; }
  static bool isNetWorkVia2G() { return getCurrentNetWorkStatus() == 3; }
};
