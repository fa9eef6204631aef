/*
 * An abstract interface through which guidance queries state and sends out sound, tips and
 * requests, without depending on the class that implements it.
 */
#pragma once
// What walking guidance asks of the facade and reports to it (its frame).

#include "vudo/core/facade/iframe_for_vudo.hpp"

namespace vudo {

class IFrameForDG {
 public:
  virtual int NetRequestHTTP(int requestKind, const char* path, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void UpdateNaviInfor(tag_WDGNaviInfo& info) = 0;
  virtual void PlayNaviSound(int type, const char16_t* text, int length) = 0;
  virtual void PlaySoundList(int type, const int* list, int count) = 0;
  virtual void EndEmulatorNavi() = 0;
  virtual void ArriveWay(int index) = 0;
  virtual int GetIsEmulator() = 0;
  virtual int GetCarSpeed() = 0;
  virtual int GetNaviType() = 0;
  virtual int GetRouteCalcType() = 0;
  virtual int GetPlayOneWordUseTime() = 0;
  virtual int GetIsGPSValid() = 0;
  virtual int IsSpareTime() = 0;
  // Text travels with an explicit length. The voice code passes a fixed 20 as segmentRemain for
  // both turn and arrival, not the measured distance.
  virtual void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) = 0;
  virtual void VibratePhoneTips(int strength, int time) = 0;
  virtual int GetDialect() = 0;
  // Virtual, so an implementation can be deleted through this interface.
  virtual ~IFrameForDG() = default;
};

}  // namespace vudo
