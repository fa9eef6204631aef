/*
 * Serves the route planner: passes its requests to the facade, answers its questions about the car
 * and judges the routes it fetched in the background. SetRouteRequestState sends silent outcomes
 * to SetSilenceRequestState and the others to the host's notification. For a silent success the
 * avoid mode selects IsRestrictRouteDif or IsSilentRouteDif, both resting on IsRouteDifferent, and
 * the new route is then proposed or removed. Routes got from the manager are held in RouteRef,
 * which gives the reference back at every return.
 */
#include "raz/core/facade/frames/frame_for_rp.hpp"

#include <cstdint>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/position/ivp.hpp"

int CFrameForRP::NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                                int type) {
  return m_facade->NetRequestHTTP(raz::kModelRoutePlanning, requestId, url, header, body, length, type);
}

void CFrameForRP::SetRouteRequestState(int state, int requestId) {
  if (requestId == kSilentRequest) {
    SetSilenceRequestState(state);
  } else {
    m_facade->NotifyRouteRequestState(state);
  }
}

int CFrameForRP::GetCanUTurn() { return m_facade->GetCanUTurn(); }

// `location` stays as the caller set it when there is no VP, while `segmentRemain` is always
// written, with 0 when there is no status.
void CFrameForRP::GetLastMatchLocation(VPLocation& location, int& segmentRemain) {
  if (IVP* vp = m_facade->VP()) vp->GetLastSucLocation(location);
  CNaviStatus* status = m_facade->Status();
  segmentRemain = status != nullptr ? static_cast<int>(status->GetSegmentRemainDist()) : 0;
}

void CFrameForRP::NotifyNewPlanFinished() {
  if (m_facade->IsDestroyed()) return;
  if (IVP* vp = m_facade->VP()) vp->ResetLimitRerouteState();
}

namespace {

// A counted reference released on every path.
class RouteRef {
 public:
  // Takes over a reference that is already counted and adds none, so wrap each pointer got from
  // the manager exactly once. Null is allowed.
  explicit RouteRef(raz::IRoute* route) : m_route(route) {}
  ~RouteRef() {
    if (m_route != nullptr) m_route->DecreaseRefNum();
  }
  // A copy would release the same reference twice.
  RouteRef(const RouteRef&) = delete;
  RouteRef& operator=(const RouteRef&) = delete;
  raz::IRoute* get() const { return m_route; }
  raz::IRoute* operator->() const { return m_route; }
  explicit operator bool() const { return m_route != nullptr; }

 private:
  raz::IRoute* m_route;
};

// A missing link gives 0, so two missing links compare as equal.
uint32_t TopologyId(const raz::CRouteSegment& segment, uint32_t link) {
  return segment.links != nullptr && link < segment.linkCount ? segment.links[link].topologyId : 0;
}

constexpr int kCompareMetres = 10000;
constexpr int kMinSavedSeconds = 180;

}  // namespace

void CFrameForRP::SetSilenceRequestState(int state) {
  raz::IRouteManager* routes = m_facade->RouteManager();
  CNaviStatus* status = m_facade->Status();
  if (state == 1 && routes != nullptr && status != nullptr && !m_facade->IsDestroyed()) {
    const int newUID = static_cast<int>(routes->GetNewestRouteUID());
    const int mode = GetAvoidRouteMode();
    int saved = 0;
    bool propose = false;
    int kind = 0;
    if (mode == 3) {
      propose = IsRestrictRouteDif(newUID) == 1;
      kind = 3;
    } else if (mode == 1) {
      propose = IsSilentRouteDif(newUID, saved) == 1 && saved > 0;
      kind = 1;
    }
    if (kind != 0) {
      if (propose) {
        // Stored before the host is called, so that the index is already in place if the host
        // reacts within the callback.
        status->SetNewTmcRouteIndex(newUID);
        const int offered = kind == 3 ? 0 : saved;
        m_facade->CallHost("RerouteForTMC",
                           [&](IFrameForRAZ* host) { host->RerouteForTMC(newUID, offered, kind); });
      } else {
        routes->RemoveRouteInSameTeam(newUID);
      }
    }
  }
  // Reached for failed requests too; otherwise the facade would stay in its routing state.
  m_facade->SetRoutingState(CTBT::kRoutingIdle);
}

int CFrameForRP::GetAvoidRouteMode() {
  raz::IRouteManager* routes = m_facade->RouteManager();
  if (routes == nullptr) return 0;
  RouteRef navi(routes->GetNaviRoute());
  return navi ? navi->GetETAStatus() : 0;
}

int CFrameForRP::IsRouteDifferent(int newRouteUID) {
  raz::IRouteManager* routes = m_facade->RouteManager();
  if (routes == nullptr) return 0;
  RouteRef fresh(routes->GetRouteByUID(newRouteUID));
  if (!fresh) return 0;
  RouteRef navi(routes->GetNaviRoute());
  if (!navi) return 1;

  const uint32_t freshCount = fresh->GetSegmentNum();
  const uint32_t naviCount = navi->GetSegmentNum();
  // The navigated route may still contain segments already driven, so its last m segments are
  // paired with the first m of the new one. With 5 new and 12 navigated segments, new 0 to 4 meet
  // navigated 7 to 11.
  const uint32_t m = freshCount < naviCount ? freshCount : naviCount;
  int64_t compared = 0;
  for (uint32_t j = 0; j < m; ++j) {
    const raz::CRouteSegment* a = fresh->GetSegment(j);
    const raz::CRouteSegment* b = navi->GetSegment(naviCount - m + j);
    if (a == nullptr || b == nullptr) return 0;
    if (j == 0) {
      // The car is somewhere inside the first pair: compare the links they
      // share, counted back from the segment end.
      const uint32_t shared = a->linkCount < b->linkCount ? a->linkCount : b->linkCount;
      for (uint32_t k = 0; k < shared; ++k) {
        if (TopologyId(*a, a->linkCount - 1 - k) != TopologyId(*b, b->linkCount - 1 - k)) return 1;
      }
    } else {
      // Later pairs must match as a whole: lengths may differ by up to 5, but link count and each
      // topology id must agree.
      const int64_t diff = static_cast<int64_t>(a->length) - static_cast<int64_t>(b->length);
      if (diff > 5 || diff < -5 || a->linkCount != b->linkCount) return 1;
      for (uint32_t k = 0; k < a->linkCount; ++k) {
        if (TopologyId(*a, k) != TopologyId(*b, k)) return 1;
      }
    }
    compared += a->length;
    // The pair that crosses the limit is still compared in full: with segments of 6000 and 5000
    // metres the loop ends after the second.
    if (compared > kCompareMetres) return 0;
  }
  return 0;
}

// The pieces meet at their borders: 5000 gives 7000 and 20000 gives 27250 by either neighbouring
// formula, so the limit never jumps.
int CFrameForRP::SilentRouteLengthLimit(int remain) {
  if (remain <= 5000) return remain + 2000;
  if (remain <= 20000) return static_cast<int>(remain * 1.35 + 250);
  return static_cast<int>(remain * 1.25 + 2250);
}

int CFrameForRP::IsSilentRouteDif(int newRouteUID, int& savedSeconds) {
  // Cleared first, so every early return reports no saving.
  savedSeconds = 0;
  raz::IRouteManager* routes = m_facade->RouteManager();
  CNaviStatus* status = m_facade->Status();
  if (routes == nullptr || status == nullptr) return 0;
  RouteRef fresh(routes->GetRouteByUID(newRouteUID));
  RouteRef old(routes->GetRouteByUID(status->GetOldTmcRouteIndex()));
  if (!fresh || !old || IsRouteDifferent(newRouteUID) == 0) return 0;

  unsigned int oldRemain = 0;
  unsigned int segmentTime = 0;
  old->GetRemainTime(static_cast<unsigned int>(status->GetSegmentNo()), status->GetSegmentRemainDist(), oldRemain,
                     segmentTime);
  // Signed 64-bit arithmetic lets a slower new route come out negative instead of wrapping to a
  // huge saving; `savedSeconds` then stays 0.
  const int64_t saved = static_cast<int64_t>(oldRemain) - fresh->GetInitRouteTime();
  if (saved > 0) savedSeconds = static_cast<int>(saved);

  // Strategy 2 accepts any different route, though the caller still wants a saving above 0.
  // Strategy 1 asks for at least 180 seconds and a bounded length: with 10000 metres to go, at
  // most 13750.
  switch (status->GetTMCRerouteStrategy()) {
    case 2: return 1;
    case 1: {
      if (savedSeconds < kMinSavedSeconds) return 0;
      const int64_t remain = status->GetTotalRemainDist();
      const int64_t length = fresh->GetWholeRouteDistance();
      if (length <= remain) return 1;
      return length <= SilentRouteLengthLimit(static_cast<int>(remain)) ? 1 : 0;
    }
    default: return 0;
  }
}

// Time saved plays no part here: a route that avoids a restriction only has to differ.
int CFrameForRP::IsRestrictRouteDif(int newRouteUID) {
  raz::IRouteManager* routes = m_facade->RouteManager();
  CNaviStatus* status = m_facade->Status();
  if (routes == nullptr || status == nullptr) return 0;
  RouteRef fresh(routes->GetRouteByUID(newRouteUID));
  RouteRef old(routes->GetRouteByUID(status->GetOldTmcRouteIndex()));
  if (!fresh || !old) return 0;
  return IsRouteDifferent(newRouteUID);
}
