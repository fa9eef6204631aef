#pragma once

#include "raz/core/facade/iframe_for_raz.hpp"

// A host that ignores every callback of the car engine and answers its two
// questions with 0 (voice idle, matched route unchanged). A host that cares
// about only a few slots derives from it and overrides those.
class CFrameForRAZIdle : public IFrameForRAZ {
 public:
  void RequestHTTP(int, int, int, const char*, const char*, const char*, int) override {}
  void UpdateNaviInfo(tag_DGNaviInfo&) override {}
  void ShowCross(int, const unsigned char*, const unsigned char*, int, int) override {}
  void HideCross() override {}
  void ShowLaneInfo(const unsigned char*, const unsigned char*) override {}
  void HideLaneInfo() override {}
  void PlayNaviSound(int, const char16_t*, int, int) override {}
  void EndEmulatorNavi() override {}
  void ArriveWay(int) override {}
  void OffRoute(int) override {}
  void RerouteForTMC(int, int, int) override {}
  void RouteDestroy() override {}
  void CarLocationChange(tag_CarLocation) override {}
  void SetRouteRequestState(int) override {}
  void TMCUpdate(int, int, int) override {}
  void ShowTrafficPanel(const unsigned char*, int) override {}
  void HideTrafficPanel() override {}
  int GetPlayState() override { return 0; }
  void LockScreenNaviTips(const char16_t*, int, int, int) override {}
  void NotifyMessage(int, int, int, const char16_t*) override {}
  int MatchRouteChanged(int) override { return 0; }
  void UpdateTrafficFacility(TrafficFacilityInfo&) override {}
  void UpdateServiceFacility(tag_ServiceFacilityInfo*, int) override {}
  void UpdateCameraInfo(int, const tag_RouteCameraInfo*) override {}
  void UpdateTrack(int, const tag_TrackPosition*) override {}
};
