#include "raz/core/route/route.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// Three 5 km segments of two 2.5 km links each, 250 s per link.
RouteDecl ThreeLongSegments() {
  RouteDecl decl;
  for (int s = 0; s < 3; ++s) {
    decl.segment(SegmentDecl{}.link(LinkDecl{}.east(2500).time(250)).link(LinkDecl{}.east(2500).time(250)));
  }
  return decl.init_time(1500);
}

TEST(Route, InitNormalisesLinksAndSegments) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}
                                    .link(LinkDecl{}.east(100).time(0))        // no time -> 1
                                    .link(LinkDecl{}.east(100).time(5000))     // > 2000 and > len x 3.6 -> len x 3
                                    .link(LinkDecl{}.east(1000).time(2500))    // > 2000 but not slower than 1 km/h: kept
                                    .link(LinkDecl{}))                         // no shape: length 0 -> 1
                       .segment(SegmentDecl{}.special(11).link(LinkDecl{}.north(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.north(100)))
                       .init_time(2701 + 20);
  auto route = build_route(decl, {.run_init = false, .finish = false});
  raz::CRouteSegment* s0 = route->GetSegment(0);
  s0->links[1].length = 90;  // the ×3 rule uses the length as decoded
  ASSERT_EQ(route->Init(), 1);
  EXPECT_EQ(s0->links[0].time.load(), 1u);
  EXPECT_EQ(s0->links[1].time.load(), 270u);
  EXPECT_EQ(s0->links[1].length, 100u);  // recomputed from the shape
  EXPECT_EQ(s0->links[2].time.load(), 2500u);
  EXPECT_EQ(s0->links[3].length, 1u);
  EXPECT_EQ(s0->links[0].speed.load(), 1);
  EXPECT_EQ(s0->length, 1201u);
  EXPECT_EQ(s0->time.load(), 2772u);
  EXPECT_EQ(s0->initialTime, 2772u);
  EXPECT_EQ(route->GetSegment(0)->accessType, 1);
  EXPECT_EQ(route->GetSegment(1)->accessType, 0);  // from the first kind-11 segment on
  EXPECT_EQ(route->GetSegment(2)->accessType, 0);
  // Sum of link times 2792 against 2721: within 200 s, the reply's time stays.
  EXPECT_EQ(route->GetInitRouteTime(), 2721);
}

TEST(Route, InitReplacesAnInitialTimeFarFromTheLinkTimes) {
  struct Row {
    int init;
    int want;
  } rows[] = {
      {1000, 1000},  // equal
      {1150, 1150},  // |T - I| = 150: not above 200
      {600, 1000},   // 400 off and 40 %: replaced
      {1250, 1250},  // 250 off but 25 %: kept
  };
  for (const Row& r : rows) {
    RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(5000).time(1000))).init_time(r.init);
    auto route = build_route(decl);
    EXPECT_EQ(route->GetInitRouteTime(), r.want) << r.init;
  }
}

TEST(Route, InitWithoutSegmentsFailsAndGroupsGetTotals) {
  raz::CRoute empty;
  EXPECT_EQ(empty.Init(), 0);

  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.toll(5, 0).link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.toll(7, 0).via().link(LinkDecl{}.east(200)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(300)))
                       .group(0, 2)
                       .group(2, 5);  // runs past the end: stops at the last segment
  auto route = build_route(decl);
  uint8_t n = 0;
  raz::PolymerizationSegment* groups = route->GetPolySegments(n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(groups[0].distance, 300u);
  EXPECT_EQ(groups[0].toll, 12);
  EXPECT_EQ(groups[0].arrivePass, 1);
  EXPECT_EQ(groups[1].distance, 300u);
  EXPECT_EQ(groups[1].arrivePass, 0);
}

TEST(Route, ValidityFollowsRouteOKDiscardAndReferences) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(10))), {.finish = false});
  EXPECT_EQ(route->IsValid(), 0);
  EXPECT_EQ(route->GetWholeRouteDistance(), 0u);  // not OK yet
  EXPECT_EQ(route->GetSegCoor(0), nullptr);
  route->SetIsRouteOK(1);
  EXPECT_EQ(route->IsValid(), 1);
  EXPECT_EQ(route->GetWholeRouteDistance(), 10u);
  const double* deg = route->GetSegCoor(0);
  ASSERT_NE(deg, nullptr);
  EXPECT_NEAR(deg[0], 116.30, 1e-9);
  EXPECT_NEAR(deg[1], 39.90, 1e-9);
  EXPECT_EQ(route->IncreaseRefNum(), 1);
  route->Discard();
  EXPECT_EQ(route->IsValid(), 0);
  EXPECT_EQ(route->IsFree(), 0);
  EXPECT_EQ(route->DecreaseRefNum(), 0);
  EXPECT_EQ(route->IsFree(), 1);
}

TEST(Route, ClearReleasesContentButKeepsIdentity) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(10))).jam(116, 39, 3).strategy(2);
  decl.data_version = 9;
  auto route = build_route(decl);
  route->SetUniqueID(12);
  route->SetTeamID(3);
  route->IncreaseRefNum();
  route->Clear();
  EXPECT_EQ(route->GetSegmentNum(), 0u);
  EXPECT_EQ(route->IsRouteOK(), 0);
  EXPECT_EQ(route->GetDataVersionNum(), -1);
  int jams = -1;
  EXPECT_EQ(route->GetJamInfo(jams), nullptr);
  EXPECT_EQ(jams, 0);
  EXPECT_EQ(route->GetUniqueID(), 12);
  EXPECT_EQ(route->GetTeamID(), 3);
  EXPECT_EQ(route->GetRouteStrategy(), 2);
  EXPECT_EQ(route->DecreaseRefNum(), 0);
}

TEST(Route, SegmentArrayGrowsPastItsFirstCapacity) {
  raz::CRoute route;
  std::vector<raz::CRouteSegment*> made;
  for (unsigned i = 0; i < 40; ++i) {
    unsigned idx = 99;
    made.push_back(route.CreateSegment(idx));
    EXPECT_EQ(idx, i);
  }
  EXPECT_EQ(route.GetSegmentNum(), 40u);
  for (unsigned i = 0; i < 40; ++i) EXPECT_EQ(route.GetSegment(i), made[i]);
  EXPECT_EQ(route.GetSegment(40), nullptr);
}

TEST(Route, RemainLengthMeasuresTheCarsLinkAndTakesTheRestFromRecords) {
  // Segment 0: link 0 of 300 m in three 100 m pieces, link 1 of 200 m.
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100).east(100).east(100)).link(LinkDecl{}.east(200)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.north(400)));
  auto route = build_route(decl);
  const tag_GeoPoint* pts = route->GetSegment(0)->shapePoints;
  struct Row {
    unsigned point;
    double car_east_of_point;
    unsigned want_segment;
  } rows[] = {
      {1, 30, 370},  // first half of link 0: link length minus the shape behind, then to the car
      {2, 50, 250},  // second half of link 0: the shape ahead of the car
      {0, 0, 500},   // at the start
      {3, 120, 80},  // inside link 1
  };
  for (const Row& r : rows) {
    unsigned total = 0, seg = 0;
    tag_GeoPoint car = offset_point(pts[r.point], r.car_east_of_point, 0);
    ASSERT_EQ(route->GetRemainLength(0, r.point, car, total, seg), 1) << r.point;
    EXPECT_NEAR(seg, r.want_segment, 1) << r.point;
    EXPECT_EQ(total, seg + 400) << r.point;
  }
}

TEST(Route, RemainLengthRefusesBadPositions) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  auto route = build_route(decl, {.finish = false});
  unsigned total = 7, seg = 7;
  tag_GeoPoint car = route->GetSegment(0)->shapePoints[0];
  EXPECT_EQ(route->GetRemainLength(0, 0, car, total, seg), 0);  // route not OK
  route->SetIsRouteOK(1);
  EXPECT_EQ(route->GetRemainLength(1, 0, car, total, seg), 0);  // no segment 1
  EXPECT_EQ(route->GetRemainLength(0, 2, car, total, seg), 0);  // point index past the shape
  EXPECT_EQ(total, 7u);
  EXPECT_EQ(route->GetRemainLength(0, 1, car, total, seg), 1);  // on the last point
  EXPECT_EQ(seg, 0u);
  // A segment with a single shape point cannot be measured.
  auto single = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{})));
  EXPECT_EQ(single->GetRemainLength(0, 0, car, total, seg), 0);
}

TEST(Route, RemainTimeAtTheVeryStartIsTheInitialTime) {
  auto route = build_route(ThreeLongSegments());
  unsigned total = 0, seg = 0;
  ASSERT_EQ(route->GetRemainTime(0, 5000, total, seg), 1);
  EXPECT_EQ(total, 1500u);
  route->SetInitRouteTime(1400);
  ASSERT_EQ(route->GetRemainTime(0, 5000, total, seg), 1);
  EXPECT_EQ(total, 1400u);
  EXPECT_EQ(seg, 500u);
}

TEST(Route, RemainTimeProratesTheCarsLink) {
  auto route = build_route(ThreeLongSegments());
  unsigned total = 0, seg = 0;
  // 1000 m into segment 1: 1500 m of link 0 ahead (150 s) and link 1 (250 s).
  ASSERT_EQ(route->GetRemainTime(2, 4000, total, seg), 1);
  EXPECT_EQ(seg, 150u + 250u);
  EXPECT_EQ(total, seg);  // last segment, ETA record behind but within 10 km
}

TEST(Route, RemainTimeFollowsANewerEtaFarFromTheDestination) {
  auto route = build_route(ThreeLongSegments());
  unsigned total = 0, seg = 0;
  // ETA at the middle of segment 0 (2500 m left in it, 250 s): 2000 s to go.
  route->UpdataETAInfo(2000, 0, 2500, 0);
  // Car 1000 m into segment 1: 4000 m + 5000 m = 9000 m left: within 10 km,
  // so link times only.
  ASSERT_EQ(route->GetRemainTime(1, 4000, total, seg), 1);
  EXPECT_EQ(total, 400u + 500u);
  // Car at the start of segment 1 (5000 + 5000 m left): ETA minus the time
  // driven since (250 s left of segment 0 at the record, then all of segment 1
  // minus what is left of it).
  ASSERT_EQ(route->GetRemainTime(1, 5000, total, seg), 1);
  EXPECT_EQ(seg, 500u);
  EXPECT_EQ(total, 500u + 2000u - (250u + 500u));
  // Same segment as the record, car further on: ETA time minus the time driven.
  ASSERT_EQ(route->GetRemainTime(0, 2000, total, seg), 1);
  EXPECT_EQ(seg, 200u);
  EXPECT_EQ(total, 200u + 2000u - 250u);
}

TEST(Route, RemainTimeNeverDropsBelowTheSegmentsOwnTime) {
  auto route = build_route(ThreeLongSegments());
  route->UpdataETAInfo(10, 0, 2500, 0);  // an ETA far too small for the route
  unsigned total = 0, seg = 0;
  ASSERT_EQ(route->GetRemainTime(1, 5000, total, seg), 1);
  EXPECT_EQ(total, seg);  // not a negative number wrapped to four billion
}

TEST(Route, RemainTimeUsesSixtyFourBitProration) {
  // 100 km in one link of 90,000 s: 50 km ahead is 45,000 s, whose product
  // 90,000 x 50,000 does not fit 32 bits.
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(1000)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100000).time(90000)));
  auto route = build_route(decl);
  unsigned total = 0, seg = 0;
  ASSERT_EQ(route->GetRemainTime(1, 50000, total, seg), 1);
  EXPECT_NEAR(seg, 45000u, 1);
}

TEST(Route, RemainTimeFollowsTrafficUpdatesOfLaterSegments) {
  // Five 5 km segments; the ETA record at the middle of segment 0.
  RouteDecl decl;
  for (int s = 0; s < 5; ++s) {
    decl.segment(SegmentDecl{}.link(LinkDecl{}.east(2500).time(250)).link(LinkDecl{}.east(2500).time(250)));
  }
  auto route = build_route(decl.init_time(2500));
  route->UpdataETAInfo(3000, 0, 2500, 0);
  const uint32_t times[] = {400, 100, 700};
  const uint8_t statuses[] = {2, 0, 3};
  // Links 1 of segment 2 to 1 of segment 3.
  ASSERT_EQ(route->SetLinkStatus(2, 1, times, statuses, 3), 1);
  unsigned total = 0, seg = 0;
  // 9 km from the end: the link times ahead (1500 m of link 0 is 60 s), then
  // segment 4 as it was.
  ASSERT_EQ(route->GetRemainTime(3, 4000, total, seg), 1);
  EXPECT_EQ(seg, 60u + 700u);
  EXPECT_EQ(total, 760u + 500u);
  // 15 km from the end, past the record's segment: what is left of segment
  // 2 plus the record's time less the time from the record to the end of
  // segment 2 (250 s of segment 0, segments 1 and 2 as they are now).
  ASSERT_EQ(route->GetRemainTime(2, 5000, total, seg), 1);
  EXPECT_EQ(seg, 250u + 400u);
  EXPECT_EQ(total, 650u + 3000u - (250u + 500u + 650u));
  // A second update on segment 1 moves both answers.
  const uint32_t slower[] = {1250};
  ASSERT_EQ(route->SetLinkStatus(1, 0, slower, statuses, 1), 1);
  ASSERT_EQ(route->GetRemainTime(2, 5000, total, seg), 1);
  EXPECT_EQ(total, 650u + 3000u - (250u + 1500u + 650u));
  // With the record ahead of the car, the times of all later segments.
  route->UpdataETAInfo(0, 4, 5000, 0);
  ASSERT_EQ(route->GetRemainTime(0, 5000, total, seg), 1);
  EXPECT_EQ(total, 2500u);  // the very start answers the initial time
  ASSERT_EQ(route->GetRemainTime(0, 2500, total, seg), 1);
  EXPECT_EQ(total, 250u + 1500u + 650u + 800u + 500u);
}

TEST(Route, EtaStatusFourOrFiveOnlyChangesTheStatus) {
  auto route = build_route(ThreeLongSegments());
  unsigned before = 0, after = 0, seg = 0;
  route->GetRemainTime(1, 5000, before, seg);
  for (uint8_t status : {4, 5}) {
    route->UpdataETAInfo(1, 0, 2500, status);
    EXPECT_EQ(route->GetETAStatus(), status);
    route->GetRemainTime(1, 5000, after, seg);
    EXPECT_EQ(after, before);
  }
  for (uint8_t status : {0, 1, 2, 3, 6}) {
    route->UpdataETAInfo(1500, 0, 5000, status);
    EXPECT_EQ(route->IsAdviceCheck(), status >= 1 && status <= 3 ? 1 : 0) << int(status);
  }
  route->UpdataETAInfo(1, 3, 0, 2);  // bad segment: nothing at all
  EXPECT_EQ(route->GetETAStatus(), 6);
}

TEST(Route, SetLinkStatusAppliesTimesAndRefusesImplausibleOnes) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100).time(10)).link(LinkDecl{}.east(1000).time(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100).time(10)).link(LinkDecl{}.east(100).time(10)));
  auto route = build_route(decl);
  const uint32_t times[] = {2500, 2500, 0, 36};
  const uint8_t statuses[] = {3, 2, 1, 0};
  ASSERT_EQ(route->SetLinkStatus(0, 0, times, statuses, 4), 1);
  unsigned speed, status, time, length;
  struct Want {
    int seg, link;
    unsigned time, speed, status;
  } wants[] = {
      {0, 0, 10, 36, 3},     // 2500 s on 100 m means under 1 km/h: old time kept
      {0, 1, 2500, 1, 2},    // 2500 s on 1000 m is 1.44 km/h: taken
      {1, 0, 1, 255, 1},     // 0 becomes 1; 360 km/h is kept within the byte
      {1, 1, 36, 10, 0},
  };
  for (const Want& w : wants) {
    ASSERT_EQ(route->GetLinkStatus(w.seg, w.link, speed, status, time, length), 1);
    EXPECT_EQ(time, w.time) << w.seg << "/" << w.link;
    EXPECT_EQ(speed, w.speed) << w.seg << "/" << w.link;
    EXPECT_EQ(status, w.status) << w.seg << "/" << w.link;
  }
  EXPECT_EQ(route->GetSegTime(0), 2510u);
  EXPECT_EQ(route->GetSegTime(1), 37u);
  EXPECT_EQ(route->GetSegment(0)->initialTime, 110u);  // initial times stay
}

TEST(Route, SetLinkStatusSharesASplitMapLinksTimeByLength) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}
                                           .link(LinkDecl{}.east(300).topology(42).time(30))
                                           .link(LinkDecl{}.east(100).topology(42).time(1)));
  auto route = build_route(decl);
  const uint32_t times[] = {80, 999};
  const uint8_t statuses[] = {2, 3};
  ASSERT_EQ(route->SetLinkStatus(0, 0, times, statuses, 2), 1);
  raz::CRouteSegment* seg = route->GetSegment(0);
  EXPECT_EQ(seg->links[0].time.load(), 60u);  // 80 x 300 / 400
  EXPECT_EQ(seg->links[1].time.load(), 20u);
  EXPECT_EQ(seg->links[0].speed.load(), 18);
  EXPECT_EQ(seg->links[1].speed.load(), 18);
  EXPECT_EQ(seg->links[1].trafficStatus.load(), 3);
  EXPECT_EQ(seg->time.load(), 80u);
}

TEST(Route, SetLinkStatusRefusesWalksPastTheRoute) {
  auto route = build_route(ThreeLongSegments());
  const uint32_t times[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const uint8_t statuses[8] = {};
  EXPECT_EQ(route->SetLinkStatus(2, 1, times, statuses, 2), 0);   // one link left
  EXPECT_EQ(route->SetLinkStatus(0, 2, times, statuses, 1), 0);   // no link 2 in segment 0
  EXPECT_EQ(route->SetLinkStatus(-1, 0, times, statuses, 1), 0);
  EXPECT_EQ(route->SetLinkStatus(0, -1, times, statuses, 1), 0);
  EXPECT_EQ(route->SetLinkStatus(0, 0, times, statuses, 0), 0);
  EXPECT_EQ(route->SetLinkStatus(1, 1, times, statuses, 3), 1);   // exactly to the end
  EXPECT_EQ(route->GetSegTime(0), 500u);                           // untouched
}

TEST(Route, TopologyIdsCoverTheMetresAhead) {
  RouteDecl decl;
  uint32_t id = 100;
  for (int s = 0; s < 2; ++s) {
    SegmentDecl seg;
    for (int l = 0; l < 3; ++l) seg.link(LinkDecl{}.east(100).topology(id++));
    decl.segment(seg);
  }
  auto route = build_route(decl);
  int count = 0;
  // Car 50 m into link 1 of segment 0 (150 m left in the segment): 50 m of
  // link 1, then 100 m per link; 220 m ahead need links 1, 2, 3.
  const uint32_t* ids = route->GetTopoIDList(0, 1, 220, 150, count);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(ids[0], 101u);
  EXPECT_EQ(ids[2], 103u);
  // Far more metres than the route has: every link from there on.
  ids = route->GetTopoIDList(0, 0, 100000, 300, count);
  EXPECT_EQ(count, 6);
  // A position that is not inside the link given fails.
  EXPECT_EQ(route->GetTopoIDList(0, 0, 100, 50, count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(route->GetTopoIDList(0, 3, 100, 50, count), nullptr);
}

TEST(Route, NearRoadBlockedWeighsTheJamsAhead) {
  // Four 100 m links ahead: two in status 2, two in status 1.
  auto make = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return build_route(RouteDecl{}.segment(SegmentDecl{}
                                               .link(LinkDecl{}.east(100).status(a))
                                               .link(LinkDecl{}.east(100).status(b))
                                               .link(LinkDecl{}.east(100).status(c))
                                               .link(LinkDecl{}.east(100).status(d))));
  };
  auto half = make(2, 2, 1, 1);  // N2/N = 0.5 and L2/L = 0.5
  EXPECT_EQ(half->IsNearRoadBlocked(0, 400, 0), 0);  // mode 0: never
  EXPECT_EQ(half->IsNearRoadBlocked(0, 400, 1), 0);  // threshold 0.6
  EXPECT_EQ(half->IsNearRoadBlocked(0, 400, 2), 1);  // 0.4
  EXPECT_EQ(half->IsNearRoadBlocked(0, 400, 3), 1);  // 0.2
  EXPECT_EQ(half->IsNearRoadBlocked(0, 401, 1), 0);  // beyond the segment's length
  auto heavy = make(1, 3, 0, 0);  // (L2 + 2 L3) / L = 200 / 200
  EXPECT_EQ(heavy->IsNearRoadBlocked(0, 400, 1), 1);
  // Past the jams, inside link 2: only status-0 links ahead.
  EXPECT_EQ(heavy->IsNearRoadBlocked(0, 150, 3), 0);
}

TEST(Route, NearRoadBlockedStopsScanningAfterFourKilometres) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}
                                           .link(LinkDecl{}.east(4100).time(100).status(1))
                                           .link(LinkDecl{}.east(500).status(3))
                                           .link(LinkDecl{}.east(500).status(3)));
  auto route = build_route(decl);
  EXPECT_EQ(route->IsNearRoadBlocked(0, 5100, 3), 0);  // the jams lie beyond 4000 m
}

TEST(Route, PassCoordinatesAreCachedEvenWhenThereAreNone) {
  auto none = build_route(ThreeLongSegments());
  int count = -1;
  EXPECT_EQ(none->GetPassCoor(count), nullptr);
  EXPECT_EQ(count, 0);
  none->GetSegment(1)->assistantAction = raz::AssistantAction_ArriveWay;  // not rescanned
  EXPECT_EQ(none->GetPassCoor(count), nullptr);
  EXPECT_EQ(count, 0);

  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.via().link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.via().link(LinkDecl{}.north(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  auto route = build_route(decl);
  const double* via = route->GetPassCoor(count);
  ASSERT_EQ(count, 2);
  std::vector<tag_GeoPoint> s1 = segment_shape(decl, 1);
  EXPECT_DOUBLE_EQ(via[2], raz::ToDegrees(s1.back().x));
  EXPECT_DOUBLE_EQ(via[3], raz::ToDegrees(s1.back().y));
}

TEST(Route, PassCoordinatesSkipAViaSegmentWithoutShapePoints) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.via().link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.via().link(LinkDecl{}.east(100)));
  auto route = build_route(decl, {.finish = false});
  raz::CRouteSegment* seg = route->GetSegment(0);
  seg->Clear();  // a segment whose detail block failed
  seg->assistantAction = raz::AssistantAction_ArriveWay;
  int count = 0;
  const double* via = route->GetPassCoor(count);
  ASSERT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(via[0], raz::ToDegrees(segment_shape(decl, 1).back().x));
}

TEST(Route, NaviIdTakesAtMost35Characters) {
  raz::CRoute route;
  std::string ok(35, 'a'), too_long(36, 'b');
  route.SetNaviID(ok.c_str());
  route.SetNaviID(too_long.c_str());
  route.SetNaviID(nullptr);
  EXPECT_EQ(std::string(route.GetNaviID()), ok);
}

TEST(Route, TimeFromAToBInOneSegmentAndAcrossSegments) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(500).time(50)).link(LinkDecl{}.east(500).time(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(1000).time(70)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(400).time(40)).link(LinkDecl{}.east(400).time(80)));
  auto route = build_route(decl);
  // 250 m into link 0 to 250 m into link 1: 25 s + 50 s.
  EXPECT_EQ(route->GetTimeFromAToB(0, 750, 0, 250), 75);
  // 250 m into link 0 of segment 0 to 200 m into segment 2: 25 + 100 + 70 + 20.
  EXPECT_EQ(route->GetTimeFromAToB(0, 750, 2, 600), 215);
  const uint32_t slow[] = {500};
  const uint8_t st[] = {3};
  route->SetLinkStatus(1, 0, slow, st, 1);
  EXPECT_EQ(route->GetTimeFromAToB(0, 750, 2, 600), 645);
  EXPECT_EQ(route->GetInitTimeFromAToB(0, 750, 2, 600), 215);  // reply times
  // Failures: -1.
  EXPECT_EQ(route->GetTimeFromAToB(0, 1001, 0, 0), -1);
  EXPECT_EQ(route->GetTimeFromAToB(0, 0, 3, 0), -1);
  EXPECT_EQ(route->GetTimeFromAToB(0, 0, 2, 801), -1);
}

TEST(Route, OwnershipSettersReplaceAndRelease) {
  raz::CRoute route;
  // Run under the address sanitizer, a leak of the replaced value fails here.
  route.SetJamInfo(new tag_JamInfo[2], 2);
  auto* jams = new tag_JamInfo[3]{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  route.SetJamInfo(jams, 3);
  route.SetJamInfo(jams, 3);  // the same array again: kept, not freed
  int n = 0;
  EXPECT_EQ(route.GetJamInfo(n)[2].value, 9);
  EXPECT_EQ(n, 3);
  route.SetPolySegments(new raz::PolymerizationSegment[1], 1);
  route.SetPolySegments(new raz::PolymerizationSegment[2], 2);
  route.SetRouteIncidents(new raz::RouteIncident_t[1], 1);
  route.SetRouteIncidents(nullptr, 4);
  uint8_t incidents = 9;
  EXPECT_EQ(route.GetRouteIncident(incidents), nullptr);
  EXPECT_EQ(incidents, 0);
  route.SetAvoidJamArea(new raz::AvoidJamArea_t);
  route.SetAvoidJamArea(new raz::AvoidJamArea_t);
  route.SetRestrictionInfo(new raz::RouteRestrictionInfo_t);
  auto* notice = new raz::RouteRestrictionInfo_t;
  route.SetRestrictionInfo(notice);
  EXPECT_EQ(route.GetRestrictionInfo(), notice);
}

TEST(Route, TimesFallBackToFreeFlowAndInitialTimes) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.free_flow(30).link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.free_flow(45).link(LinkDecl{}.east(100)));
  auto route = build_route(decl, {.run_init = false});
  route->SetInitRouteTime(0);
  EXPECT_EQ(route->GetInitRouteTime(), 75);
  EXPECT_EQ(route->GetNormalRouteTime(), 75);
  route->SetNormalRouteTime(90);
  EXPECT_EQ(route->GetNormalRouteTime(), 90);
}

TEST(Route, BadIndexesGiveZeroes) {
  auto route = build_route(ThreeLongSegments());
  unsigned speed = 9, status = 9, time = 9, length = 9;
  EXPECT_EQ(route->GetLinkStatus(0, 2, speed, status, time, length), 0);
  EXPECT_EQ(speed + status + time + length, 0u);
  EXPECT_EQ(route->GetLinkStatus(3, 0, speed, status, time, length), 0);
  EXPECT_EQ(route->GetSegTime(3), 0u);
  EXPECT_EQ(route->GetLinkLength(0, 2), 0u);
  EXPECT_EQ(route->GetLinkLength(0, 1), 2500u);
  raz::MainAction main;
  raz::AssistantAction assistant;
  EXPECT_EQ(route->GetSegAction(3, main, assistant), 0);
  EXPECT_EQ(route->GetSegment(3), nullptr);
  EXPECT_EQ(route->GetSegCoor(3), nullptr);
  route->SetDestDirection(7);
  EXPECT_EQ(route->GetDestDirection(), 3);
}

}  // namespace
