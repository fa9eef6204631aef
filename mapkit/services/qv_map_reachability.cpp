#include "mapkit/services/qv_map_reachability.hpp"

#include "platform/net/reachability.hpp"

namespace net = platform::net;

std::int64_t QVMapReachability::currentNetworkType() {
  return static_cast<std::int64_t>(net::network_type_for_flags(net::current_reachability_flags()));
}

int KREReachability::getCurrentNetWorkStatus() {
  // The monitor's own values: a cellular link reads as 3G, any other usable
  // link as Wi-Fi.
  switch (net::network_type_for_flags(net::current_reachability_flags())) {
    case net::network_type::wifi: return 1;
    case net::network_type::cellular: return 2;
    default: return 0;
  }
}
