#pragma once
// Matches the accepted fixes onto one route. The matcher looks only forward
// from the last matched shape piece, scores every nearby piece by distance,
// heading and continuity, smooths the scores with the fix's reliability and
// declares the car off the route after three fixes whose best smoothed
// weight exceeds a threshold that grows with GPS uncertainty and with
// special places (near the destination, toll gates, motorways, roads of
// other ownership).
//
// Used only by the vehicle-position thread under the module lock. Route ids
// are carried whole (32 bits), so every id the route manager hands out can
// count as on route.

#include <cstdint>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "raz/position/gps_info.hpp"
#include "raz/position/route_pieces.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {

class GPSManager;
class IRoute;

struct LinkMatchInfo {
  tag_GeoPoint foot, start, end;
  int32_t segIndex = 0;
  int32_t pointIndex = 0;
  float distance = 0;  // metres from the fix to the foot
  float totalWeight = 0;
  float smoothedWeight = 0;
  float baseWeight = 0;
  float angleDiff = 0;
  float angleWeight = 0;
  float distanceWeight = 0;
  float continueWeight = 0;
  int32_t routeUID = -1;
  uint8_t onPiece = 0;
  int8_t side = 0;  // 1 right of the piece direction, -1 left, 0 on it
  uint32_t piece = 0;  // index in the route's flat piece list
};

struct RouteSegmentInfoForProbe {
  uint32_t lastPiece = 0;  // the match lies on the last shape piece of its segment
  uint8_t mainAction = 0;
};

class CLMM {
 public:
  static constexpr int kMaxCandidates = 100;
  static constexpr int kMaxEntrances = 128;
  static constexpr int kWeightRing = 5;

  CLMM() = default;
  ~CLMM();
  CLMM(const CLMM&) = delete;
  CLMM& operator=(const CLMM&) = delete;

  int Init(IRoute* route, GPSManager* gps);
  void StartGpsNavi() {
    m_strict = true;
    m_navigating = true;
  }
  void StopNavi() { m_navigating = false; }
  int MatchProcess();

  VPLocation GetMatchResult() const { return m_result; }
  VPLocation GetLastMatchOnRoute() const { return m_lastOnRoute; }
  bool GetIsMatchOnRoute() const { return m_result.onRoute == 1; }
  bool GetIsNeedReroute() const { return m_needReroute && m_navigating; }
  float GetTravelDistance() const;
  int GetRouteID() const { return m_routeId; }
  int GetBestLinkWeight() const { return round(m_bestSmoothed); }
  int GetWeightMean() const;
  int GetLastMatchInfo(tag_GeoPoint& foot, int& w1, int& w2, int& w3, int& w4, float& reliability,
                       int& threshold) const;
  RouteSegmentInfoForProbe GetCurrSegInfo() const { return m_probe; }
  CarMovingDir GetRerouteCarDir() const { return m_rerouteDir; }
  bool GetIsFirstNaviStrictMode() const { return m_strict; }
  void CleanLastMatchedStatus();
  int GetCandidateCount() const { return m_candCount; }
  const LinkMatchInfo& GetBest() const { return m_best; }
  float GetThreshold() const { return m_threshold; }

  void OfflineCheck() {}
  int TransferMainOrSideRoad() { return 0; }
  int TransferRoadClass() { return 0; }
  float CalcRadiusWeight(float accuracy) const;
  // Searches the whole route without continuity; true when its best piece
  // weighs at most 1000. The match found before is kept.
  bool WholeRouteMatchOK() { return wholeRouteMatchOK(); }
  // Off: the search tests every piece instead of skipping blocks that lie
  // beyond the search rectangle (the candidates are the same either way).
  void SetBlockedSearch(bool on) { m_blockedSearch = on; }

 private:
  static int round(float x) { return static_cast<int>(x + 0.5f); }
  void calcOffRouteWeight();
  void doRouteMatch();
  void getCandidateLinks(bool whole);
  void calcWeights(bool whole);
  bool getIdealDistInfo(float& confidence, float& ideal) const;
  float calcContinueWeight(const LinkMatchInfo& c, float confidence, float ideal) const;
  void getBestMatchLink();
  void judgeIsOffRoute();
  bool wholeRouteMatchOK();
  bool smoothCheckOK();
  void fillResultData();
  void getBestLinkInfo(VPLocation& loc) const;
  void checkScene(const VPLocation& loc);
  void updateServiceArea();
  bool atServiceArea() const;
  void markFixMatched();
  float lateral(const LinkMatchInfo& m) const;

  GPSManager* m_gps = nullptr;
  IRoute* m_route = nullptr;
  int m_routeId = -1;
  bool m_offlineNavi = false;
  RoutePieces m_pieces;
  bool m_init = false;
  bool m_blockedSearch = true;
  bool m_navigating = false;
  bool m_strict = false;
  bool m_needReroute = false;
  bool m_unmatched = false;
  uint16_t m_offCount = 0;
  uint16_t m_recoverCount = 0;
  GPSInfo m_fix;
  tag_GPSAttr m_attr;
  LinkMatchInfo m_best, m_alt, m_lastMatched;
  bool m_haveLast = false;
  float m_bestSmoothed = 0;
  VPLocation m_result, m_lastOnRoute;
  GPSInfo m_lastOnRouteFix;
  tag_GeoPoint m_origin;
  bool m_haveOrigin = false;
  RouteSegmentInfoForProbe m_probe;
  LinkMatchInfo m_cands[kMaxCandidates];
  int m_candCount = 0;
  float m_weights[kWeightRing] = {10000, 10000, 10000, 10000, 10000};
  int m_weightIndex = 0;
  float m_threshold = 1000;
  float m_destFloor = 0, m_tollFloor = 0, m_accTerm = 0, m_speedFloor = 0, m_ownerFloor = 0;
  int64_t m_tollState = -1;  // -1 search, -2 none ahead, else the length after the gate
  std::vector<tag_GeoPoint> m_entrances;
  int m_entrancePassed = -1;
  GPSInfo m_anchorA, m_anchorB;
  bool m_haveA = false, m_haveB = false;
  int m_smoothCounter = 0;
  CarMovingDir m_rerouteDir;
};

}  // namespace raz
