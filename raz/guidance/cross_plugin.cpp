/*
 * Shows a picture of the coming junction and takes it down again when the car moves to another
 * segment. AdaptRoute starts a route and UpdateCross follows the car; both let prepareCross ask
 * the frame early for vector pictures of the next junctions. UpdateCross only records what is to
 * be shown or hidden, and NotifyAfterChanged must follow each update to pass it on. The state is
 * guarded by m_mutex, while the show and hide calls reach the frame after the lock is released.
 */
#include "raz/guidance/cross_plugin.hpp"

#include <algorithm>

#include "raz/core/route/route_for_dg.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/vect_cross_req_info.hpp"
#include "raz/guidance/idg.hpp"

namespace {

constexpr unsigned int kAhead = 5;
constexpr unsigned int kShowWithin = 300;

}  // namespace

CCrossPlugin::~CCrossPlugin() {
  std::lock_guard<std::mutex> hold(m_mutex);
  reset();
}

int CCrossPlugin::Init(IDG* dg, IFrameForDG* frame) {
  m_dg = dg;
  m_frame = frame;
  return dg != nullptr && frame != nullptr ? 1 : 0;
}

void CCrossPlugin::freeVector() {
  m_vector.reset();
  m_width = m_height = 0;
}

// Needs m_mutex held by the caller, like freeVector and prepareCross.
void CCrossPlugin::reset() {
  m_segCount = m_curSeg = m_preparedTo = 0;
  m_mayAsk = 1;
  m_shown = 0;
  m_pending = 0;
  if (m_frame != nullptr) m_frame->ClearVectCross();
  freeVector();
  m_kind = 0;
  m_raster = tag_PNGPicture{};
}

void CCrossPlugin::AdaptRoute(CRouteForDG* route, unsigned int segmentCount) {
  std::lock_guard<std::mutex> hold(m_mutex);
  reset();
  // Set after reset, which zeroes it, and before prepareCross, which does nothing with fewer than
  // two segments.
  m_segCount = segmentCount;
  prepareCross(route);
}

int CCrossPlugin::prepareCross(CRouteForDG* route) {
  // The last junction is the destination; a route of fewer than two
  // segments has nothing to prepare.
  if (route == nullptr || m_frame == nullptr || m_segCount < 2) return 0;
  const unsigned int c = m_curSeg, p = m_preparedTo;
  if (p >= c + kAhead) return 0;
  // With m_curSeg 2, m_preparedTo 5 and 20 segments, the limit is 7 and junctions 5 and 6 are
  // looked at; another call on the same segment finds 7 and returns.
  const unsigned int limit = std::min(c + kAhead, m_segCount - 1);
  m_preparedTo = limit;
  const unsigned int from = std::max(c, p);
  if (from >= limit) return 0;
  tag_VectCrossReqInfo requests[kAhead];
  int count = 0;
  for (unsigned int i = from; i < limit && count < static_cast<int>(kAhead); ++i) {
    tag_CrossSearchKey key;
    if (route->GetSegCrossInfo(i, key) != 0 && m_frame->HasCrossLocal(key) == 1) continue;
    if (m_vectorOn != 0 && route->GetSegVecCrossInfo(i, requests[count]) != 0) ++count;
  }
  if (count > 0 && m_vectorOn != 0) m_frame->ReqestVectCross(requests, count);
  return count;
}

void CCrossPlugin::UpdateCross(CRouteForDG* route, unsigned int segment, unsigned int segmentRemain) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // A hide left undelivered from the previous update would be lost here, because m_curSeg has
  // already moved on.
  m_pending = 0;
  m_kind = 0;
  bool changed = false;
  if (segment != m_curSeg) {
    m_curSeg = segment;
    prepareCross(route);
    if (m_shown != 0) m_pending |= kHide;
    m_mayAsk = 1;
    changed = true;
  }
  if (route == nullptr || m_frame == nullptr) return;
  if (m_curSeg + 1 >= m_segCount || segmentRemain > kShowWithin) return;
  // After a segment change the old picture still counts as shown until the hide is delivered, so
  // changed lets the new junction be asked for at once.
  if (!changed && m_shown != 0) return;
  if (m_mayAsk == 0) return;
  tag_CrossSearchKey key;
  if (route->GetSegCrossInfo(m_curSeg, key) != 0 && m_frame->GetCrossImg(key, &m_raster) == 1) {
    m_pending |= kShow;
    m_kind = 1;
    return;
  }
  if (m_vectorOn == 0) {
    m_mayAsk = 0;
    return;
  }
  freeVector();
  uint16_t width = 0, height = 0;
  unsigned char* buffer = nullptr;
  const int answer = m_frame->GetVectCrossImg(static_cast<int>(m_curSeg), width, height, buffer);
  // Taken over before the answer is looked at, so the buffer is freed on every path.
  m_vector.reset(buffer);
  if (answer == 1) return;  // requested: asked again at the next position
  if (answer == 2 && m_vector && width != 0 && height != 0) {
    m_width = width;
    m_height = height;
    m_pending |= kShow;
    m_kind = 2;
    return;
  }
  freeVector();
  // No picture for this junction: not asked again until the segment or the route changes.
  m_mayAsk = 0;
}

void CCrossPlugin::NotifyAfterChanged() {
  // Decided under the plug-in's lock, told to the frame after it: a hide
  // from the host's thread (guidance stopping) may come at the same time.
  bool hide = false;
  int show = 0;
  tag_PNGPicture raster;
  std::unique_ptr<unsigned char[]> vector;
  uint16_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_frame == nullptr) return;
    if ((m_pending & kHide) != 0 && m_shown != 0) {
      hide = true;
      m_shown = 0;
    }
    if ((m_pending & kShow) != 0) {
      if (m_kind == 2 && m_vectorOn != 0 && m_vector && m_width != 0 && m_height != 0) {
        show = 2;
        // Moved out so the picture outlives the lock; the pointer is valid only during
        // ShowVectorCross.
        vector = std::move(m_vector);
        width = m_width;
        height = m_height;
        freeVector();
        m_shown = 1;
      } else if (m_kind == 1) {
        show = 1;
        raster = m_raster;
        m_shown = 1;
      }
    }
    m_pending = 0;
  }
  if (hide) m_frame->HideCross();
  if (show == 2) m_frame->ShowVectorCross(vector.get(), width, height);
  if (show == 1) m_frame->ShowCross(raster.backData, raster.arrowData, raster.backLength, raster.arrowLength);
}

int CCrossPlugin::HideCross() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_shown == 0 || m_frame == nullptr) return 0;
    m_shown = 0;
  }
  m_frame->HideCross();
  return 1;
}
