#include "raz/core/route/link_seg.hpp"

#include <cstring>
#include <type_traits>

#include "raz/core/route/owned_copy.hpp"

namespace raz {

using namespace link_runs;

// The runs are what the header lays out; a field moved across a run's border
// would be copied wrongly, so the borders are checked here.
static_assert(std::is_standard_layout_v<CLinkSeg>);
static_assert(offsetof(CLinkSeg, time) < kPlainBegin && offsetof(CLinkSeg, speed) < kPlainBegin &&
              offsetof(CLinkSeg, trafficStatus) < kPlainBegin);
static_assert(offsetof(CLinkSeg, replyTime) + sizeof(uint32_t) == kOwnedBegin);
static_assert(offsetof(CLinkSeg, cameraCount) > kOwnedBegin && offsetof(CLinkSeg, extraItemCount) > kOwnedBegin &&
              offsetof(CLinkSeg, cameras) > kOwnedBegin && offsetof(CLinkSeg, serviceAreaName) > kOwnedBegin &&
              offsetof(CLinkSeg, extraItems) > kOwnedBegin);
static_assert(offsetof(CLinkSeg, extraItems) + sizeof(void*) == kEnd);

namespace {

void CopyAtomics(CLinkSeg& d, const CLinkSeg& o) {
  d.time = o.time;
  d.speed = o.speed;
  d.trafficStatus = o.trafficStatus;
}

// The buffers of a link that owns some, duplicated into `d`, which owns none.
void CopyOwned(CLinkSeg& d, const CLinkSeg& o) {
  d.cameras = owned::CopyArray(o.cameras, o.cameraCount);
  d.cameraCount = d.cameras ? o.cameraCount : 0;
  d.extraItems = owned::CopyArray(o.extraItems, o.extraItemCount);
  d.extraItemCount = d.extraItems ? o.extraItemCount : 0;
  if (o.serviceAreaNameLength >= 1) {
    d.serviceAreaName = owned::CopyText(o.serviceAreaName, size_t(o.serviceAreaNameLength));
  }
  d.serviceAreaNameLength = d.serviceAreaName ? o.serviceAreaNameLength : 0;
}

// What the copy constructor does; `d`'s owned pointers must be absent.
// Local to this file and small, so that the array copy inlines it: most
// links own nothing, and then the copy is a few wide moves.
inline void CopyLink(CLinkSeg& d, const CLinkSeg& o) {
  CopyAtomics(d, o);
  std::memcpy(BytesOf(d) + kPlainBegin, BytesOf(o) + kPlainBegin, kOwnedBegin - kPlainBegin);
  if (!o.ownsAny()) {
    // Nothing to duplicate: no buffers, and so no counts.
    std::memset(BytesOf(d) + kOwnedBegin, 0, kEnd - kOwnedBegin);
  } else {
    CopyOwned(d, o);
  }
}

}  // namespace

CLinkSeg::CLinkSeg(const CLinkSeg& other) { copyFrom(other); }

CLinkSeg& CLinkSeg::operator=(const CLinkSeg& other) {
  if (this != &other) {
    clear();
    copyFrom(other);
  }
  return *this;
}

CLinkSeg* CLinkSeg::CopyArray(const CLinkSeg* src, size_t count) {
  if (src == nullptr || count == 0) return nullptr;
  CLinkSeg* out = new CLinkSeg[count];
  for (size_t i = 0; i < count; ++i) CopyLink(out[i], src[i]);  // fresh links own nothing
  return out;
}

void CLinkSeg::releaseOwned() {
  owned::Release(cameras);
  owned::Release(serviceAreaName);
  owned::Release(extraItems);
}

void CLinkSeg::MoveValues(CLinkSeg* dst, CLinkSeg* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CLinkSeg& d = dst[i];
    CLinkSeg& o = src[i];
    CopyAtomics(d, o);
    // Plain fields, buffers and counts alike: the buffers change hands.
    std::memcpy(BytesOf(d) + kPlainBegin, BytesOf(o) + kPlainBegin, kEnd - kPlainBegin);
    o.cameras = nullptr;
    o.extraItems = nullptr;
    o.serviceAreaName = nullptr;
  }
}

void CLinkSeg::copyFrom(const CLinkSeg& o) { CopyLink(*this, o); }

}  // namespace raz
