#pragma once
// Reachability of the network, as flags, and the kind of connection they mean.
//
// The flags are derived from the machine's routing table: a default route
// (IPv4 or IPv6) over an interface that is up makes the network reachable;
// a mobile broadband interface (names starting "wwan", "ppp" or "rmnet")
// also counts as a cellular, transient connection. A host that knows better
// (or a test) sets the flags itself.
//
// Ownership: plain values and functions; nothing is held.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {

enum reachability_flag : std::uint32_t {
  kReachTransientConnection = 0x1,
  kReachReachable = 0x2,
  kReachConnectionRequired = 0x4,
  kReachConnectionOnTraffic = 0x8,
  kReachInterventionRequired = 0x10,
  kReachConnectionOnDemand = 0x20,
  kReachIsWWAN = 0x40000,
};

enum class network_type : std::int64_t { none = 0, wifi = 1, cellular = 2 };

// Any thread. The set flags when a host set them, else the flags read from
// the system now (none when they cannot be read).
std::uint32_t current_reachability_flags();
// Any thread; nothing returns to reading the system.
void set_reachability_flags(std::optional<std::uint32_t> flags);

// What kind of connection `flags` describe: none when not reachable; cellular
// when reachable over a transient mobile connection; otherwise a connection
// that is not cellular when it needs no extra step, or is made on demand or
// on traffic without the user's intervention; else none.
network_type network_type_for_flags(std::uint32_t flags);

// The name of the SIM's cellular provider. A Linux machine has no SIM
// reader the platform knows of, so there is none unless a host (or a test)
// sets one. Any thread.
std::optional<std::string> cellular_provider_name();
void set_cellular_provider_name(std::optional<std::string> name);

}  // namespace platform::net
