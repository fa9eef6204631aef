#include "raz/core/route/link_seg.hpp"

#include "raz/core/route/owned_copy.hpp"

namespace raz {

CLinkSeg::CLinkSeg(const CLinkSeg& other) { copyFrom(other); }

CLinkSeg& CLinkSeg::operator=(const CLinkSeg& other) {
  if (this != &other) {
    clear();
    copyFrom(other);
  }
  return *this;
}

CLinkSeg::~CLinkSeg() { clear(); }

CLinkSeg* CLinkSeg::CopyArray(const CLinkSeg* src, size_t count) {
  if (src == nullptr || count == 0) return nullptr;
  CLinkSeg* out = new CLinkSeg[count];
  for (size_t i = 0; i < count; ++i) out[i].copyFrom(src[i]);  // fresh links own nothing
  return out;
}

void CLinkSeg::releaseOwned() {
  owned::Release(cameras);
  owned::Release(serviceAreaName);
  owned::Release(extraItems);
}

void CLinkSeg::ResetToZero() {
  clear();
  flag0 = cameraCount = serviceArea = fork = trafficLight = flag5 = flag6 = flag7 = 0;
  linkFlags = linkFlag = extraByte = inOutFlag = branched = hasExtraPoint = 0;
  speed = 0;
  trafficStatus = 0;
  attributeIndex = 0;
  extraItemCount = 0;
  extraPointLon = extraPointLat = 0;
  laneInfo = laneSelect = 0;
  topologyId = 0;
  length = 0;
  time = 0;
  replyTime = 0;
  serviceAreaNameLength = 0;
  tailMainAction = tailAssistantAction = 0;
}

void CLinkSeg::MoveValues(CLinkSeg* dst, CLinkSeg* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CLinkSeg& d = dst[i];
    CLinkSeg& o = src[i];
    d.copyPlain(o);
    d.cameras = o.cameras;
    d.cameraCount = o.cameraCount;
    d.extraItems = o.extraItems;
    d.extraItemCount = o.extraItemCount;
    d.serviceAreaName = o.serviceAreaName;
    d.serviceAreaNameLength = o.serviceAreaNameLength;
    o.cameras = nullptr;
    o.extraItems = nullptr;
    o.serviceAreaName = nullptr;
  }
}

// Every field but the owned buffers and their counts.
void CLinkSeg::copyPlain(const CLinkSeg& o) {
  flag0 = o.flag0;
  serviceArea = o.serviceArea;
  fork = o.fork;
  trafficLight = o.trafficLight;
  flag5 = o.flag5;
  flag6 = o.flag6;
  flag7 = o.flag7;
  linkFlags = o.linkFlags;
  linkFlag = o.linkFlag;
  extraByte = o.extraByte;
  inOutFlag = o.inOutFlag;
  branched = o.branched;
  hasExtraPoint = o.hasExtraPoint;
  speed = o.speed;
  trafficStatus = o.trafficStatus;
  attributeIndex = o.attributeIndex;
  extraPointLon = o.extraPointLon;
  extraPointLat = o.extraPointLat;
  laneInfo = o.laneInfo;
  laneSelect = o.laneSelect;
  topologyId = o.topologyId;
  length = o.length;
  time = o.time;
  replyTime = o.replyTime;
  tailMainAction = o.tailMainAction;
  tailAssistantAction = o.tailAssistantAction;
}

// Expects the owned pointers of *this to be absent.
void CLinkSeg::copyFrom(const CLinkSeg& o) {
  copyPlain(o);
  cameras = owned::CopyArray(o.cameras, o.cameraCount);
  cameraCount = cameras ? o.cameraCount : 0;
  extraItems = owned::CopyArray(o.extraItems, o.extraItemCount);
  extraItemCount = extraItems ? o.extraItemCount : 0;
  if (o.serviceAreaNameLength >= 1) {
    serviceAreaName = owned::CopyText(o.serviceAreaName, size_t(o.serviceAreaNameLength));
  }
  serviceAreaNameLength = serviceAreaName ? o.serviceAreaNameLength : 0;
}

}  // namespace raz
