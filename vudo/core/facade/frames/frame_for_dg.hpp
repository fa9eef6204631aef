#pragma once
// Walking guidance's frame: navigation records, voice texts and arrival go to
// the host through the facade; questions are answered from the status
// record. Holds nothing but the facade.

#include "vudo/guidance/iframe_for_dg.hpp"

namespace vudo {

class CWTBT;

class CFrameForDG : public IFrameForDG {
 public:
  explicit CFrameForDG(CWTBT* facade) : m_facade(facade) {}

  // Guidance makes no requests: 0.
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }
  void UpdateNaviInfor(tag_WDGNaviInfo& info) override;
  void PlayNaviSound(int type, const char16_t* text, int length) override;
  void PlaySoundList(int, const int*, int) override {}
  void EndEmulatorNavi() override;
  void ArriveWay(int index) override;
  int GetIsEmulator() override;
  int GetCarSpeed() override;
  int GetNaviType() override;
  int GetRouteCalcType() override;
  int GetPlayOneWordUseTime() override;
  int GetIsGPSValid() override;
  int IsSpareTime() override;
  void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) override;
  void VibratePhoneTips(int strength, int time) override;
  int GetDialect() override;

 private:
  CWTBT* m_facade;
};

}  // namespace vudo
