/*
 * Implements the deep copies and releases of the route's side records. In the copy constructors
 * and assignments a text length is kept only when the copied pointer is non-null. Assignments
 * duplicate the source before freeing the old texts, while the clone methods free first but leave
 * the target alone if the source is empty. An icon owns its roads through an array of pointers, so
 * copying and freeing go road by road.
 */
#include "raz/core/route/route_side_records.hpp"

#include "raz/core/route/owned_copy.hpp"

namespace raz {

// --- RouteIncident_t ---

RouteIncident_t::RouteIncident_t(const RouteIncident_t& o)
    : lon(o.lon), lat(o.lat), kind(o.kind), reserved(o.reserved) {
  title = owned::CopyText(o.title, o.titleLength);
  titleLength = title ? o.titleLength : 0;
  text = owned::CopyText(o.text, o.textLength);
  textLength = text ? o.textLength : 0;
}

RouteIncident_t& RouteIncident_t::operator=(const RouteIncident_t& o) {
  if (this != &o) {
    // Both copies are made before Reset, so if an allocation throws, the target still holds its
    // old texts.
    char16_t* newTitle = owned::CopyText(o.title, o.titleLength);
    char16_t* newText = owned::CopyText(o.text, o.textLength);
    Reset();
    lon = o.lon;
    lat = o.lat;
    kind = o.kind;
    reserved = o.reserved;
    title = newTitle;
    titleLength = title ? o.titleLength : 0;
    text = newText;
    textLength = text ? o.textLength : 0;
  }
  return *this;
}

RouteIncident_t::~RouteIncident_t() { Reset(); }

void RouteIncident_t::Reset() {
  owned::Release(title);
  owned::Release(text);
  titleLength = textLength = 0;
}

// --- ManeuverIconRoad / ManeuverIcon ---

ManeuverIconRoad::~ManeuverIconRoad() { Reset(); }

void ManeuverIconRoad::Reset() {
  owned::Release(points);
  pointCount = 0;
  attribute1 = attribute2 = 0;
}

void ManeuverIconRoad::clone(const ManeuverIconRoad* src) {
  // The test comes before Reset, so an empty source leaves the old points in place instead of
  // clearing them.
  if (src == this || src == nullptr || src->points == nullptr || src->pointCount == 0) return;
  Reset();
  attribute1 = src->attribute1;
  attribute2 = src->attribute2;
  // A point takes two bytes, x and y: a pointCount of 200 copies 400 bytes.
  points = owned::CopyArray(src->points, size_t(src->pointCount) * 2);
  pointCount = src->pointCount;
}

ManeuverIcon::~ManeuverIcon() { Reset(); }

void ManeuverIcon::Reset() {
  if (roads != nullptr) {
    // Roads go before the array that holds their addresses; releasing the array alone would leak
    // them.
    for (int i = 0; i < roadCount; ++i) delete roads[i];
  }
  owned::Release(roads);
  roadCount = 0;
}

void ManeuverIcon::clone(const ManeuverIcon* src) {
  if (src == this || src == nullptr || src->roads == nullptr || src->roadCount == 0) return;
  Reset();
  roads = new ManeuverIconRoad*[src->roadCount];
  for (int i = 0; i < src->roadCount; ++i) {
    // A road is made even when clone finds nothing to copy, so indices match the source and no
    // entry stays unset.
    roads[i] = new ManeuverIconRoad;
    roads[i]->clone(src->roads[i]);
  }
  roadCount = src->roadCount;
}

// --- PolymerizationSegment ---

PolymerizationSegment::PolymerizationSegment(const PolymerizationSegment& o)
    : distance(o.distance),
      toll(o.toll),
      firstSegment(o.firstSegment),
      segmentCount(o.segmentCount),
      arrivePass(o.arrivePass),
      crucial(o.crucial),
      status(o.status),
      speed(o.speed) {
  name = owned::CopyText(o.name, o.nameLength);
  nameLength = name ? o.nameLength : 0;
}

PolymerizationSegment& PolymerizationSegment::operator=(const PolymerizationSegment& o) {
  if (this != &o) {
    // The new name is copied before the old one is deleted, so an allocation that throws leaves
    // the record unchanged.
    char16_t* copied = owned::CopyText(o.name, o.nameLength);
    delete[] name;
    distance = o.distance;
    toll = o.toll;
    firstSegment = o.firstSegment;
    segmentCount = o.segmentCount;
    arrivePass = o.arrivePass;
    crucial = o.crucial;
    status = o.status;
    speed = o.speed;
    name = copied;
    nameLength = name ? o.nameLength : 0;
  }
  return *this;
}

PolymerizationSegment::~PolymerizationSegment() { owned::Release(name); }

// --- AvoidJamArea_t ---

AvoidJamArea_t::AvoidJamArea_t(const AvoidJamArea_t& o)
    : lon(o.lon), lat(o.lat), value(o.value), valueByte(o.valueByte), reserved(o.reserved) {
  name = owned::CopyText(o.name, o.nameLength);
  nameLength = name ? o.nameLength : 0;
}

AvoidJamArea_t& AvoidJamArea_t::operator=(const AvoidJamArea_t& o) {
  if (this != &o) {
    char16_t* copied = owned::CopyText(o.name, o.nameLength);
    delete[] name;
    lon = o.lon;
    lat = o.lat;
    value = o.value;
    valueByte = o.valueByte;
    reserved = o.reserved;
    name = copied;
    nameLength = name ? o.nameLength : 0;
  }
  return *this;
}

AvoidJamArea_t::~AvoidJamArea_t() { owned::Release(name); }

// --- RouteRestrictionInfo_t ---

RouteRestrictionInfo_t::~RouteRestrictionInfo_t() { Reset(); }

void RouteRestrictionInfo_t::SetData(const char16_t* newTitle, uint16_t titleLen, const char16_t* newText,
                                     uint16_t textLen) {
  // Checked before Reset, so a rejected call keeps the old texts. A null text with length 0
  // passes: SetData(nullptr, 0, text, 5) drops the title and sets five units of text.
  if ((titleLen != 0 && newTitle == nullptr) || (textLen != 0 && newText == nullptr)) return;
  Reset();
  title = owned::CopyText(newTitle, titleLen);
  titleLength = titleLen;
  text = owned::CopyText(newText, textLen);
  textLength = textLen;
}

void RouteRestrictionInfo_t::SetType(int newType) { type = newType; }

// type is left as it is, so it also survives SetData, which calls Reset.
void RouteRestrictionInfo_t::Reset() {
  owned::Release(title);
  owned::Release(text);
  titleLength = textLength = 0;
}

}  // namespace raz
