/*
 * Declares how the traffic radar and the radio client talk to each other: the radar drives the
 * client through one interface and serves it through the other, handed over in Initial. The
 * client's requests leave with a request code but no connection id; UpdateConnectInfo names code
 * and connection together, and states and answers arrive with both.
 */
#pragma once
// The traffic radio client as the traffic radar drives it (`ITrafficRadio`)
// and the radar-side callbacks it makes (`IFrameForTrafficRadio`).

#include <cstdint>

#include "raz/traffic/itraffic_radar.hpp"

struct tag_ProbeInformation;
struct tag_GPSDataInfo;
struct TrafficFacilityInfo;

class IFrameForTrafficRadio {
 public:
  virtual int NetRequestHTTP(int code, const char* url, const char* header, const char* body, int length,
                             int method) = 0;
  virtual void ShowTrafficPanel(const unsigned char* data, int length) = 0;
  virtual void HideTrafficPanel() = 0;
  // The camera alerts pass the length in UTF-16 units, not bytes, with type 1 for speech and 8 for
  // the sound on passing a camera.
  virtual int PlayNaviSound(int type, const char16_t* text, int length) = 0;
  virtual void NotifyTrafficRequestState(int kind, int state) = 0;
  virtual int GetPlayTrafficVoice() = 0;
  virtual void NotifyRequestTrafficInfo() = 0;
  virtual int IsSpareTime() = 0;
  // The size in brackets is not enforced by the language: the caller must supply room for six
  // values.
  virtual void GetTime(int32_t out[6]) = 0;
  // The camera alerts send type -1 to take the shown facility away.
  virtual void UpdateTrafficFacility(TrafficFacilityInfo& info) = 0;
  virtual int isNaving() = 0;
  virtual void RecordTrafficLog(int kind, const char* data, int length, int a, int b, int c) = 0;
  virtual ~IFrameForTrafficRadio() = default;
};

class ITrafficRadio {
 public:
  virtual int Initial(IFrameForTrafficRadio* frame, const char* unused, const char* userCode, const char* userBatch,
                      const char* deviceId) = 0;
  virtual int RequestTraffic(int count, const double* points, int play, int manual) = 0;
  virtual void UpdateConnectInfo(int code, int connectionId) = 0;
  virtual void SetNetRequestState(int code, int connectionId, int state) = 0;
  virtual int ReceiveNetData(int code, int connectionId, const unsigned char* data, int length) = 0;
  // The probe manager refills the same buffer for its next package, so an implementation must copy
  // any bytes it keeps beyond the call.
  virtual void UpdatePF(const unsigned char* package, int length, int result) = 0;
  virtual int PlayTrafficRadioAround(int kind, double longitude, double latitude, int radius) = 0;
  virtual int PlayTrafficRadarManual(int count, const double* points) = 0;
  virtual int PlayWholeRouteTraffic(int x, int y, const char* list) = 0;
  virtual void SetGPSInfor(tag_ProbeInformation& probe) = 0;
  virtual void SetRequestFreq(int freq) = 0;
  virtual void SetIsExtract(int on) = 0;
  virtual tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) = 0;
  virtual void SetURLAddress(const char* text) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual void SetUserCode(const char* text) = 0;
  virtual void OnRecordLog(int kind, const char* data, int length, int a, int b, int c) = 0;
  virtual void OffsetCoor(double& longitude, double& latitude) = 0;
  virtual void SetDetectedMode(int mode) = 0;
  virtual ~ITrafficRadio() = default;
};
