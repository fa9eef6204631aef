#pragma once
// The traffic radar's frame: traffic-radio requests as models 3 to 5,
// broadcasts to the host's voice, the traffic panel and the radar's notices.
// Runs on the traffic-radio thread.

#include "raz/traffic/itraffic_radar.hpp"

class CTBT;

class CFrameForTrafficRadar final : public IFrameForTrafficRadar {
 public:
  explicit CFrameForTrafficRadar(CTBT* facade) : m_facade(facade) {}

  // Request model of a traffic-radio request code (0 for an unknown code).
  static int ModelOfRequestCode(int requestCode);
  // Host sound type of a broadcast kind (0 for an unknown kind).
  static int SoundTypeOfKind(int kind);

  int NetRequestHTTP(int requestCode, int requestId, int type, const char* url, const char* header,
                     const char* body, int length) override;
  void ShowTrafficPanel(const unsigned char* picture, int size) override;
  void HideTrafficPanel() override;
  int IsSpareTime() override;
  int PlayNaviSound(int kind, const char16_t* text, int length) override;
  void NoticeRequestTrafficInfor() override;
  void NoticeTrafficRequestState(int p1, int p2) override;
  void UpdateTrafficFacility(TrafficFacilityInfo& info) override;
  int isNaving() override;
  void AppendLogInfo(int kind, const char* data, int length, int ignored, int timeStamp, int lineEnd) override;

 private:
  CTBT* m_facade;
};
