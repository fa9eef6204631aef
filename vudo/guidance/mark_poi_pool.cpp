/*
 * Keeps a ring of route points in walking order and tells guidance which one comes next.
 * UpdateMarkPOI first drops what lies behind the walker, then resumes filling at the link after
 * the last one taken. IsNeedPlay and getActiveItem look at the item after the last played one, and
 * UpdatePlayState moves that marker on. Positions count from the head, while m_lastPlayed and
 * m_nearest hold slots, so moving the head does not disturb them.
 */
#include "vudo/guidance/mark_poi_pool.hpp"

#include <cmath>
#include <cstdlib>

#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/route/route_segment.hpp"
#include "vudo/guidance/route_for_dg.hpp"

namespace vudo {
namespace {

uint32_t Units(float degrees) {
  const double v = std::trunc(static_cast<double>(degrees) * VUDO_BaseLib::ToolKit::kUnitsPerDegree);
  // Written as a negated comparison so that NaN also gives 0. The clamps keep the cast in range,
  // since converting an out-of-range double is undefined.
  if (!(v >= 0)) return 0;
  return v > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

}  // namespace

void CMarkPOIPool::Clear() {
  m_items.fill(Item{});
  m_sequence = 0;
  m_count = 0;
  m_head = 0;
  m_nearest = 0;
  m_lastPlayed = -1;
  m_fillSegment = -1;
  m_fillLink = -1;
  m_fillRemain = 0;
  m_filledToEnd = false;
}

int CMarkPOIPool::LastPlayedPosition() const {
  if (m_lastPlayed < 0 || m_count == 0) return -1;
  // Adding kSlots keeps the operand from going negative when the ring has wrapped: head 250 and
  // slot 3 give position 9. A position past the count means the item was dropped.
  const int pos = (m_lastPlayed - m_head + kSlots) % kSlots;
  return pos < m_count ? pos : -1;
}

void CMarkPOIPool::Forget(int r) {
  // Distances fall from head to tail, so marking passed items can stop at the first one still
  // ahead.
  for (int pos = LastPlayedPosition() + 1; pos < m_count; ++pos) {
    Item& item = m_items[static_cast<size_t>(Slot(pos))];
    if (item.remain < r) break;
    item.played = true;
    m_lastPlayed = Slot(pos);
  }
  if (m_count <= 1) {
    m_nearest = m_head;
    return;
  }
  int best = 0;
  long long bestGap = std::llabs(static_cast<long long>(m_items[static_cast<size_t>(Slot(0))].remain) - r);
  for (int pos = 1; pos < m_count; ++pos) {
    const Item& item = m_items[static_cast<size_t>(Slot(pos))];
    const long long gap = std::llabs(static_cast<long long>(item.remain) - r);
    if (gap < bestGap) {
      best = pos;
      bestGap = gap;
      continue;
    }
    // The search goes on over items behind the walker or already played and ends at the first
    // unplayed one ahead that is no closer. With r = 1000 and items at 1300, 1010, 950 and 700, it
    // settles on 1010 and drops only 1300.
    if (item.remain >= r || item.played) continue;
    break;
  }
  // Items before the nearest are dropped; with the last played one among
  // them every remaining item is after it.
  const int lastPos = LastPlayedPosition();
  m_head = Slot(best);
  m_count -= best;
  m_nearest = m_head;
  if (lastPos >= 0 && lastPos < best) m_lastPlayed = -1;
}

bool CMarkPOIPool::Append(const Item& item, int r) {
  if (m_count >= kSlots) return false;
  const int slot = Slot(m_count);
  const bool wasEmpty = m_count == 0;
  // The slot is being reused, so an old played marker on it would wrongly cover the new item.
  if (m_lastPlayed == slot) m_lastPlayed = -1;
  m_items[static_cast<size_t>(slot)] = item;
  m_items[static_cast<size_t>(slot)].sequence = m_sequence++;
  ++m_count;
  if (wasEmpty || std::llabs(static_cast<long long>(item.remain) - r) <
                      std::llabs(static_cast<long long>(m_items[static_cast<size_t>(m_nearest)].remain) - r)) {
    m_nearest = slot;
  }
  return true;
}

int CMarkPOIPool::UpdateMarkPOI(const CRouteForDG& view, int cursorSegment, int r) {
  Forget(r);
  if (m_filledToEnd) return 1;
  // Nothing is added while the cursor is before the filled segment or the filled stretch already
  // reaches more than 5000 m ahead.
  if (m_fillSegment >= 0 && (cursorSegment < m_fillSegment || static_cast<long long>(r) - m_fillRemain > kAhead)) {
    return 1;
  }
  int segCount = 0;
  view.GetSegmentSum(segCount);
  int seg = 0, link = 0;
  if (m_fillSegment < 0) {
    m_fillSegment = cursorSegment;
    m_fillRemain = r;
    seg = cursorSegment;
    link = 0;
  } else {
    seg = m_fillSegment;
    link = m_fillLink + 1;
    const CRouteSegment* s = view.GetSegment(seg);
    // The last segment was fully taken, so filling resumes at the start of the next one.
    if (s == nullptr || link >= s->LinkCount()) {
      ++seg;
      link = 0;
    }
  }
  if (seg < 0) return 1;
  bool full = false;
  for (; seg < segCount && !full; ++seg, link = 0) {
    const CRouteSegment* s = view.GetSegment(seg);
    if (s == nullptr) break;
    const int links = s->LinkCount();
    for (; link < links; ++link) {
      const CLinkSeg& l = s->links[static_cast<size_t>(link)];
      // This is the link's last edge, given by its starting point. With links starting at points 0
      // and 4 on a 9-point segment, the edges are 3 and 7.
      const int edge = link + 1 < links && static_cast<size_t>(link + 1) < s->linkFirstPoints.size()
                           ? s->linkFirstPoints[static_cast<size_t>(link + 1)] - 1
                           : s->PointCount() - 2;
      size_t i = 0;
      // A link is taken whole or not at all, so a full ring stops before it.
      if (m_count + static_cast<int>(l.pois.size()) > kSlots) {
        full = true;
        break;
      }
      for (; i < l.pois.size(); ++i) {
        const tag_LinkPoi& poi = l.pois[i];
        tag_GeoPoint at{Units(poi.lon), Units(poi.lat)};
        int p = 0, segRemain = 0;
        view.GetRemainLength(seg, edge < 0 ? 0 : edge, at, p, segRemain);
        Item item;
        item.segment = seg;
        item.remain = p;
        item.byte1 = poi.byte1;
        item.byte2 = poi.byte2;
        item.type = poi.value;
        item.fvalue = static_cast<int32_t>(poi.fvalue);
        int left = 0;
        // The item keeps this pointer and not a copy of the text, so items must not outlive the
        // storage behind it. The stated length is limited to what PoiName reports as left.
        item.name = s->PoiName(poi, left);
        item.nameLength = std::min<int>(poi.kind, left);
        Append(item, r);
        m_fillRemain = p;
      }
      // Progress is recorded after the whole link is in, so a link refused by a full ring is taken
      // up again from its first point.
      m_fillLink = link;
      m_fillSegment = seg;
      if (static_cast<long long>(r) - m_fillRemain > kAhead) return 1;
    }
    if (full) break;
    m_fillSegment = seg;
    m_fillLink = links - 1;
    int total = 0, segRemain = 0;
    if (!s->shapePoints.empty()) {
      // Taking the distance at the segment's end lets stretches without any points count towards
      // the 5000 m limit.
      view.GetRemainLength(seg, s->PointCount() - 1, s->shapePoints.back(), total, segRemain);
      m_fillRemain = total;
    }
    if (static_cast<long long>(r) - m_fillRemain > kAhead) return 1;
  }
  if (!full && seg >= segCount) m_filledToEnd = true;
  return 1;
}

int CMarkPOIPool::IsNeedPlay(int cursorSegment, int r, int w, int& distance) const {
  if (m_count == 0) return 0;
  const int lastPos = LastPlayedPosition();
  if (lastPos >= 0) {
    const Item& played = m_items[static_cast<size_t>(m_lastPlayed)];
    // While the last played point is still ahead, 1 is returned and the next one is held back.
    if (played.remain < r && r - played.remain < w) {
      distance = r - played.remain;
      return 1;
    }
    if (lastPos == m_count - 1) return 0;
  }
  const Item& next = m_items[static_cast<size_t>(Slot(lastPos + 1))];
  // With r = 1000 and the next point at 985, distance becomes 15 and the result is 2, provided the
  // point is on the cursor's segment. When 0 is returned, distance is left untouched.
  if (next.remain < r && r - next.remain < w && next.segment == cursorSegment) {
    distance = r - next.remain;
    return 2;
  }
  return 0;
}

const CMarkPOIPool::Item* CMarkPOIPool::getActiveItem(bool lastPlayed) const {
  if (m_count == 0) return nullptr;
  const int lastPos = LastPlayedPosition();
  if (lastPlayed) return lastPos < 0 ? nullptr : &m_items[static_cast<size_t>(m_lastPlayed)];
  if (lastPos == m_count - 1) return nullptr;
  return &m_items[static_cast<size_t>(Slot(lastPos + 1))];
}

void CMarkPOIPool::UpdatePlayState() {
  int pos = LastPlayedPosition() + 1;
  if (pos >= m_count) return;
  Item& first = m_items[static_cast<size_t>(Slot(pos))];
  first.played = true;
  m_lastPlayed = Slot(pos);
  for (++pos; pos < m_count; ++pos) {
    Item& item = m_items[static_cast<size_t>(Slot(pos))];
    // The gap is measured from the first item and not from its neighbour: with points at 900, 850
    // and 790, the second is marked too, but 790 is 110 away and stays pending.
    if (std::llabs(static_cast<long long>(first.remain) - item.remain) > 100) break;
    item.played = true;
    m_lastPlayed = Slot(pos);
  }
}

}  // namespace vudo
