/*
 * Decides whether the machine has a usable network by reading the kernel's routing tables, unless
 * a host has stored flags of its own, which win before any file is opened. Nothing read from the
 * system is cached, so the answer follows the first usable default route at the time of the call,
 * IPv4 before IPv6. A separate function without state turns flags into a kind of connection. The
 * override is one atomic word; the provider name is a string and has its own mutex.
 */
#include "platform/net/reachability.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace platform::net {
namespace {

// Bit 32 marks "set by the host"; the low 32 bits hold the flags.
std::atomic<std::uint64_t> g_override{0};
constexpr std::uint64_t kOverridden = std::uint64_t(1) << 32;

// The name becomes part of a path under /sys, so an empty name, a slash or a leading dot is
// refused. Only the exact word "down" rejects an interface; "unknown", which many virtual
// interfaces report, passes.
bool interface_up(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return false;
  std::ifstream in("/sys/class/net/" + name + "/operstate");
  std::string state;
  if (!(in >> state)) return true;  // no state to read: trust the route
  return state != "down";
}

bool mobile(const std::string& name) {
  return name.rfind("wwan", 0) == 0 || name.rfind("ppp", 0) == 0 || name.rfind("rmnet", 0) == 0;
}

// The interface of a usable default route, or empty.
std::string default_route_interface() {
  {
    // Iface Destination Gateway Flags ...; destination 00000000, RTF_UP.
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string iface, destination, gateway;
      unsigned flags = 0;
      // The flags column is hexadecimal without a prefix: 0003 reads as 3, whose bit 0 marks the
      // route as up.
      if (!(fields >> iface >> destination >> gateway >> std::hex >> flags)) continue;
      if (destination == "00000000" && (flags & 0x1) && iface != "lo" && interface_up(iface)) return iface;
    }
  }
  // Destination, prefix length, source, source prefix, next hop, metric,
  // reference count, use, flags, interface; the default route is ::/0.
  std::ifstream in("/proc/net/ipv6_route");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, source_prefix, next_hop, metric, refs, use, flags, iface;
    if (!(fields >> destination >> prefix >> source >> source_prefix >> next_hop >> metric >> refs >> use >> flags >>
          iface))
      continue;
    if (destination == std::string(32, '0') && prefix == "00" && iface != "lo" &&
        (std::strtoul(flags.c_str(), nullptr, 16) & 0x1) && interface_up(iface))
      return iface;
  }
  return {};
}

}  // namespace

std::uint32_t current_reachability_flags() {
  const std::uint64_t o = g_override.load();
  if (o & kOverridden) return static_cast<std::uint32_t>(o);
  const std::string iface = default_route_interface();
  if (iface.empty()) return 0;
  std::uint32_t flags = kReachReachable;
  if (mobile(iface)) flags |= kReachIsWWAN | kReachTransientConnection;
  return flags;
}

void set_reachability_flags(std::optional<std::uint32_t> flags) {
  // Flags of 0 are stored as 0x100000000, so a host can force "not reachable"; a plain 0 clears
  // the override.
  g_override.store(flags ? (kOverridden | *flags) : 0);
}

network_type network_type_for_flags(std::uint32_t flags) {
  if (!(flags & kReachReachable)) return network_type::none;
  const std::uint32_t cellular = kReachIsWWAN | kReachReachable | kReachTransientConnection;
  // All three bits must be set: 0x40003 is cellular, while 0x40002 lacks the transient bit and
  // ends up as wifi below.
  if ((flags & cellular) == cellular) return network_type::cellular;
  if (!(flags & kReachConnectionRequired)) return network_type::wifi;
  // For example 0x26 (reachable, required, on demand) gives wifi, and 0x36, which adds
  // intervention, gives none.
  if ((flags & (kReachConnectionOnDemand | kReachConnectionOnTraffic)) && !(flags & kReachInterventionRequired))
    return network_type::wifi;
  return network_type::none;
}

namespace {
std::mutex g_provider_mutex;
std::optional<std::string> g_provider;
}  // namespace

std::optional<std::string> cellular_provider_name() {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  return g_provider;
}

void set_cellular_provider_name(std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  g_provider = std::move(name);
}

}  // namespace platform::net
