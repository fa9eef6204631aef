#pragma once
// The traffic radio: the client of the traffic information service. It logs
// on and stays logged on, asks what lies ahead of the car (carrying the newest
// probe package), around a point or along the whole route, reads the XML
// answers and speaks their texts through its frame. Front answers also bring
// the road furniture near the car for the camera alerts.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/baselib/thread.hpp"
#include "raz/traffic/itraffic_radio.hpp"
#include "raz/traffic/traffic_facility.hpp"
#include "raz/traffic/traffic_info.hpp"
#include "raz/traffic/traffic_info_filter.hpp"

class TiXmlElement;
class COffRouteEECamera;
namespace ProbeMan {
class IProbeManager;
}

class CTrafficRadio final : public ITrafficRadio, private RAZ_BaseLib::IRunnable {
 public:
  static constexpr const char* kVersion = "BASE_3.5.4.r1_15-10-24_local";
  static constexpr const char* kDefaultURL = "https://localhost/RouteStatusService/Handle.do?";
  static constexpr const char* kDefaultWholeRouteURL = "https://localhost:7150";
  static constexpr int kMaxReply = 102400;
  // The request codes the radio hands to the frame's NetRequestHTTP.
  static constexpr int kLogon = 0x1000001, kLogout = 0x1000002, kFront = 0x1000003, kReserved = 0x1000004,
                       kWholeRoute = 0x1000005, kAround = 0x1000006;

  // `startThread` false leaves the logon thread off (tests drive the logon
  // through the replies).
  explicit CTrafficRadio(bool startThread = true);
  ~CTrafficRadio() override;

  int Initial(IFrameForTrafficRadio* frame, const char* unused, const char* userCode, const char* userBatch,
              const char* deviceId) override;
  int RequestTraffic(int count, const double* points, int play, int manual) override;
  void UpdateConnectInfo(int code, int connectionId) override;
  void SetNetRequestState(int code, int connectionId, int state) override;
  int ReceiveNetData(int code, int connectionId, const unsigned char* data, int length) override;
  void UpdatePF(const unsigned char* package, int length, int result) override;
  int PlayTrafficRadioAround(int kind, double longitude, double latitude, int radius) override;
  int PlayTrafficRadarManual(int count, const double* points) override;
  int PlayWholeRouteTraffic(int x, int y, const char* list) override;
  void SetGPSInfor(tag_ProbeInformation& probe) override;
  void SetRequestFreq(int freq) override;
  void SetIsExtract(int on) override;
  tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) override;
  void SetURLAddress(const char* text) override;
  void SetDeviceID(const char* text) override;
  void SetUserCode(const char* text) override;
  void OnRecordLog(int kind, const char* data, int length, int a, int b, int c) override;
  void OffsetCoor(double& longitude, double& latitude) override;
  void SetDetectedMode(int mode) override;

  void SetWholeRouteURL(const char* text);
  bool LoggedIn() const { return m_loggedIn != 0; }
  int64_t Pid() const { return m_pid; }
  int RequestMode() const { return m_requestMode; }
  COffRouteEECamera* Camera() const { return m_camera; }
  // One logon attempt as the thread makes it (waits for the answer).
  bool AdjustLogin();
  // Seconds of the pauses the thread takes after failed logons, in order.
  static int RetryPauseMs(int failures);

 private:
  struct Parsed;
  void run() override;
  void AdjustLogout();
  int ModeOfConnection(int connectionId);
  bool RequestFrontTraffic(int count, const double* points, int play, std::string& url);
  bool PrepareText(const unsigned char* data, int length);
  int CheckConnectState(TiXmlElement* root);
  bool ParseLogon();
  void ParseLogout();
  bool ParseTrafficInfo(TrafficInfo& info, bool& furnitureNew);
  bool ParseTrafficStatus();
  void ParseWholeRoute();
  bool AddText(const char* text, int encoding);
  int PlayTexts(const std::vector<std::string>& texts, int voiceType);
  int Send(int code, const std::string& url, const char* body, int length);
  void ForceLogout();

  // Context of the last 32 front queries: connection id, time of day, mode.
  struct Context {
    int id = 0, time = 0, mode = 0;
  };
  std::mutex m_ringMutex;
  Context m_ring[32];
  int m_ringIndex = 0;

  std::atomic<int> m_stop{0};
  std::atomic<int> m_loggedIn{0};
  int m_compress = 1;
  bool m_startThread;
  RAZ_BaseLib::Thread* m_thread = nullptr;
  RAZ_BaseLib::Mutex m_mutex;       // the thread's waits and their wake-ups
  bool m_logonAnswered = false;     // guarded by m_mutex
  std::recursive_mutex m_work;      // strings, texts, buffers, furniture
  IFrameForTrafficRadio* m_frame = nullptr;
  ProbeMan::IProbeManager* m_probe = nullptr;
  COffRouteEECamera* m_camera = nullptr;
  std::string m_url, m_pincode, m_userCode, m_userBatch, m_deviceId;
  std::string m_wholeRouteURL = kDefaultWholeRouteURL;
  std::vector<std::string> m_texts;  // GB 18030, at most five
  std::atomic<int64_t> m_pid{0};
  std::atomic<int> m_fixTime{0};
  std::atomic<int> m_fixSpeed{0};
  std::atomic<int> m_requestMode{1};
  CTrafficInfoFilter m_filter;
  std::vector<unsigned char> m_reply;  // text of the reply being read, zero-terminated
  int m_encoding = 0;                  // 1 GB 18030, 2 UTF-8, 3 UTF-16
  unsigned char m_package[256] = {};
  int m_packageLength = 0;
  std::atomic<int> m_firstTraffic{0};
  std::vector<TrafficFacility*> m_furniture;
  std::atomic<int> m_detectedMode{0};
};

class CTrafficRadioFactory {
 public:
  static ITrafficRadio* GetInstance();
  static void Release();
};
