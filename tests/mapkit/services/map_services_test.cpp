#include <gtest/gtest.h>

#include "mapkit/services/qv_map_reachability.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "platform/net/reachability.hpp"

namespace {

class QVMapServicesTest : public ::testing::Test {
 protected:
  void TearDown() override { QVServicesAccess::resetToDefaults(QVMapServices::sharedServices()); }
};

TEST_F(QVMapServicesTest, VersionTextsAndUserAgent) {
  QVMapServices& s = QVMapServices::sharedServices();
  EXPECT_EQ(s.userAgent(), "VEXA_SDK_iOS_3DMap_3.2.0");
  EXPECT_EQ(s.SDKVersion(), "v3.2.0");
  EXPECT_EQ(s.SDKNumberVersion(), "3.2.0");
}

TEST_F(QVMapServicesTest, EmptyKeyKeepsThePreviousOne) {
  QVMapServices& s = QVMapServices::sharedServices();
  s.setApiKey("K1");
  s.setApiKey("");
  EXPECT_EQ(s.apiKey(), "K1");
}

TEST_F(QVMapServicesTest, DefaultAddressesCarryTheServicePaths) {
  QVMapServices& s = QVMapServices::sharedServices();
  EXPECT_EQ(s.internalServerAddress().back(), '/');
  EXPECT_NE(s.indoorServerAddress().find("/v3/indoor/indoormaps?"), std::string::npos);
  EXPECT_EQ(s.indoorServerAddress().back(), '?');
  EXPECT_NE(s.manifestServerAddress().find("/v3/config"), std::string::npos);
  EXPECT_EQ(s.internalServerAddress().rfind("https://", 0), 0u);
}

TEST_F(QVMapServicesTest, OlderManifestNamesReadTheAddressAndSetNothing) {
  QVMapServices& s = QVMapServices::sharedServices();
  EXPECT_EQ(s.manifestServer(), s.manifestServerAddress());
  s.setManifestServerAddress("http://127.0.0.1:1/v3/config");
  EXPECT_EQ(s.manifestServer(), "http://127.0.0.1:1/v3/config");
  s.setManifestServer("http://127.0.0.1:2/other");
  EXPECT_EQ(s.manifestServer(), "http://127.0.0.1:1/v3/config");
  EXPECT_EQ(s.manifestServerAddress(), "http://127.0.0.1:1/v3/config");
}

TEST_F(QVMapServicesTest, CrashSwitchReportsOnlyChanges) {
  QVMapServices& s = QVMapServices::sharedServices();
  EXPECT_FALSE(s.setCrashReportEnabled(true));  // already on at creation
  EXPECT_TRUE(s.setCrashReportEnabled(false));
  EXPECT_TRUE(s.setCrashReportEnabled(true));
}

TEST(QVMapReachability, FollowsTheFlags) {
  namespace net = platform::net;
  struct Row {
    std::uint32_t flags;
    std::int64_t type;
    int status;
  } rows[] = {
      {0, 0, 0},
      {net::kReachReachable, 1, 1},
      {net::kReachReachable | net::kReachIsWWAN | net::kReachTransientConnection, 2, 2},
      {net::kReachReachable | net::kReachConnectionRequired, 0, 0},
  };
  for (const Row& r : rows) {
    net::set_reachability_flags(r.flags);
    EXPECT_EQ(QVMapReachability::currentNetworkType(), r.type) << r.flags;
    EXPECT_EQ(KREReachability::getCurrentNetWorkStatus(), r.status) << r.flags;
  }
  net::set_reachability_flags(std::nullopt);
}

}  // namespace
