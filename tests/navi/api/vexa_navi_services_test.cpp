/*
 * Checks the shared services' version texts and how reachability flags become a network kind. The
 * flag rules are tested as a pure function over a table. The class-level answer is tested by
 * planting flags, reading the number back, and then dropping the planted value, since it stays in
 * force between calls.
 */
#include "navi/api/vexa_navi_services.hpp"

#include <gtest/gtest.h>

#include "platform/net/reachability.hpp"

namespace {

using namespace platform::net;

TEST(VexaNaviServices, VersionTextsAndUserAgent) {
  const VexaNaviServices& s = VexaNaviServices::sharedServices();
  // Two calls must give the same object, so the addresses are compared.
  EXPECT_EQ(&s, &VexaNaviServices::sharedServices());
  EXPECT_EQ(s.SDKNumberVersion(), "1.4.0");
  EXPECT_EQ(s.SDKVersion(), "v1.4.0");
  EXPECT_EQ(s.userAgent(), "VEXA_SDK_iOS_Navi_1.4.0");
}

TEST(NetworkTypeForFlags, FlagTable) {
  // A missing reachable flag wins over the rest. Next, mobile plus transient means cellular, even
  // with a connection required. Otherwise a required connection counts as wifi just when it comes
  // up on demand or on traffic without the user.
  const struct {
    std::uint32_t flags;
    network_type want;
    const char* why;
  } rows[] = {
      {0, network_type::none, "no flags"},
      {kReachReachable, network_type::wifi, "reachable alone"},
      {kReachReachable | kReachConnectionRequired, network_type::none, "a connection must be made first"},
      {kReachReachable | kReachConnectionRequired | kReachConnectionOnDemand, network_type::wifi, "made on demand"},
      {kReachReachable | kReachConnectionRequired | kReachConnectionOnTraffic, network_type::wifi, "made on traffic"},
      {kReachReachable | kReachConnectionRequired | kReachConnectionOnDemand | kReachInterventionRequired,
       network_type::none, "on demand but the user must act"},
      {kReachReachable | kReachIsWWAN | kReachTransientConnection | kReachConnectionRequired, network_type::cellular,
       "cellular even when a connection is required"},
      {kReachReachable | kReachIsWWAN, network_type::wifi, "mobile interface without a transient connection"},
      {kReachIsWWAN | kReachTransientConnection, network_type::none, "not reachable"},
  };
  for (const auto& r : rows) EXPECT_EQ(network_type_for_flags(r.flags), r.want) << r.why;
}

TEST(VexaNaviReachability, AnswersFromTheFlagsTheHostSet) {
  set_reachability_flags(kReachReachable | kReachIsWWAN | kReachTransientConnection);
  EXPECT_EQ(VexaNaviReachability::currentNetworkType(), 2);
  set_reachability_flags(0);
  EXPECT_EQ(VexaNaviReachability::currentNetworkType(), 0);
  // Ends the planted answer, so the next call no longer gives a fixed number.
  set_reachability_flags(std::nullopt);
  // From the machine's own routes: any of the three kinds, never anything else.
  const std::int64_t now = VexaNaviReachability::currentNetworkType();
  EXPECT_TRUE(now >= 0 && now <= 2);
}

}  // namespace
