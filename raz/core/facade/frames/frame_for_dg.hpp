/*
 * Declares the adapter that guidance holds as its only view of the facade, the host and the
 * junction managers. It keeps no state besides the facade pointer: status, host and managers are
 * looked up through the facade during a call, so a manager that appears or goes away needs no
 * update here. Some callbacks drop an argument on purpose, such as the sound type.
 */
#pragma once
// Guidance's frame: turns each guidance callback into a facade relay, a
// host call or a junction-manager call. Runs on the guidance GPS or emulator
// thread and takes no lock itself.

#include "raz/guidance/idg.hpp"

// A forward declaration is enough here because only a pointer is stored; the .cpp includes the
// full class.
class CTBT;

class CFrameForDG final : public IFrameForDG {
 public:
  // `facade` must not be null: the callbacks use it without a check.
  explicit CFrameForDG(CTBT* facade) : m_facade(facade) {}

  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override;
  void UpdateNaviInfor(tag_DGNaviInfo& info) override;
  void UpdateViewCameraInfo(int count, const tag_RouteCameraInfo* cameras) override;
  void UpdateTrack(int count, const tag_TrackPosition* positions) override;
  void ShowCross(const unsigned char* background, const unsigned char* arrow, int size1, int size2) override;
  void HideCross() override;
  void ShowLaneInfo(const unsigned char* back, const unsigned char* select) override;
  void HideLaneInfo() override;
  int PlayNaviSound(int type, const char16_t* text, int length, int scene) override;
  void PlaySoundList() override;
  void EndEmulatorNavi() override;
  // A `wayId` below 1 means the destination, unlike in SkipWay, which ignores such ids.
  void ArriveWay(int wayId) override;
  int GetIsEmulator() override;
  int GetCarSpeed() override;
  int GetRouteCalcType() override;
  int GetPlayOneWordUseTime() override;
  int GetIsEleyePrompt() override;
  int GetIsGPSValid() override;
  int RequestFrontTraffic() override;
  void OpenTrafficRequest() override;
  void CloseTrafficRequest() override;
  int IsSpareTime() override;
  int GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) override;
  int HasCrossLocal(const tag_CrossSearchKey& key) override;
  int RequestCross(const tag_CrossSearchKey& key) override;
  int ReqestVectCross(tag_VectCrossReqInfo* requests, int count) override;
  int GetVectCrossImg(int id, uint16_t& width, uint16_t& height, unsigned char*& picture) override;
  void ShowVectorCross(const unsigned char* picture, int width, int height) override;
  void ClearVectCross() override;
  void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) override;
  void ChangeTollState(int p1, int p2, const char16_t* text) override;
  void CarStartMoving() override;
  void ReadyToShowEndInfo() override;
  void PassTurningPoint() override;
  void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) override;
  void ChangeParalleRoadState(int state) override;
  void SkipWay(int wayId) override;
  void PassCamera() override;

 private:
  // Not owned: nothing here deletes it, so the facade has to outlive the last guidance callback.
  CTBT* m_facade;
};
