#pragma once
// Matches one fix against one walking route: candidate shape edges near the
// fix, weighted by distance (30 per metre, at most 100 candidates, none past
// 100 m), the best of them, whether the walker is on the route, no showing
// the walker moving backwards, and whether the walker has left the route.
//
// One matcher per route of the navigated route's team; the position module
// owns them and the shared segment-examined flags, so a segment that several
// routes of a team share is examined once per round.

#include <cstdint>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "vudo/core/route/i_route.hpp"
#include "vudo/position/gps_info.hpp"
#include "vudo/position/vp_location.hpp"

namespace vudo {

class CGPSParser;

struct RouteSegMentInfoForProbe {
  int onLastEdge = 0;
  int linkCode = 0;
};

struct LinkMatchInfo {
  int routeId = 0;
  int segment = 0;
  int point = 0;
  uint32_t weight = 0;
  double distance = 0;
  tag_GeoPoint projection;
  tag_GeoLine edge;
};

class CLMM {
 public:
  static constexpr int kMaxCandidates = 100;

  CLMM() = default;
  ~CLMM();
  CLMM(const CLMM&) = delete;
  CLMM& operator=(const CLMM&) = delete;

  int Init(IRoute* route, std::vector<uint8_t>* segmentFlags, CGPSParser* parser);
  int MapMatchProcess(const GPSINFO* fix);
  int GetIsMatchSuc() const { return m_result.matchState == 1 && !m_reroute ? 1 : 0; }
  int GetIsNeedReroute() const { return m_reroute ? 1 : 0; }
  void GetMatchResult(VPLocation& out) const { out = m_result; }
  void GetLastSucMatch(VPLocation& out) const { out = m_lastSuccess; }
  void GetMatchProjectResult(VPLocation& out) const;
  int GetTravelDistance() const;
  int GetRouteID() const { return m_routeId; }
  uint32_t GetBestLinkWeight() const { return m_candidates.empty() ? 10000u : m_candidates[0].weight; }
  int GetWeightMean() const;
  void GetEndLinkInfo(RouteSegMentInfoForProbe& out) const { out = m_probe; }
  // The best candidate, when the last round had one.
  const LinkMatchInfo* Best() const { return m_candidates.empty() ? nullptr : &m_candidates[0]; }

 private:
  void Collect();
  void AdvanceEntranceSearch();
  void Weight();
  void Sort(int lo, int hi);
  void JudgeOffRoute();
  void CrossTurn();
  void LinkCodes();
  void Organise();
  bool BackwardCheck();
  void JudgeMissingCandidates();
  bool PassedEntrance() const;
  int NextWayPointSegment() const;
  double DistanceTo(uint32_t x, uint32_t y, const tag_GeoPoint& p) const;

  IRoute* m_route = nullptr;
  int m_routeId = -1;
  std::vector<uint8_t>* m_flags = nullptr;
  CGPSParser* m_parser = nullptr;

  bool m_reroute = false;
  bool m_useRaw = false;
  bool m_offRoute = false;
  uint16_t m_offCount = 0;
  uint16_t m_noCandidates = 0;
  bool m_crossArmed = false;
  uint8_t m_crossCount = 0;
  int m_consecutive = 0;
  bool m_matchedFive = false;
  double m_prevBestDistance = 0;
  uint32_t m_prevBestWeight = 0;
  bool m_nearEntrance = false;

  GPSINFO m_fix;
  VPLocation m_result, m_lastSuccess, m_previous;
  uint32_t m_minX = 0, m_maxX = 0, m_minY = 0, m_maxY = 0;
  bool m_haveOrigin = false;
  tag_GeoPoint m_origin;
  RouteSegMentInfoForProbe m_probe;

  bool m_entranceActive = false;
  int m_lastSearched = -1;
  int m_entranceSegment = 0;
  int m_entrancePoint = 0;
  tag_GeoPoint m_entrance;

  uint32_t m_weights[5] = {10000, 10000, 10000, 10000, 10000};
  int m_weightIndex = 0;

  std::vector<LinkMatchInfo> m_candidates;
};

}  // namespace vudo
