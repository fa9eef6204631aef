/*
 * Declares the two sides of the traffic radar as pure interfaces. The facade calls down through
 * one of them, starting with Init, which receives the object behind the other, and the radar calls
 * back up through that object. A network request leaves through NetRequestHTTP, and its outcome
 * comes back through ReceiveNetData or SetNetRequestState, or during the call itself when it is
 * refused.
 */
#pragma once
// The traffic radar as the facade drives it (`ITrafficRadar`) and the
// callbacks it makes (`IFrameForTrafficRadar`, implemented by the facade's
// traffic-radar frame).

#include <cstdint>

// Forward declarations are enough, since the signatures below use these types only by pointer or
// reference; code that reads their fields must include the defining headers.
struct tag_ProbeInformation;
struct tag_GPSDataInfo;
struct TrafficFacilityInfo;

// Request codes of the traffic radio; the frame maps them to request models.
enum TrafficRequestCode : int {
  // The numbers are written out one by one, so adding a name does not move the codes that the
  // frame maps.
  TrafficRequestLogon = 0x1000001,
  TrafficRequestLogout = 0x1000002,
  TrafficRequestFront = 0x1000003,
  TrafficRequestReserved = 0x1000004,  // never sent
  TrafficRequestWholeRoute = 0x1000005,
  TrafficRequestAround = 0x1000006,
};

class IFrameForTrafficRadar {
 public:
  // 1 when sent; when refused the radar has already heard state 2.
  virtual int NetRequestHTTP(int requestCode, int requestId, int type, const char* url, const char* header,
                             const char* body, int length) = 0;
  virtual void ShowTrafficPanel(const unsigned char* picture, int size) = 0;
  virtual void HideTrafficPanel() = 0;
  virtual int IsSpareTime() = 0;
  virtual int PlayNaviSound(int kind, const char16_t* text, int length) = 0;
  virtual void NoticeRequestTrafficInfor() = 0;
  virtual void NoticeTrafficRequestState(int p1, int p2) = 0;
  virtual void UpdateTrafficFacility(TrafficFacilityInfo& info) = 0;
  virtual int isNaving() = 0;
  virtual void AppendLogInfo(int kind, const char* data, int length, int ignored, int timeStamp, int lineEnd) = 0;
  virtual ~IFrameForTrafficRadar() = default;
};

class ITrafficRadar {
 public:
  virtual int Init(IFrameForTrafficRadar* frame, const char* userCode, const char* userBatch,
                   const char* deviceId) = 0;
  virtual void ReceiveNetData(int connectionId, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int connectionId, int state) = 0;
  virtual int RequestTrafficInfo(int count, const double* points) = 0;
  virtual int PlayTrafficRadarAround(int kind, double longitude, double latitude, int radius) = 0;
  virtual int PlayTrafficRadarManual(int count, const double* points) = 0;
  // Takes numbers, while the radio's call of the same name takes one text list.
  virtual int PlayWholeRouteTraffic(int x, int y, int n, const int16_t* values) = 0;
  virtual void OpenTrafficRadio() = 0;
  virtual void CloseTrafficRadio() = 0;
  virtual void OpenTrafficPanel() = 0;
  virtual void CloseTrafficPanel() = 0;
  virtual void SetIsExtract(int on) = 0;
  virtual void SetRequestFreq(int freq) = 0;
  virtual void SetURLAddress(const char* text) = 0;
  virtual void SetLogPath(const char* text) = 0;
  virtual const char* GetVersion() = 0;
  virtual void SetGPSInfor(tag_ProbeInformation& probe) = 0;
  // `count` is a reference, so it can carry the wish in and the number delivered out; the array
  // follows the new[] and delete[] rule of tag_GPSDataInfo.
  virtual tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) = 0;
  virtual void SetPlayTrafficFlag(int flag) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual void SetUserCode(const char* text) = 0;
  virtual void SetDetectedMode(int mode) = 0;
  virtual ~ITrafficRadar() = default;
};

class CTrafficRadarFactory {
 public:
  static ITrafficRadar* GetInstance();
  static void Release();
};
