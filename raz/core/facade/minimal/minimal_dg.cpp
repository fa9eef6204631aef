// A minimal guidance behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/guidance/idg.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

// Holds no state, so each answer is fixed or depends on the arguments alone. A caller sees
// guidance that initialises but never starts: the start calls return 0, the stop calls return 1,
// and the state stays 0 throughout.
class MinimalDG final : public IDG {
 public:
  int Init(IFrameForDG* frame, char*) override { return frame != nullptr ? 1 : 0; }
  int GetNaviState() override { return 0; }
  int IsPause() override { return 0; }
  int Pause() override { return 0; }
  int Resume() override { return 0; }
  int StartGPSNavi() override { return 0; }
  int StopGPSNavi(int) override { return 1; }
  int StartEmulatorNavi() override { return 0; }
  int StopEmulatorNavi() override { return 1; }
  int ManualPlay() override { return 0; }
  int SetNaviRoute(raz::IRoute*, int, int, int, tag_GeoPoint) override { return 0; }
  void SetUserGuideFlag(int) override {}
  // The count is written as well as the null return, so a caller looping up to count never touches
  // the null list.
  tag_NaviGuide* GetNaviGuideList(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  tag_CameraInfo* GetAllCamera(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  void VPLocationChange(VPLocation const&) override {}
  void SetEmulatorSpeed(int) override {}
  void SetEmulatorJump() override {}
  void SetNaviPlayType(NaviPlayType) override {}
  void SetIsPlayEleye(int) override {}
  void SetPrepareVoiceTime(int) override {}
  int SetDestList(tag_DestPoint*, int) override { return 0; }
  int IsSoundConflict() override { return 0; }
  void InitDriveStatInfo(int, int, int, int) override {}
  void ResetDriveStatInfo() override {}
  int GetDriveStatInfo(tag_NaviStaticInfo*) override { return 0; }
  int GetDriveDetail(DriveDetail*) override { return 0; }
  void SetGPSTime(unsigned int, int, int, int) override {}
  void SetContinueStateOnce() override {}
  int ReloadWorkPath(char const* path, int) override { return path != nullptr ? 1 : 0; }
  void SetVoiceType(int) override {}
  int GetEventCount() override { return 0; }
  // The event array is left unwritten; count 0 tells the caller that no entry is valid, in line
  // with GetEventCount.
  int GetEvents(tag_EventTip*, int& count) override {
    count = 0;
    return 0;
  }
  void SetSimpleGps(tag_SimpleGpsData*) override {}
};

}  // namespace

// Created on the first call and shared by later ones until Release, so callers must not delete it.
IDG* CDGFactory::GetInstance() { return raz::MinimalSingleton<IDG, MinimalDG>::Get(); }
// Pointers obtained earlier are invalid after this. A later GetInstance builds a new object.
void CDGFactory::Release() { raz::MinimalSingleton<IDG, MinimalDG>::Release(); }
