/*
 * Answers each guidance callback with a constant and keeps no state, so a test that overrides one
 * or two calls gets predictable answers from the rest. Requests and picture look-ups report 0,
 * while the questions about the car describe a real, standing one with a valid position.
 */
#pragma once
// A guidance frame that does nothing and answers as a host without a
// network, a junction store or a voice would: a base for tools, tests and
// benchmarks that override only the calls they watch.

#include "raz/guidance/idg.hpp"

class CFrameForDGIdle : public IFrameForDG {
 public:
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }
  void UpdateNaviInfor(tag_DGNaviInfo&) override {}
  void UpdateViewCameraInfo(int, const tag_RouteCameraInfo*) override {}
  void UpdateTrack(int, const tag_TrackPosition*) override {}
  void ShowCross(const unsigned char*, const unsigned char*, int, int) override {}
  void HideCross() override {}
  void ShowLaneInfo(const unsigned char*, const unsigned char*) override {}
  void HideLaneInfo() override {}
  // Answers 1 although nothing is played and the text is not read, unlike the request calls, which
  // answer 0.
  int PlayNaviSound(int, const char16_t*, int, int) override { return 1; }
  void PlaySoundList() override {}
  void EndEmulatorNavi() override {}
  void ArriveWay(int) override {}
  int GetIsEmulator() override { return 0; }
  int GetCarSpeed() override { return 0; }
  int GetRouteCalcType() override { return 2; }
  // A fixed value, since no speech runs here that could be timed.
  int GetPlayOneWordUseTime() override { return 280; }
  int GetIsEleyePrompt() override { return 1; }
  int GetIsGPSValid() override { return 1; }
  int RequestFrontTraffic() override { return 0; }
  void OpenTrafficRequest() override {}
  void CloseTrafficRequest() override {}
  int IsSpareTime() override { return 1; }
  // Leaves `picture` as it was, so a caller has to go by the 0 and not by the contents.
  int GetCrossImg(const tag_CrossSearchKey&, tag_PNGPicture*) override { return 0; }
  int HasCrossLocal(const tag_CrossSearchKey&) override { return 0; }
  int RequestCross(const tag_CrossSearchKey&) override { return 0; }
  int ReqestVectCross(tag_VectCrossReqInfo*, int) override { return 0; }
  // Writes none of the three references; their values after the call are whatever the caller put
  // there before.
  int GetVectCrossImg(int, uint16_t&, uint16_t&, unsigned char*&) override { return 0; }
  void ShowVectorCross(const unsigned char*, int, int) override {}
  void ClearVectCross() override {}
  void LockScreenNaviTips(const char16_t*, int, int, int) override {}
  void ChangeTollState(int, int, const char16_t*) override {}
  void CarStartMoving() override {}
  void ReadyToShowEndInfo() override {}
  void PassTurningPoint() override {}
  void AppendLogInfo(const char*, int, int, int, int) override {}
  void ChangeParalleRoadState(int) override {}
  void SkipWay(int) override {}
  void PassCamera() override {}
};
