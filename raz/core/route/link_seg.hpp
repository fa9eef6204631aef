#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raz/core/route/relaxed_atomic.hpp"
#include "raz/core/route/route_actions.hpp"

namespace raz {

// A speed camera on a link. The decoder turns the reply's offsets into engine
// coordinates by adding the link's first shape point.
struct LinkCamera_t {
  uint8_t type = 0;        // 0..7
  uint8_t speedLimit = 0;  // km/h, a multiple of 10
  uint8_t flag = 0;        // one bit from the reply
  int32_t x = 0;           // engine units
  int32_t y = 0;
};

// An extra item delivered with a link; stored and passed on, not interpreted.
struct LinkExtraItem_t {
  float lon = 0;  // degrees
  float lat = 0;
  uint8_t kind = 0;
};

// A stretch of road with uniform attributes inside a segment. The link owns
// its cameras, service area name and extra items (array allocations); copies
// duplicate them. Speed, traffic status and time are rewritten by traffic
// updates while guidance reads them, so they are relaxed atomics (read them
// with .load() where a plain integer is needed, e.g. in a printf argument).
// The type is not trivially copyable: clear it with ResetToZero, never memset.
class CLinkSeg {
 public:
  CLinkSeg() = default;
  CLinkSeg(const CLinkSeg& other);
  CLinkSeg& operator=(const CLinkSeg& other);
  // Inline, as clear(): arrays of links are released link by link.
  ~CLinkSeg() { clear(); }

  // Releases cameras, service area name and extra items; plain fields stay.
  // Inline: links rarely own anything, and whole arrays of them are cleared.
  void clear() {
    if (ownsAny()) releaseOwned();
  }
  // The link holds a camera array, a service area name or extra items.
  bool ownsAny() const { return cameras != nullptr || serviceAreaName != nullptr || extraItems != nullptr; }
  // A new array of `count` links, each a deep copy of src[i] (null for no
  // links); what a segment copy uses instead of constructing and assigning.
  static CLinkSeg* CopyArray(const CLinkSeg* src, size_t count);
  // Gives dst[i] the values and owned buffers of src[i] for i < count; the
  // dst links must own nothing, and the src links are left owning nothing
  // (their plain fields stay). What a decoder uses to hand over links it
  // decoded into a scratch array without copying their buffers.
  static void MoveValues(CLinkSeg* dst, CLinkSeg* src, size_t count);
  // Releases what the link owns and sets every field to 0, lane words and
  // topology id included (the state in which the reply decoder fills a link).
  // Inline: the decoder resets every link it reads.
  inline void ResetToZero();

  // Layout: the relaxed atomics first, then the plain fields, then the
  // owned buffers with their counts, so that a copy moves the plain fields as
  // one block, a link that owns nothing skips the buffer copies, and the
  // destructor's test reads one place. Little of a link is padding: a long
  // route holds tens of thousands of them.
  RelaxedAtomic<uint32_t> time{1};          // seconds, at least 1
  RelaxedAtomic<uint8_t> speed{1};          // km/h, at least 1
  RelaxedAtomic<uint8_t> trafficStatus{0};  // 0 none; 1..3 rising congestion
  uint16_t attributeIndex = 0;              // into the segment's attribute words
  uint8_t flag0 = 0;
  uint8_t serviceArea = 0;   // a service or parking area at the link's end
  uint8_t fork = 0;          // mixed-fork flag
  uint8_t trafficLight = 0;
  uint8_t flag5 = 0;
  uint8_t flag6 = 0;
  uint8_t flag7 = 0;
  uint8_t linkFlags = 0;     // bit 0 branched, bit 1 tested by the route view, bit 5 in-out
  uint8_t linkFlag = 0;      // second flag byte
  uint8_t extraByte = 0;
  uint8_t inOutFlag = 0;     // 1 on a parallel (in/out) road
  uint8_t branched = 0;
  uint8_t hasExtraPoint = 0;
  uint8_t tailMainAction = 0;       // raz::MainAction
  uint8_t tailAssistantAction = 0;  // raz::AssistantAction
  float extraPointLon = 0;  // degrees
  float extraPointLat = 0;
  uint32_t laneInfo = 0xFFFFFFFFu;    // back lanes
  uint32_t laneSelect = 0xFFFFFFFFu;  // lanes to take
  uint32_t topologyId = 1;            // map link id
  uint32_t length = 1;                // metres, at least 1
  uint32_t replyTime = 0;             // seconds as the reply gave it; never updated
  int32_t serviceAreaNameLength = 0;
  uint8_t cameraCount = 0;
  uint8_t extraItemCount = 0;
  LinkCamera_t* cameras = nullptr;
  char16_t* serviceAreaName = nullptr;  // owned, zero-terminated
  LinkExtraItem_t* extraItems = nullptr;

 private:
  // Expects the owned pointers of *this to be absent.
  void copyFrom(const CLinkSeg& other);
  void releaseOwned();
};

// The link's fields in three runs: the relaxed atomics [0, kPlainBegin), the
// plain fields [kPlainBegin, kOwnedBegin) and the owned buffers with their
// counts [kOwnedBegin, kEnd). The plain and owned runs hold only integers,
// floats and pointers (and padding), so they are copied and cleared as bytes;
// the atomics are always read and written as atomics. link_seg.cpp checks
// the runs' borders (the atomics before the plain run, the counts and
// buffers inside the owned run).
namespace link_runs {
inline constexpr size_t kPlainBegin = offsetof(CLinkSeg, attributeIndex);
inline constexpr size_t kOwnedBegin = offsetof(CLinkSeg, serviceAreaNameLength);
inline constexpr size_t kEnd = sizeof(CLinkSeg);
inline unsigned char* BytesOf(CLinkSeg& link) { return reinterpret_cast<unsigned char*>(&link); }
inline const unsigned char* BytesOf(const CLinkSeg& link) { return reinterpret_cast<const unsigned char*>(&link); }
}  // namespace link_runs

inline void CLinkSeg::ResetToZero() {
  clear();
  time = 0;
  speed = 0;
  trafficStatus = 0;
  // The buffers are absent now, so the owned run clears to zero counts too.
  // Two runs rather than one: each is cleared with a few wide stores.
  using namespace link_runs;
  std::memset(BytesOf(*this) + kPlainBegin, 0, kOwnedBegin - kPlainBegin);
  std::memset(BytesOf(*this) + kOwnedBegin, 0, kEnd - kOwnedBegin);
}

}  // namespace raz
