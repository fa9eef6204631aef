/*
 * Covers the settings object for the map services and the mapping from network flags to network
 * types. The settings live in one shared object, so the fixture returns it to its defaults after
 * each test, and tests may change it without cleaning up themselves. The address test drives four
 * properties through one table by member pointers and watches the system log as it goes. The
 * reachability test has no fixture and clears its own flags at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapkit/services/qv_map_reachability.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/net/reachability.hpp"

namespace {

class QVMapServicesTest : public ::testing::Test {
 protected:
  // Other tests rely on this, for example those that read the default addresses or expect the
  // crash switch to be on.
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
  // An empty text is ignored instead of clearing the key.
  s.setApiKey("");
  EXPECT_EQ(s.apiKey(), "K1");
}

TEST_F(QVMapServicesTest, DefaultAddressesCarryTheServicePaths) {
  QVMapServices& s = QVMapServices::sharedServices();
  // Ends in '/' so that a path can be appended directly, just as the '?' that ends the indoor
  // address lets fields follow.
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
  // The older setter is still callable but has no effect: the address keeps port 1, not port 2.
  s.setManifestServer("http://127.0.0.1:2/other");
  EXPECT_EQ(s.manifestServer(), "http://127.0.0.1:1/v3/config");
  EXPECT_EQ(s.manifestServerAddress(), "http://127.0.0.1:1/v3/config");
}

// Each address setter takes an http(s) URL with a host and answers true;
// anything else is refused, logged with its reason, and the old address
// stays.
TEST_F(QVMapServicesTest, AddressSettersRefuseWhatIsNoHttpAddress) {
  using Setter = bool (QVMapServices::*)(const std::string&);
  using Getter = std::string (QVMapServices::*)() const;
  // Pairs each setter with its getter, so that one loop can hold the four properties to the same
  // rules.
  struct Property {
    const char* name;
    Setter set;
    Getter get;
  } properties[] = {
      {"map data", &QVMapServices::setInternalServerAddress, &QVMapServices::internalServerAddress},
      {"indoor", &QVMapServices::setIndoorServerAddress, &QVMapServices::indoorServerAddress},
      {"configuration", &QVMapServices::setManifestServerAddress, &QVMapServices::manifestServerAddress},
      {"traffic", &QVMapServices::setTrafficServerAddress, &QVMapServices::trafficServerAddress},
  };
  struct Row {
    const char* address;
    bool taken;
    const char* reason;
  } rows[] = {
      {"http://127.0.0.1:38817", true, ""},
      {"http://127.0.0.1:38817/", true, ""},
      {"https://maps.example.test/base/", true, ""},
      {"127.0.0.1:38817/", false, "scheme"},
      {"ftp://127.0.0.1/", false, "scheme"},
      {"file:///tmp/tiles/", false, "scheme"},
      {"http://", false, "not an absolute URL"},
      {"", false, "scheme"},
      {"just words", false, "space"},
      {"http://127.0.0.1:38817/\n", false, "a space or a control character"},
      {"http://127.0.0.1:38817/\r\n", false, "a space or a control character"},
      {" http://127.0.0.1:38817/", false, "a space or a control character"},
      {"http://127.0.0.1:38817/\t", false, "a space or a control character"},
      {"http://[::1]:38817/", true, ""},
      {"HTTP://reader:pw@127.0.0.1:38817/tiles?tenant=7", true, ""},
      {"http://[::1", false, "not an absolute URL"},
  };
  std::vector<std::string> lines;
  // Removes the log observer in its destructor, so this also happens when an ASSERT leaves the
  // test early. It is declared after lines and is therefore destroyed first, which keeps the
  // captured reference valid.
  struct Observer {
    explicit Observer(std::vector<std::string>& to) {
      mapkit::SetSystemLogObserver([&to](const std::string& line) { to.push_back(line); });
    }
    ~Observer() { mapkit::SetSystemLogObserver(nullptr); }
  } observer(lines);
  QVMapServices& s = QVMapServices::sharedServices();
  for (const Property& p : properties) {
    for (const Row& r : rows) {
      const std::string before = (s.*p.get)();
      // Emptied for each case, so the line count below belongs to this one call.
      lines.clear();
      EXPECT_EQ((s.*p.set)(r.address), r.taken) << p.name << " " << r.address;
      EXPECT_EQ((s.*p.get)(), r.taken ? std::string(r.address) : before) << p.name << " " << r.address;
      if (r.taken) {
        EXPECT_TRUE(lines.empty()) << p.name << " " << r.address;
      } else {
        // Fatal, because the next two checks index the first line.
        ASSERT_EQ(lines.size(), 1u) << p.name << " " << r.address;
        EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(r.reason), std::string::npos) << lines[0];
      }
    }
  }
}

// The return value tells whether the call changed the state, not what the state is now: on to on
// gives false, while on to off and off to on give true.
TEST_F(QVMapServicesTest, CrashSwitchReportsOnlyChanges) {
  QVMapServices& s = QVMapServices::sharedServices();
  EXPECT_FALSE(s.setCrashReportEnabled(true));  // already on at creation
  EXPECT_TRUE(s.setCrashReportEnabled(false));
  EXPECT_TRUE(s.setCrashReportEnabled(true));
}

TEST(QVMapReachability, FollowsTheFlags) {
  namespace net = platform::net;
  // Being reachable is not enough: with a connection still required, the type is 0, the same as
  // with no flags. The WWAN flag turns 1 into 2. The two interfaces have to agree on each row,
  // though one answers in 64 bits and the other with an int.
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
  // Ends the override, which would otherwise carry over into tests that run later in the same
  // process.
  net::set_reachability_flags(std::nullopt);
}

}  // namespace
