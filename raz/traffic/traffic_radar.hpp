#pragma once
// The traffic services module as the facade sees it: owns the traffic radio
// and the adapter it calls back through, applies the three traffic switches
// and keeps its own list of the radio's outstanding host requests, so that
// replies and final states handed in by connection id reach the radio with
// the radio's request code.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "raz/traffic/itraffic_radar.hpp"
#include "raz/traffic/itraffic_radio.hpp"

class CTrafficRadar;

class CTrafficNaviStatus {
 public:
  virtual ~CTrafficNaviStatus() = default;
  void SetPlayTrafficRadio(int v) { m_playRadio = v; }
  int GetPlayTrafficRadio() const { return m_playRadio; }
  void SetShowTrafficPanel(int v) { m_showPanel = v; }
  int GetShowTrafficPanel() const { return m_showPanel; }
  void SetPlayFlag(int v) { m_playFlag = v; }
  int GetPlayFlag() const { return m_playFlag; }

 private:
  std::atomic<int> m_playRadio{1};
  std::atomic<int> m_showPanel{1};
  std::atomic<int> m_playFlag{1};
};

class CFrameForTrafficRadio final : public IFrameForTrafficRadio {
 public:
  explicit CFrameForTrafficRadio(CTrafficRadar* radar) : m_radar(radar) {}
  int NetRequestHTTP(int code, const char* url, const char* header, const char* body, int length,
                     int method) override;
  void ShowTrafficPanel(const unsigned char* data, int length) override;
  void HideTrafficPanel() override;
  int PlayNaviSound(int type, const char16_t* text, int length) override;
  void NotifyTrafficRequestState(int kind, int state) override;
  int GetPlayTrafficVoice() override;
  void NotifyRequestTrafficInfo() override;
  int IsSpareTime() override;
  void GetTime(int32_t out[6]) override;
  void UpdateTrafficFacility(TrafficFacilityInfo& info) override;
  int isNaving() override;
  void RecordTrafficLog(int kind, const char* data, int length, int a, int b, int c) override;

 private:
  CTrafficRadar* m_radar;
};

class CTrafficRadar final : public ITrafficRadar {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr int kLastId = 0xFFFFFFF;

  // With `radio` given (tests), that radio is used and not released.
  explicit CTrafficRadar(ITrafficRadio* radio = nullptr);
  ~CTrafficRadar() override;

  int Init(IFrameForTrafficRadar* frame, const char* userCode, const char* userBatch,
           const char* deviceId) override;
  void ReceiveNetData(int connectionId, const unsigned char* data, int length) override;
  void SetNetRequestState(int connectionId, int state) override;
  int RequestTrafficInfo(int count, const double* points) override;
  int PlayTrafficRadarAround(int kind, double longitude, double latitude, int radius) override;
  int PlayTrafficRadarManual(int count, const double* points) override;
  int PlayWholeRouteTraffic(int x, int y, int n, const int16_t* values) override;
  void OpenTrafficRadio() override;
  void CloseTrafficRadio() override;
  void OpenTrafficPanel() override;
  void CloseTrafficPanel() override;
  void SetIsExtract(int on) override;
  void SetRequestFreq(int freq) override;
  void SetURLAddress(const char* text) override;
  void SetLogPath(const char* text) override;
  const char* GetVersion() override;
  void SetGPSInfor(tag_ProbeInformation& probe) override;
  tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) override;
  void SetPlayTrafficFlag(int flag) override;
  void SetDeviceID(const char* text) override;
  void SetUserCode(const char* text) override;
  void SetDetectedMode(int mode) override;

  void Destroy();
  int NetRequestHTTP(int code, const char* url, const char* header, const char* body, int length, int method);
  void GetTime(int32_t out[6]);
  void RecordTrafficLog(int kind, const char* data, int length, int a, int b, int c);

  IFrameForTrafficRadar* Frame() const { return m_frame; }
  CTrafficNaviStatus* Status() const { return m_status; }
  int ConnectionCount();
  const char* LogPath() const { return m_logPath; }
  // Sets the last connection id handed out (tests of the wrap-around).
  void SetLastConnectionId(int id);

 private:
  struct Connection {
    int id = 0, code = 0, state = 0;  // state: 1 sent, 2 reply received, 0 finished
  };
  void CorrectConnectionList();

  IFrameForTrafficRadar* m_frame = nullptr;
  CTrafficNaviStatus* m_status = nullptr;
  ITrafficRadio* m_radio = nullptr;
  bool m_ownRadio = true;
  CFrameForTrafficRadio* m_adapter = nullptr;
  std::mutex m_mutex;
  int m_lastId = 0;
  int m_count = 0;
  Connection* m_list = nullptr;
  char m_logPath[512] = {};
  std::mutex m_timeMutex;
  int32_t m_time[6] = {};
};
