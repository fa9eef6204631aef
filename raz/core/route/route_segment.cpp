/*
 * Gives a route segment its deep-copy and release behaviour. Both copy operations go through
 * copyFrom, which overwrites pointers without freeing them and therefore needs a cleared target;
 * assignment and the destructor share Clear for that. After a copy, an array or text count is
 * taken over from the source only if the copied buffer exists.
 */
#include "raz/core/route/route_segment.hpp"

#include "raz/core/route/owned_copy.hpp"

namespace raz {

// The member initialisers already give the empty state copyFrom expects, so no Clear is needed
// here.
CRouteSegment::CRouteSegment(const CRouteSegment& other) { copyFrom(other); }

CRouteSegment& CRouteSegment::operator=(const CRouteSegment& other) {
  // Self-assignment must be skipped: Clear would free the very buffers copyFrom is about to read.
  if (this != &other) {
    Clear();
    copyFrom(other);
  }
  return *this;
}

CRouteSegment::~CRouteSegment() { Clear(); }

void CRouteSegment::Clear() {
  owned::Release(previewPoints);
  owned::Release(shapePoints);
  owned::Release(linkFirstPoints);
  owned::Release(links);
  owned::Release(attributeWords);
  owned::Release(roadNamePool);
  owned::Release(previewRoadName);
  owned::Release(tollPathName);
  owned::Release(incidents);
  owned::Release(signpostText);
  owned::Release(tollGateName);
  owned::Release(specialSectionName);
  // The icon is a single object, not an array, so it takes plain delete; its destructor frees the
  // roads.
  delete maneuverIcon;
  maneuverIcon = nullptr;
  previewPointCount = pointCount = linkCount = attributeWordCount = 0;
  length = tollLength = 0;
  tollCost = freeFlowTime = summaryIndex = roadNamePoolLength = 0;
  time = 0;
  initialTime = 0;
  tollGateNameLength = signpostTextLength = incidentCount = junctionFlags = 0;
  tollPathNameLength = previewRoadNameLength = 0;
  mainAction = assistantAction = 0;
  specialSectionNameLength = specialSectionKind = 0;
  // The default is 1, not 0, matching the member initialiser.
  accessType = 1;
  summaryByte = endOfRoadFlag = 0;
}

// Expects *this to be cleared.
void CRouteSegment::copyFrom(const CRouteSegment& o) {
  length = o.length;
  tollLength = o.tollLength;
  tollCost = o.tollCost;
  freeFlowTime = o.freeFlowTime;
  summaryIndex = o.summaryIndex;
  junctionFlags = o.junctionFlags;
  mainAction = o.mainAction;
  assistantAction = o.assistantAction;
  specialSectionKind = o.specialSectionKind;
  accessType = o.accessType;
  summaryByte = o.summaryByte;
  endOfRoadFlag = o.endOfRoadFlag;

  previewPoints = owned::CopyArray(o.previewPoints, o.previewPointCount);
  previewPointCount = previewPoints ? o.previewPointCount : 0;
  shapePoints = owned::CopyArray(o.shapePoints, o.pointCount);
  pointCount = shapePoints ? o.pointCount : 0;
  // Both arrays are indexed up to the same linkCount, so they are copied together or not at all;
  // with one missing, the count stays 0. With linkCount 3, LinkEndPoint(1) reads
  // linkFirstPoints[2].
  if (o.links != nullptr && o.linkFirstPoints != nullptr && o.linkCount != 0) {
    links = CLinkSeg::CopyArray(o.links, o.linkCount);  // deep
    linkFirstPoints = owned::CopyArray(o.linkFirstPoints, o.linkCount);
    linkCount = o.linkCount;
  }
  attributeWords = owned::CopyArray(o.attributeWords, o.attributeWordCount);
  attributeWordCount = attributeWords ? o.attributeWordCount : 0;

  roadNamePool = owned::CopyText(o.roadNamePool, o.roadNamePoolLength);
  roadNamePoolLength = roadNamePool ? o.roadNamePoolLength : 0;
  previewRoadName = owned::CopyText(o.previewRoadName, o.previewRoadNameLength);
  previewRoadNameLength = previewRoadName ? o.previewRoadNameLength : 0;
  tollPathName = owned::CopyText(o.tollPathName, o.tollPathNameLength);
  tollPathNameLength = tollPathName ? o.tollPathNameLength : 0;
  signpostText = owned::CopyText(o.signpostText, o.signpostTextLength);
  signpostTextLength = signpostText ? o.signpostTextLength : 0;
  tollGateName = owned::CopyText(o.tollGateName, o.tollGateNameLength);
  tollGateNameLength = tollGateName ? o.tollGateNameLength : 0;
  specialSectionName = owned::CopyText(o.specialSectionName, o.specialSectionNameLength);
  specialSectionNameLength = specialSectionName ? o.specialSectionNameLength : 0;

  incidents = owned::CopyArray(o.incidents, o.incidentCount);  // deep: texts duplicated
  incidentCount = incidents ? o.incidentCount : 0;

  if (o.maneuverIcon != nullptr) {
    // clone ignores a source without roads, so such an icon is copied as an empty object, not as
    // null.
    maneuverIcon = new ManeuverIcon;
    maneuverIcon->clone(o.maneuverIcon);
  }
}

}  // namespace raz
