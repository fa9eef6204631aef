/*
 * Checks the link strings QVMapURLSearch builds for an external map application, and what happens
 * when nothing handles them. The fixture registers a handler for the iosvexa scheme on the shared
 * application, so a link that is opened lands in m_opened instead of leaving the process. Tests
 * either open a link and read m_opened, or call the URL builders and compare the text directly.
 * Handlers and bundle info live in the shared application, so each test relies on TearDown to
 * leave nothing behind for the next.
 */
#include "mapkit/services/qv_map_url_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.hpp"

namespace {

using platform::ui::application;

class QVMapURLSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this, so it must not outlive the fixture object; the reset in TearDown
    // ends its use. Returning true reports the link as opened, which the open calls pass on as
    // their result.
    application::shared().set_url_handler("iosvexa", [this](const std::string& url) {
      m_opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    application::shared().reset();
    // The link is set through QVMapURLSearch rather than the application, so it is put back
    // separately from the reset.
    QVMapURLSearch::setStoreLink("vexastore://apps.vexa.invalid/cn/app/id0000000000");
  }
  std::vector<std::string> m_opened;
};

TEST_F(QVMapURLSearchTest, NavigationUrlEncodesTheNamesAndPrintsTheNumbers) {
  QVNaviConfig c;
  c.appName = "Map Host";
  c.appScheme = "maphost";
  c.destination = {39.9, 116.4};
  c.strategy = 0;
  ASSERT_TRUE(QVMapURLSearch::openVexaNavigation(c));
  EXPECT_EQ(m_opened, (std::vector<std::string>{
                          "iosvexa://navi?sourceApplication=Map%20Host&backScheme=maphost&poiname=&poiid=&lat=39.900000&lon=116.400000&dev=0&style=0"}));
  // A strategy beyond 32 bits is printed as its 32-bit value; no name gives an empty value.
  c.appName.clear();
  // The value is 4294967296 + 5 = 4294967301, whose low 32 bits are 5. The cast comes first
  // because shifting a 32-bit int by 32 is undefined.
  c.strategy = (std::int64_t(1) << 32) + 5;
  EXPECT_EQ(QVMapURLSearch::navigationURL(c),
            "iosvexa://navi?sourceApplication=&backScheme=maphost&poiname=&poiid=&lat=39.900000&lon=116.400000&dev=0&style=5");
  EXPECT_EQ(c.description(), "destination: (39.900000, 116.400000), strategy: 5");
}

TEST_F(QVMapURLSearchTest, RouteStrategyFollowsTheRouteType) {
  QVRouteConfig c;
  c.appName = "A";
  c.appScheme = "a";
  c.startCoordinate = {39.9, 116.3};
  c.destinationCoordinate = {40.0, 116.5};
  c.drivingStrategy = 4;
  c.transitStrategy = 7;
  // The m field takes drivingStrategy (4) for type 0, transitStrategy (7) for type 1 and 0 for
  // other types, while t prints the type itself, even a negative one.
  const struct {
    std::int64_t type;
    const char* tail;
  } rows[] = {{0, "&m=4&t=0&dev=0"}, {1, "&m=7&t=1&dev=0"}, {2, "&m=0&t=2&dev=0"}, {-1, "&m=0&t=-1&dev=0"}};
  for (const auto& row : rows) {
    c.routeType = row.type;
    EXPECT_EQ(QVMapURLSearch::routeSearchURL(c),
              std::string("iosvexa://path?sourceApplication=A&backScheme=a&sid=&slat=39.900000&slon=116.300000&sname=&did="
                          "&dlat=40.000000&dlon=116.500000&dname=") + row.tail);
  }
  // The config still holds the last row's type, -1: an unknown type opens all the same, and the
  // description below shows it.
  EXPECT_TRUE(QVMapURLSearch::openVexaRouteSearch(c));
  EXPECT_EQ(c.description(),
            "startCoordinate: (39.900000, 116.300000), destinationCoordinate: (40.000000, 116.500000), drivingStrategy: 4, "
            "transitStrategy: 7, routeType: -1");
}

TEST_F(QVMapURLSearchTest, KeywordsAreEncodedSoTheyCannotAddFields) {
  QVPOIConfig c;
  c.appName = "A";
  c.appScheme = "a";
  // A raw & would end the name field and tea=1 would become a field of its own; encoded, they
  // arrive as %26 and %3D. Each Chinese character becomes three escaped UTF-8 bytes.
  c.keywords = "咖啡 & tea=1";
  c.leftTopCoordinate = {40.1, 116.2};
  c.rightBottomCoordinate = {39.8, 116.6};
  ASSERT_TRUE(QVMapURLSearch::openVexaPOISearch(c));
  EXPECT_EQ(m_opened.at(0),
            "iosvexa://poi?sourceApplication=A&backScheme=a&name=%E5%92%96%E5%95%A1%20%26%20tea%3D1&lat1=40.100000&lon1=116.200000"
            "&lat2=39.800000&lon2=116.600000&dev=0");
  EXPECT_EQ(c.description(), "keywords: 咖啡 & tea=1, leftTop: (40.100000, 116.200000), rightBottom: (39.800000, 116.600000)");
}

TEST_F(QVMapURLSearchTest, NothingOpensWithoutTheExternalApplication) {
  // A null handler replaces the one from SetUp, as if the map application were not installed.
  application::shared().set_url_handler("iosvexa", nullptr);
  EXPECT_FALSE(QVMapURLSearch::canOpenVEXAScheme());
  EXPECT_FALSE(QVMapURLSearch::openVexaNavigation(QVNaviConfig{}));
  EXPECT_FALSE(QVMapURLSearch::openVexaRouteSearch(QVRouteConfig{}));
  EXPECT_FALSE(QVMapURLSearch::openVexaPOISearch(QVPOIConfig{}));
  EXPECT_TRUE(m_opened.empty());
  // The store link goes to the store's handler.
  std::string store;
  application::shared().set_url_handler("vexastore", [&](const std::string& url) {
    store = url;
    return true;
  });
  QVMapURLSearch::getLatestVexaApp();
  EXPECT_EQ(store, QVMapURLSearch::storeLink());
}

TEST_F(QVMapURLSearchTest, HostNameAndSchemeComeFromTheBundleInfo) {
  application& app = application::shared();
  EXPECT_FALSE(QVMapURLSearch::applicationName());
  EXPECT_FALSE(QVMapURLSearch::applicationScheme());
  app.set_info("CFBundleName", std::string("HostBundle"));
  EXPECT_EQ(QVMapURLSearch::applicationName(), "HostBundle");
  app.set_info("CFBundleDisplayName", std::string("Host"));
  // With both names set, the display name wins over CFBundleName.
  EXPECT_EQ(QVMapURLSearch::applicationName(), "Host");
  app.set_info("CFBundleIdentifier", std::string("com.example.host"));
  // The entry named like the bundle identifier is chosen, though it comes second, and its first
  // scheme is used: hostback, not x or y.
  app.set_info("CFBundleURLTypes", std::vector<QVBundleURLType>{{"other", {"x"}}, {"com.example.host", {"hostback", "y"}}});
  EXPECT_EQ(QVMapURLSearch::applicationScheme(), "hostback");
  // With no matching entry there is no fallback to another entry's scheme.
  app.set_info("CFBundleURLTypes", std::vector<QVBundleURLType>{{"other", {"x"}}});
  EXPECT_FALSE(QVMapURLSearch::applicationScheme());
  EXPECT_EQ(QVMapURLSearch::encodedStringWithValue(""), "");
}

}  // namespace
