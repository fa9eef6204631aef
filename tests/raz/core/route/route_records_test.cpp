/*
 * Checks the records a route is built from: the packed attribute word of a link, the links, the
 * segments and the smaller records that own text. Most cases are about ownership: buffers made
 * with new[] are attached to a record by raw pointer, and from then on the record owns them. A
 * pointer and its count belong together, and a copy takes a buffer only when both are set. The
 * tests therefore fill a record, copy, assign, move or clear it, and then look at both pointers
 * and counts, often after the source is gone.
 */
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/core/route/route_side_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using raz::link_attr::Fields;

// Returns a zero-terminated buffer made with new[], because the record it is attached to takes it
// over; a string literal must not be attached instead. The terminator is not part of the length
// fields, so a three-character name has length 3.
char16_t* Text(const std::u16string& s) {
  auto* out = new char16_t[s.size() + 1];
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
  return out;
}

// The last row shows the low part of the layout: type in bits 0-1, form of way from bit 2, road
// class from bit 6, name length from bit 14 and name offset from bit 20. Its first three fields
// add up to 2 + 20 + 384 = 406.
TEST(LinkAttribute, FieldsReadBackFromTheirBits) {
  struct Row {
    uint64_t word;
    Fields want;
  } rows[] = {
      // every field at its maximum: catches a shift or mask that bleeds into a neighbour
      {~0ull, {3, 15, 15, 15, 63, 4095, 0xFFFFF, 7}},
      // city code split across bits 32-47 and 52-55; bit 51 unused
      {(0xFull << 52) | (0xFFFFull << 32) | (1ull << 51), {0, 0, 0, 0, 0, 0, 1048575, 0}},
      // a tunnel (type 2) of form of way 5 and road class 6, name 12 units at 100
      {2 | (5 << 2) | (6 << 6) | (12ull << 14) | (100ull << 20), {2, 5, 6, 0, 12, 100, 0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(raz::link_attr::Type(r.word), r.want.type);
    EXPECT_EQ(raz::link_attr::FormWay(r.word), r.want.formWay);
    EXPECT_EQ(raz::link_attr::RoadClassOf(r.word), r.want.roadClass);
    EXPECT_EQ(raz::link_attr::NameLength(r.word), r.want.nameLength);
    EXPECT_EQ(raz::link_attr::NameOffset(r.word), r.want.nameOffset);
    EXPECT_EQ(raz::link_attr::CityCode(r.word), r.want.cityCode);
    EXPECT_EQ(raz::link_attr::Ownership(r.word), r.want.ownership);
    // Only the last row is rebuilt with Make. The first two have the unused bit 51 set, which no
    // field carries, so they cannot come back unchanged.
    if (r.word != ~0ull && !(r.word & (1ull << 51))) {
      EXPECT_EQ(raz::link_attr::Make(r.want), r.word);
    }
  }
}

TEST(LinkSeg, DefaultsAndZeroState) {
  raz::CLinkSeg link;
  // A new link does not start at zero: these four fields begin at 1 and both lane words with all
  // bits set.
  EXPECT_EQ(link.speed.load(), 1);
  EXPECT_EQ(link.time.load(), 1u);
  EXPECT_EQ(link.length, 1u);
  EXPECT_EQ(link.topologyId, 1u);
  EXPECT_EQ(link.laneInfo, 0xFFFFFFFFu);
  EXPECT_EQ(link.laneSelect, 0xFFFFFFFFu);
  link.cameras = new raz::LinkCamera_t[1];
  link.cameraCount = 1;
  // This is a different state from a new link: the fields go to 0 instead of back to 1 or all bits
  // set, and the camera pointer and its count are dropped together.
  link.ResetToZero();
  EXPECT_EQ(link.cameras, nullptr);
  EXPECT_EQ(link.cameraCount, 0);
  EXPECT_EQ(link.speed.load(), 0);
  EXPECT_EQ(link.laneInfo, 0u);
  EXPECT_EQ(link.topologyId, 0u);
}

TEST(LinkSeg, CopyDuplicatesOwnedBuffers) {
  // The source lives on the heap so that it can be destroyed before the copy is read.
  auto* src = new raz::CLinkSeg;
  src->cameras = new raz::LinkCamera_t[2]{{1, 60, 0, 10, 20}, {2, 80, 1, 30, 40}};
  src->cameraCount = 2;
  src->serviceAreaName = Text(u"服务区");
  src->serviceAreaNameLength = 3;
  src->extraItems = new raz::LinkExtraItem_t[1]{{116.f, 39.f, 4}};
  src->extraItemCount = 1;
  src->time = 42;
  src->topologyId = 777;
  raz::CLinkSeg copy(*src);
  delete src;  // the copy must not share a buffer with its source
  ASSERT_NE(copy.cameras, nullptr);
  // Reading the second camera shows that the whole array was copied, not just its first element.
  EXPECT_EQ(copy.cameras[1].speedLimit, 80);
  // Building the string reads up to the terminator, so the copy needs one of its own after the
  // three characters.
  EXPECT_EQ(std::u16string(copy.serviceAreaName), u"服务区");
  EXPECT_EQ(copy.extraItems[0].kind, 4);
  EXPECT_EQ(copy.time.load(), 42u);
  EXPECT_EQ(copy.topologyId, 777u);
}

TEST(LinkSeg, ServiceAreaNameOfLengthZeroIsNotCopied) {
  raz::CLinkSeg src;
  src.serviceAreaName = Text(u"x");
  // The length decides, not the pointer: a buffer is attached, but with length 0 the target gets
  // neither text nor count.
  src.serviceAreaNameLength = 0;
  raz::CLinkSeg copy;
  copy = src;
  EXPECT_EQ(copy.serviceAreaName, nullptr);
  EXPECT_EQ(copy.serviceAreaNameLength, 0);
}

// Array copies and hand-overs move the plain fields as blocks and duplicate
// buffers only for links that own some: every field arrives, links owning
// nothing get no counts, and owners keep buffers of their own.
TEST(LinkSeg, ArrayCopyAndMoveKeepEveryFieldAndBuffer) {
  // The three links differ on purpose: the first owns nothing but has stray counts, the second
  // owns cameras and a name, the third owns extra items.
  raz::CLinkSeg src[3];
  src[0].cameraCount = 5;  // a count without its buffer is not copied
  src[0].extraItemCount = 2;
  src[0].serviceAreaNameLength = 4;
  src[1].cameras = new raz::LinkCamera_t[1]{{3, 50, 1, 7, 8}};
  src[1].cameraCount = 1;
  src[1].serviceAreaName = Text(u"区");
  src[1].serviceAreaNameLength = 1;
  src[2].extraItems = new raz::LinkExtraItem_t[2]{{1.f, 2.f, 3}, {4.f, 5.f, 6}};
  src[2].extraItemCount = 2;
  // The values depend on the index, so an element copied to the wrong place is noticed: link 2 has
  // time 102, speed 12 and replyTime 502.
  for (int i = 0; i < 3; ++i) {
    src[i].time = 100u + i;
    src[i].speed = uint8_t(10 + i);
    src[i].trafficStatus = uint8_t(i);
    src[i].attributeIndex = uint16_t(20 + i);
    src[i].flag0 = uint8_t(30 + i);
    src[i].hasExtraPoint = 1;
    src[i].tailAssistantAction = uint8_t(40 + i);
    src[i].extraPointLat = 39.5f + float(i);
    src[i].replyTime = 500u + i;
  }
  raz::CLinkSeg* copy = raz::CLinkSeg::CopyArray(src, 3);
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copy[i].time.load(), 100u + i);
    EXPECT_EQ(copy[i].speed.load(), 10 + i);
    EXPECT_EQ(copy[i].trafficStatus.load(), i);
    EXPECT_EQ(copy[i].attributeIndex, 20 + i);
    EXPECT_EQ(copy[i].flag0, 30 + i);
    EXPECT_EQ(copy[i].hasExtraPoint, 1);
    EXPECT_EQ(copy[i].tailAssistantAction, 40 + i);
    EXPECT_EQ(copy[i].extraPointLat, 39.5f + float(i));
    EXPECT_EQ(copy[i].replyTime, 500u + i);
  }
  EXPECT_EQ(copy[0].cameraCount, 0);
  EXPECT_EQ(copy[0].extraItemCount, 0);
  EXPECT_EQ(copy[0].serviceAreaNameLength, 0);
  ASSERT_NE(copy[1].cameras, nullptr);
  // Equal contents would not reveal a shared buffer, so the addresses are compared as well.
  EXPECT_NE(copy[1].cameras, src[1].cameras);
  EXPECT_EQ(copy[1].cameras[0].x, 7);
  EXPECT_EQ(std::u16string(copy[1].serviceAreaName), u"区");
  ASSERT_NE(copy[2].extraItems, nullptr);
  EXPECT_NE(copy[2].extraItems, src[2].extraItems);
  EXPECT_EQ(copy[2].extraItems[1].kind, 6);
  EXPECT_EQ(copy[2].extraItemCount, 2);

  // The hand-over gives the buffers away and leaves the plain fields.
  auto* moved = new raz::CLinkSeg[3];
  // The address is saved first because the hand-over sets the pointer in the source to null. The
  // target must then hold this very buffer, not a duplicate.
  raz::LinkCamera_t* cameras = copy[1].cameras;
  // The target comes first and the source second.
  raz::CLinkSeg::MoveValues(moved, copy, 3);
  EXPECT_EQ(moved[1].cameras, cameras);
  EXPECT_EQ(copy[1].cameras, nullptr);
  EXPECT_EQ(copy[1].serviceAreaName, nullptr);
  EXPECT_EQ(copy[2].extraItems, nullptr);
  EXPECT_EQ(copy[2].replyTime, 502u);
  EXPECT_EQ(moved[2].extraItems[0].lat, 2.f);
  EXPECT_EQ(moved[0].time.load(), 100u);
  EXPECT_EQ(moved[1].serviceAreaNameLength, 1);
  delete[] copy;
  delete[] moved;  // each buffer is released once, by its new owner
}

// A segment with one of everything it owns.
void FillFull(raz::CRouteSegment& seg) {
  // Each count must match the buffer beside it, since copying relies on the pair. The text lengths
  // leave out the terminator: the signpost text has 7 characters.
  seg.pointCount = 3;
  seg.shapePoints = new tag_GeoPoint[3]{{1, 1}, {2, 2}, {3, 3}};
  seg.previewPointCount = 2;
  seg.previewPoints = new tag_GeoPoint[2]{{1, 1}, {3, 3}};
  seg.linkCount = 2;
  seg.links = new raz::CLinkSeg[2];
  seg.links[1].cameras = new raz::LinkCamera_t[1]{{3, 50, 0, 2, 2}};
  seg.links[1].cameraCount = 1;
  seg.linkFirstPoints = new uint16_t[2]{0, 1};
  seg.attributeWordCount = 1;
  seg.attributeWords = new uint64_t[1]{0x1234};
  seg.roadNamePool = Text(u"路名");
  seg.roadNamePoolLength = 2;
  seg.tollPathName = Text(u"高速");
  seg.tollPathNameLength = 2;
  seg.signpostText = Text(u"1北京:2上海");
  seg.signpostTextLength = 7;
  seg.incidentCount = 1;
  seg.incidents = new raz::RouteIncident_t[1];
  seg.incidents[0].title = Text(u"事故");
  seg.incidents[0].titleLength = 2;
  seg.incidents[0].text = Text(u"前方事故");
  seg.incidents[0].textLength = 4;
  seg.maneuverIcon = new raz::ManeuverIcon;
  seg.maneuverIcon->roadCount = 1;
  // The icon owns an array of pointers, each road is its own object, and each road owns its
  // points, so a deep copy has to allocate on three levels.
  seg.maneuverIcon->roads = new raz::ManeuverIconRoad*[1]{new raz::ManeuverIconRoad};
  seg.maneuverIcon->roads[0]->pointCount = 2;
  // A point takes two bytes, so 2 points need 4 bytes.
  seg.maneuverIcon->roads[0]->points = new uint8_t[4]{1, 2, 3, 4};
  seg.length = 900;
  seg.time = 77;
  seg.initialTime = 77;
  seg.mainAction = 2;
  // The default is 1, so 0 shows whether a copy carried the value over and whether Clear restored
  // it.
  seg.accessType = 0;
}

TEST(RouteSegment, CopySurvivesTheSourceAndSkipsTimes) {
  auto* src = new raz::CRouteSegment;
  FillFull(*src);
  raz::CRouteSegment copy(*src);
  delete src;
  EXPECT_EQ(copy.pointCount, 3);
  EXPECT_EQ(copy.shapePoints[2].x, 3u);
  EXPECT_EQ(copy.linkCount, 2);
  EXPECT_EQ(copy.links[1].cameras[0].speedLimit, 50);
  EXPECT_EQ(copy.linkFirstPoints[1], 1);
  EXPECT_EQ(copy.attributeWords[0], 0x1234u);
  EXPECT_EQ(std::u16string(copy.roadNamePool), u"路名");
  EXPECT_EQ(std::u16string(copy.incidents[0].title), u"事故");
  EXPECT_EQ(std::u16string(copy.incidents[0].text), u"前方事故");
  // This is the last of the four bytes; a clone that took pointCount for a byte count would copy
  // only the first two.
  EXPECT_EQ(copy.maneuverIcon->roads[0]->points[3], 4);
  EXPECT_EQ(copy.length, 900u);
  EXPECT_EQ(copy.accessType, 0);
  EXPECT_EQ(copy.mainAction, 2);
  // The route's Init recomputes the times of copied segments.
  EXPECT_EQ(copy.time.load(), 0u);
  EXPECT_EQ(copy.initialTime, 0u);
}

TEST(RouteSegment, SelfAssignmentKeepsEverything) {
  raz::CRouteSegment seg;
  FillFull(seg);
  raz::CRouteSegment& alias = seg;
  // Both sides are the same object, so an assignment that released the old buffers before copying
  // would destroy its own source.
  seg = alias;
  EXPECT_EQ(seg.pointCount, 3);
  EXPECT_EQ(std::u16string(seg.incidents[0].title), u"事故");
  EXPECT_EQ(seg.maneuverIcon->roadCount, 1);
}

TEST(RouteSegment, AssigningASegmentWithoutIncidentsDropsTheOldOnes) {
  raz::CRouteSegment target;
  FillFull(target);
  raz::CRouteSegment plain;
  plain.length = 5;
  // The target must drop what it owned even where the source has nothing to copy; otherwise old
  // incidents, links and icon would stay beside the new length of 5.
  target = plain;
  EXPECT_EQ(target.incidents, nullptr);
  EXPECT_EQ(target.incidentCount, 0);
  EXPECT_EQ(target.maneuverIcon, nullptr);
  EXPECT_EQ(target.links, nullptr);
  EXPECT_EQ(target.length, 5u);
}

TEST(RouteSegment, CountWithoutBufferCopiesNothing) {
  raz::CRouteSegment src;
  src.pointCount = 4;  // count but no buffer: must not be read
  src.incidentCount = 2;
  raz::CRouteSegment copy(src);
  // The count is not carried over either, so count and pointer still agree in the copy.
  EXPECT_EQ(copy.pointCount, 0);
  EXPECT_EQ(copy.shapePoints, nullptr);
  EXPECT_EQ(copy.incidentCount, 0);
}

TEST(RouteSegment, ClearReturnsToDefaults) {
  raz::CRouteSegment seg;
  FillFull(seg);
  // Clear goes back to the constructor's values, not to all zeros: accessType changes from 0 to 1.
  seg.Clear();
  EXPECT_EQ(seg.links, nullptr);
  EXPECT_EQ(seg.linkCount, 0);
  EXPECT_EQ(seg.pointCount, 0);
  EXPECT_EQ(seg.maneuverIcon, nullptr);
  EXPECT_EQ(seg.accessType, 1);
}

TEST(ManeuverIcon, CloneIgnoresSelfAbsentAndEmptySources) {
  raz::ManeuverIcon icon;
  // Neither a null source nor one without roads changes the icon.
  icon.clone(nullptr);
  raz::ManeuverIcon empty;
  icon.clone(&empty);
  EXPECT_EQ(icon.roads, nullptr);
  EXPECT_EQ(icon.roadCount, 0);

  raz::ManeuverIcon src;
  src.roadCount = 2;
  // Only the first road gets points; the second stays empty to cover a road without a buffer.
  src.roads = new raz::ManeuverIconRoad*[2]{new raz::ManeuverIconRoad, new raz::ManeuverIconRoad};
  src.roads[0]->pointCount = 1;
  src.roads[0]->points = new uint8_t[2]{7, 8};
  src.roads[0]->attribute1 = 5;
  icon.clone(&src);
  // Cloning from itself must leave the icon alone. Releasing the old roads first would lose the
  // very data to be copied, which the checks below would show.
  icon.clone(&icon);
  ASSERT_EQ(icon.roadCount, 2);
  EXPECT_EQ(icon.roads[0]->points[1], 8);
  EXPECT_EQ(icon.roads[0]->attribute1, 5);
  EXPECT_EQ(icon.roads[1]->points, nullptr);  // an empty road clones to an empty road
}

TEST(RouteRestrictionInfo, SetDataRefusesALengthWithoutText) {
  raz::RouteRestrictionInfo_t notice;
  notice.SetData(u"限行", 2, u"尾号限行", 4);
  // One bad pair refuses the whole call: the title has length 3 but no characters, so the valid
  // text u"x" is not taken either.
  notice.SetData(nullptr, 3, u"x", 1);  // ignored: keeps what was there
  EXPECT_EQ(std::u16string(notice.title), u"限行");
  EXPECT_EQ(notice.textLength, 4);
  // Null with length 0 is a valid way to say there is no title, so this call is carried out: it
  // clears the title and replaces the text.
  notice.SetData(nullptr, 0, u"新", 1);
  EXPECT_EQ(notice.title, nullptr);
  EXPECT_EQ(notice.titleLength, 0);
  EXPECT_EQ(std::u16string(notice.text), u"新");
  notice.Reset();
  EXPECT_EQ(notice.text, nullptr);
  EXPECT_EQ(notice.textLength, 0);
}

TEST(SideRecords, ConstructorsZeroAndGroupsCountHundred) {
  raz::PolymerizationSegment group;
  // The count starts at 100 on construction, even though the name is still null.
  EXPECT_EQ(group.segmentCount, 100);
  EXPECT_EQ(group.name, nullptr);
  raz::AvoidJamArea_t area;
  area.name = Text(u"拥堵");
  area.nameLength = 2;
  raz::AvoidJamArea_t copy = area;
  // Both records live until the end of the test, so a shared name would have two owners.
  EXPECT_NE(copy.name, area.name);
  EXPECT_EQ(std::u16string(copy.name), u"拥堵");
}

}  // namespace
