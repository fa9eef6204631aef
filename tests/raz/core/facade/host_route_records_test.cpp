// Lists of route records the facade hands the host: names cut at the first
// character outside the accepted ranges, lists owned by the facade, rest
// areas measured to the destination.

#include <gtest/gtest.h>

#include <string>

#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// The result is the number of UTF-16 units accepted from the start, at most n. "ABCD EFG" gives 4
// because the space ends it, while the full-width brackets around 京藏高速 are accepted and all 8
// units count. An unaccepted first character such as é gives 0 even when accepted letters follow.
// Zero and negative lengths and a null pointer give 0 as well.
TEST(HostNames, AcceptedPrefixEndsAtSpacePunctuationOrZero) {
  struct Case {
    std::u16string text;
    int n;
    int want;
  };
  const Case cases[] = {
      {u"ABCD EFG", 8, 4},  {u"三环路辅路", 5, 5}, {u"G6（京藏高速）", 8, 8},
      {u"A-B", 3, 1},       {u"abc", 2, 2},       {u"ab\0cd", 5, 2},
      {u"x", 0, 0},         {u"x", -3, 0},        {u"\u00e9t\u00e9", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckUnicode(c.text.data(), c.n), c.want) << c.n;
  EXPECT_EQ(CheckUnicode(nullptr, 4), 0);

  // Title and text are cut separately and stored as zero-terminated copies with their lengths.
  // Releasing them resets pointers and lengths, so the same record can be filled again.
  tag_RouteIncident incident;
  SetName_RouteIncident(&incident, u"ABCD EF", 7, u"施工占道", 4);
  ASSERT_NE(incident.title, nullptr);
  EXPECT_EQ(std::u16string(incident.title), u"ABCD");
  EXPECT_EQ(incident.titleLength, 4);
  EXPECT_EQ(std::u16string(incident.text), u"施工占道");
  Release_PtrMember_RouteIncident(&incident);
  EXPECT_EQ(incident.title, nullptr);
  EXPECT_EQ(incident.textLength, 0);
  // The leading space leaves nothing of the title, and a null text counts as empty whatever its
  // length says. Both end as null pointers, not as empty strings.
  SetName_RouteIncident(&incident, u" lead", 5, nullptr, 3);
  EXPECT_EQ(incident.title, nullptr);
  EXPECT_EQ(incident.text, nullptr);
}

class HostRecords : public facade_test::FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  // Selects the new route as well, because several of the record getters take no route id and read
  // the selected route.
  int Add(const RouteDecl& decl) {
    const int uid = add_route(*Tbt()->RouteManager(), decl);
    Tbt()->RouteManager()->SelectRoute(uid);
    return uid;
  }
};

// The two groups start at segments 0 and 1. The second covers only the second segment, so it
// reports that segment's toll of 5 and its 700 m. The first name is cut at the space to "ABCD".
TEST_F(HostRecords, GroupListCopiesNamesAndStaysUntilTheNextCall) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(300)))
                       .segment(SegmentDecl{}.toll(5, 100).link(LinkDecl{}.east(700)))
                       .group(0, 1, u"ABCD EF")
                       .group(1, 1, u"三环路");
  const int uid = Add(decl);
  int count = 0;
  tag_GroupSegment* groups = m_engine->GetGroupSegmentList(count, uid);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::u16string(groups[0].name, groups[0].nameLength), u"ABCD");
  EXPECT_EQ(std::u16string(groups[1].name), u"三环路");
  EXPECT_EQ(groups[1].startSegment, 1);
  EXPECT_EQ(groups[1].toll, 5);
  EXPECT_NEAR(groups[1].distance, 700, 1);
  // A route without groups: absent, and the previous list stays readable.
  const int plain = Add(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  EXPECT_EQ(m_engine->GetGroupSegmentList(count, plain), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::u16string(groups[1].name), u"三环路");
  // An unknown route id gives null in the same way as a route without groups.
  EXPECT_EQ(m_engine->GetGroupSegmentList(count, 999), nullptr);
}

// The second argument works both ways: it goes in as the limit and comes back as the number of
// areas found, so it has to be set again before each call. The route is about 5000 m long with
// areas ending at 2000 and 4000 m, which leaves distances of about 3000 and 1000 m to the
// destination.
TEST_F(HostRecords, RestAreasFromTheStartDistanceUpToTheMaximum) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}
                                           .link(LinkDecl{}.east(1000))
                                           .link(LinkDecl{}.east(1000).service_area(u"清河服务区"))
                                           .link(LinkDecl{}.east(1000))
                                           .link(LinkDecl{}.east(1000).service_area(u"回龙观服务区"))
                                           .link(LinkDecl{}.east(1000)));
  const int uid = Add(decl);
  const int whole = m_engine->GetRouteLength(uid);
  int maximum = 0;  // 0 means up to 100
  tag_RestAreaInfo* areas = m_engine->GetRestAreas(0, maximum, uid);
  ASSERT_EQ(maximum, 2);
  EXPECT_NEAR(areas[0].distance, whole - 2000, 2);
  EXPECT_NEAR(areas[1].distance, whole - 4000, 2);
  EXPECT_EQ(std::u16string(areas[0].name, areas[0].nameLength), u"清河服务区");
  // The point is the end of the service area's link: 2 km and 4 km east.
  EXPECT_NEAR(areas[1].lon - 116.30, 2 * (areas[0].lon - 116.30), 1e-4);
  EXPECT_NEAR(areas[0].lat, 39.90, 1e-4);

  // With a limit of 1 the area met first along the route is kept.
  maximum = 1;
  areas = m_engine->GetRestAreas(0, maximum, uid);
  ASSERT_EQ(maximum, 1);
  EXPECT_EQ(std::u16string(areas[0].name), u"清河服务区");

  maximum = 0;
  // A start of 2500 m lies past the first area at 2000 m, so only the one at 4000 m is left.
  areas = m_engine->GetRestAreas(2500, maximum, uid);
  ASSERT_EQ(maximum, 1);
  EXPECT_EQ(std::u16string(areas[0].name), u"回龙观服务区");

  const int none = Add(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  maximum = 5;
  EXPECT_EQ(m_engine->GetRestAreas(0, maximum, none), nullptr);
  EXPECT_EQ(maximum, 0);
}

// Each record of the route declaration comes back through its own getter. The avoid area's name is
// cut at its space, so 2 of its 4 units remain; the restriction text mixes digits with Chinese
// characters and passes whole.
TEST_F(HostRecords, IncidentsJamsAvoidAreaAndRestrictionOfTheSelectedRoute) {
  raz::AvoidJamArea_t area;
  area.lon = 116.4f;
  area.lat = 39.9f;
  area.value = 7;
  static char16_t areaName[] = u"国贸 桥";
  area.name = areaName;
  area.nameLength = 4;
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(300)))
                       .incident(IncidentDecl{116.31, 39.91, u"事故", u"占用两车道", 2})
                       .jam(116.32, 39.92, 3)
                       .restriction(u"限行", u"尾号3和8", 1);
  decl.avoid_area = area;
  area.name = nullptr;  // the declaration holds its own copy
  Add(decl);

  int count = 0;
  tag_RouteIncident* incidents = m_engine->GetRouteIncident(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(incidents[0].title), u"事故");
  EXPECT_EQ(std::u16string(incidents[0].text), u"占用两车道");
  EXPECT_EQ(incidents[0].kind, 2);

  tag_JamInfo* jams = m_engine->GetJamInfoList(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(jams[0].value, 3);

  tag_AvoidJamArea* avoid = m_engine->GetAvoidJamArea();
  ASSERT_NE(avoid, nullptr);
  EXPECT_EQ(std::u16string(avoid->name, avoid->nameLength), u"国贸");
  EXPECT_EQ(avoid->value, 7);

  tag_RouteRestrictionInfo* notice = m_engine->GetRestrictionInfo();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(std::u16string(notice->title), u"限行");
  EXPECT_EQ(std::u16string(notice->text, notice->textLength), u"尾号3和8");
  EXPECT_EQ(notice->type, 1);
}

TEST_F(HostRecords, NothingWithoutARoute) {
  // The count starts at 3 so that the reset to 0 can be seen. A caller may then loop over the
  // count without first testing the pointer.
  int count = 3;
  EXPECT_EQ(m_engine->GetRouteIncident(count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m_engine->GetJamInfoList(count), nullptr);
  EXPECT_EQ(m_engine->GetAvoidJamArea(), nullptr);
  EXPECT_EQ(m_engine->GetRestrictionInfo(), nullptr);
  EXPECT_EQ(m_engine->GetRecentGPS(10, 6, count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

// HostRecords can be used here because all unnamed namespaces of one source file are the same
// namespace. The links measure 100, 300 and 5000 m, so the car's place on the first link follows
// from the segment's remaining distance: 5340 m left means 60 m driven.
TEST_F(HostRecords, SilentRerouteAllowedOnlyWithEnoughRouteLeftAndAForkFarEnoughAhead) {
  // The car on the first link; a fork 300 m ahead (the second link's end).
  auto decl = [](bool tunnel) {
    // The tunnel variant differs only in this link, the one the car is on. It turns every answer
    // into 0, even where the distances would allow a reroute.
    LinkDecl first = LinkDecl{}.east(100).road_class(0);
    if (tunnel) first.tunnel();
    return RouteDecl{}.segment(SegmentDecl{}
                                   .link(first)
                                   .link(LinkDecl{}.east(300).road_class(0).branched().light())
                                   .link(LinkDecl{}.east(5000).road_class(0)));
  };
  CNaviStatus* status = Tbt()->Status();
  for (bool tunnel : {false, true}) {
    const int uid = Add(decl(tunnel));
    ASSERT_EQ(Tbt()->RouteManager()->SetNaviRoute(uid), 1);
    status->SetIsStartNavi(1);
    status->SetSegmentNo(0);
    status->SetLinkNo(0);
    // 60 m into the first link: the route start (no fork behind) is 60 m
    // back, the fork 340 m ahead, above the 250 m limit at low speed.
    status->SetSegmentRemainDist(5000 + 300 + 40);
    struct Case {
      unsigned int remain;
      int want;
    };
    // Both ends of the allowed range belong to it: 2000 and 100000 m give 1, while 1999 and 100001
    // m give 0.
    for (const Case c : {Case{1999, 0}, Case{2000, 1}, Case{100000, 1}, Case{100001, 0}}) {
      status->SetTotalRemainDist(c.remain);
      EXPECT_EQ(Tbt()->IsNeedSilenceReroute(), tunnel ? 0 : c.want) << c.remain << (tunnel ? " tunnel" : "");
    }
    // The remaining distance goes back to an allowed value, so that the 0 below comes from the
    // running emulator alone. The emulator is then switched off again so that it cannot decide the
    // last check.
    status->SetTotalRemainDist(5000);
    status->SetIsStartEmulator(1);
    EXPECT_EQ(Tbt()->IsNeedSilenceReroute(), 0);
    status->SetIsStartEmulator(0);
    // 10 m into it: less than 31 m behind the route start.
    status->SetSegmentRemainDist(5000 + 300 + 90);
    EXPECT_EQ(Tbt()->IsNeedSilenceReroute(), 0);
  }
}

}  // namespace
