/*
 * Declares the two sides of guidance as abstract classes, so that neither side needs the other's
 * concrete type. Control enters through `IDG`, which receives its `IFrameForDG` in `Init` and gets
 * the route and the positions from further calls. Results leave in two ways: pushed through the
 * frame's callbacks, or read back through the getters of `IDG`. `CDGFactory` is the access point
 * to the `IDG` object.
 */
#pragma once
// Guidance as the facade drives it (`IDG`) and the callbacks it makes
// (`IFrameForDG`, implemented by the facade's guidance frame).

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {
// Only pointers to the route cross this interface, so the declaration is enough here; code that
// calls into a route has to include its definition.
class IRoute;
}
// These records are passed by pointer or reference only, which keeps their headers out of this
// one. Code that reads a field needs the defining header.
struct tag_TrackPosition;
struct tag_CrossSearchKey;
struct tag_PNGPicture;
struct tag_VectCrossReqInfo;
struct tag_NaviGuide;
struct tag_CameraInfo;
struct tag_DestPoint;
struct tag_NaviStaticInfo;
struct DriveDetail;
struct tag_EventTip;
struct tag_SimpleGpsData;

// 1 normal announcements, 2 novice mode.
enum NaviPlayType : int { kNaviPlayNormal = 1, kNaviPlayNovice = 2 };

// Apart from the destructor each method is pure, so an implementation has to define them all
// before it can be created. A method added here must also be added to `CFrameForDGIdle`, or that
// class turns abstract.
class IFrameForDG {
 public:
  virtual int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void UpdateNaviInfor(tag_DGNaviInfo& info) = 0;
  virtual void UpdateViewCameraInfo(int count, const tag_RouteCameraInfo* cameras) = 0;
  virtual void UpdateTrack(int count, const tag_TrackPosition* positions) = 0;
  virtual void ShowCross(const unsigned char* background, const unsigned char* arrow, int size1, int size2) = 0;
  virtual void HideCross() = 0;
  virtual void ShowLaneInfo(const unsigned char* back, const unsigned char* select) = 0;
  virtual void HideLaneInfo() = 0;
  virtual int PlayNaviSound(int type, const char16_t* text, int length, int scene) = 0;
  virtual void PlaySoundList() = 0;
  virtual void EndEmulatorNavi() = 0;
  virtual void ArriveWay(int wayId) = 0;
  virtual int GetIsEmulator() = 0;
  virtual int GetCarSpeed() = 0;
  virtual int GetRouteCalcType() = 0;
  virtual int GetPlayOneWordUseTime() = 0;
  virtual int GetIsEleyePrompt() = 0;
  virtual int GetIsGPSValid() = 0;
  virtual int RequestFrontTraffic() = 0;
  virtual void OpenTrafficRequest() = 0;
  virtual void CloseTrafficRequest() = 0;
  virtual int IsSpareTime() = 0;
  virtual int GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) = 0;
  virtual int HasCrossLocal(const tag_CrossSearchKey& key) = 0;
  virtual int RequestCross(const tag_CrossSearchKey& key) = 0;
  virtual int ReqestVectCross(tag_VectCrossReqInfo* requests, int count) = 0;
  // Size and picture come back through the references. An implementation may answer 0 without
  // writing them, as `CFrameForDGIdle` does, so initialise them and test the result first.
  virtual int GetVectCrossImg(int id, uint16_t& width, uint16_t& height, unsigned char*& picture) = 0;
  virtual void ShowVectorCross(const unsigned char* picture, int width, int height) = 0;
  virtual void ClearVectCross() = 0;
  virtual void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) = 0;
  virtual void ChangeTollState(int p1, int p2, const char16_t* text) = 0;
  virtual void CarStartMoving() = 0;
  virtual void ReadyToShowEndInfo() = 0;
  virtual void PassTurningPoint() = 0;
  virtual void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) = 0;
  virtual void ChangeParalleRoadState(int state) = 0;
  virtual void SkipWay(int wayId) = 0;
  virtual void PassCamera() = 0;
  // Virtual, so that deleting an implementation through this type runs the derived destructor.
  virtual ~IFrameForDG() = default;
};

// Guidance navigation states (`GetNaviState`): 1 GPS navigation; 4, 5, 6
// paused (`IsPause`); 5 and 6 belong to the emulator.
class IDG {
 public:
  virtual int Init(IFrameForDG* frame, char* workPath) = 0;
  virtual int GetNaviState() = 0;
  virtual int IsPause() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int StartGPSNavi() = 0;
  virtual int StopGPSNavi(int showStatistics) = 0;
  virtual int StartEmulatorNavi() = 0;
  virtual int StopEmulatorNavi() = 0;
  virtual int ManualPlay() = 0;
  virtual int SetNaviRoute(raz::IRoute* route, int fromStart, int segment, int point, tag_GeoPoint position) = 0;
  virtual void SetUserGuideFlag(int flags) = 0;
  // The length of the list comes back in `count`. The `name` pointers in the entries belong to
  // guidance and last only until its next list, so copy a text that has to live longer.
  virtual tag_NaviGuide* GetNaviGuideList(int& count, raz::IRoute* route) = 0;
  virtual tag_CameraInfo* GetAllCamera(int& count, raz::IRoute* route) = 0;
  virtual void VPLocationChange(VPLocation const& location) = 0;
  virtual void SetEmulatorSpeed(int kmh) = 0;
  virtual void SetEmulatorJump() = 0;
  virtual void SetNaviPlayType(NaviPlayType type) = 0;
  virtual void SetIsPlayEleye(int on) = 0;
  virtual void SetPrepareVoiceTime(int msPerCharacter) = 0;
  virtual int SetDestList(tag_DestPoint* points, int count) = 0;
  virtual int IsSoundConflict() = 0;
  virtual void InitDriveStatInfo(int a, int b, int c, int d) = 0;
  virtual void ResetDriveStatInfo() = 0;
  virtual int GetDriveStatInfo(tag_NaviStaticInfo* info) = 0;
  virtual int GetDriveDetail(DriveDetail* detail) = 0;
  virtual void SetGPSTime(unsigned int secondOfDay, int year, int month, int day) = 0;
  virtual void SetContinueStateOnce() = 0;
  virtual int ReloadWorkPath(char const* path, int flag) = 0;
  virtual void SetVoiceType(int type) = 0;
  virtual int GetEventCount() = 0;
  virtual int GetEvents(tag_EventTip* events, int& count) = 0;
  virtual void SetSimpleGps(tag_SimpleGpsData* fix) = 0;
  virtual ~IDG() = default;
};

// Has static members only and deals in the interface type, so callers depend on `IDG` and not on
// the class behind it.
class CDGFactory {
 public:
  static IDG* GetInstance();
  // Takes no argument, so a caller cannot name the instance it means; pointers obtained earlier
  // should not be used after it.
  static void Release();
};
