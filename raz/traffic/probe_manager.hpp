#pragma once
// Probe collection: logs every fix as a sample, judges whether the car
// drives, stands, turns or lost GPS, cuts batches, thins them to points at
// least 5 s apart and packs them into binary packages of at most 256 bytes
// for the traffic radio, with a result code saying why the batch was cut.

#include <atomic>
#include <cstdint>

#include "raz/baselib/mutex.hpp"

struct tag_ProbeInformation;
struct tag_GPSDataInfo;
class ITrafficRadio;

namespace ProbeMan {

struct CPosSample {
  uint32_t x = 0, y = 0;                // engine units
  uint32_t matchedX = 0, matchedY = 0;
  uint8_t onRoute = 0;
  uint8_t speed = 0;                    // km/h, 0..127
  uint8_t lastPiece = 0;
  uint8_t mainAction = 0;
  int32_t course = 0;
  int32_t time = -1;                    // seconds of the local day
  int32_t metres = -1;                  // from the previously logged sample
  int32_t heading = -1;                 // cached heading to the next sample
  int32_t naviRunning = 0;
  int32_t strategyFour = 0;
};

class IProbeManager {
 public:
  virtual void SetUUID(const char* text) = 0;
  virtual int SetFirstRequestState(int state) = 0;
  virtual void NotifySoundPlayed() = 0;
  virtual void NotifyTrafficRequest() = 0;
  virtual void NotifyTrafficReceived() = 0;
  virtual void SetSampleFrequency(uint16_t frequency) = 0;
  virtual void SetIsExtract(int on) = 0;
  virtual int ProbeProc(const tag_ProbeInformation& fix) = 0;
  // Copies the newest package into `buffer` (at least kMaxPackage bytes).
  virtual void GetProbePackageData(unsigned char* buffer, int& length) = 0;
  // Recent positions, oldest first; the caller owns the array (delete[]).
  virtual tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) = 0;
  virtual ~IProbeManager() = default;
};

class CProbeManager final : public IProbeManager {
 public:
  static constexpr int kRing = 300;
  static constexpr int kBatch = 120;
  static constexpr int kTurns = 21;
  static constexpr int kMaxPackage = 256;

  // `radio` receives every package; may be null (packages are then only kept).
  explicit CProbeManager(ITrafficRadio* radio);

  void SetUUID(const char* text) override;
  int SetFirstRequestState(int state) override;
  void NotifySoundPlayed() override;
  void NotifyTrafficRequest() override;
  void NotifyTrafficReceived() override;
  void SetSampleFrequency(uint16_t frequency) override;
  void SetIsExtract(int on) override;
  int ProbeProc(const tag_ProbeInformation& fix) override;
  void GetProbePackageData(unsigned char* buffer, int& length) override;
  tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) override;

  // Packs the selected points first..last (indexes into the selection) into
  // the package buffer; returns its length. Exposed for the package tests.
  int PackSelection(int first, int last, int result);
  // Points of the next non-final package when `remaining` selected points
  // are left to send; 0 when they all go into the last package.
  static int NextCut(int remaining);
  // Thins the batch into the selection; returns the number selected.
  int ThinBatch();
  int BatchSize() const { return m_batchCount; }
  int LoggedCount() const;
  bool Driving() const { return m_driving; }
  int FirstRequest() const { return m_firstRequest.load(); }
  const unsigned char* Package() const { return m_package; }
  int PackageLength() const { return m_packageLength; }

 private:
  CPosSample& Newest(int k);  // k-th newest logged sample, k < LoggedCount()
  bool GpsLogged(const tag_ProbeInformation& fix, double metres);
  bool TempParkJudge();
  void DriveStateJudge();
  bool UpdateLastDriveTime();
  bool IsBigAngleDiff();
  bool IsSwitchToOtherState();
  bool IsGPSBreakoff();
  bool IsTurning();
  bool IsUploadByTime(bool breakFlag, double metres);
  bool IsUploadByGrow();
  void UploadProbe();
  void SendPackage(int length, int result);
  const CPosSample& TurnItem(int k) const;  // k-th newest turn item

  RAZ_BaseLib::Mutex m_mutex;
  ITrafficRadio* m_radio;
  CPosSample m_ring[kRing];
  uint16_t m_logIndex = 0;
  bool m_everLogged = false;
  CPosSample m_batch[kBatch];
  int m_batchCount = 0;
  int m_frequency = 60;
  int m_selCapacity = 38;
  int m_selection[kBatch];
  int m_selCount = 0;
  CPosSample m_turns[kTurns];
  int m_turnCount = 0;       // runs 1..41, then continues from 21
  int m_turnsSincePark = 0;
  int m_parkIndex = -1;
  unsigned char m_package[kMaxPackage] = {};
  int m_packageLength = 0;
  int m_year = 0, m_month = 0, m_day = 0;
  int m_current = 0;
  int m_driveTime = -1;
  int m_turnTime = -1;
  std::atomic<int> m_currentShared{0};
  std::atomic<uint64_t> m_newestPos{0};  // x << 32 | y of the newest logged sample
  std::atomic<int> m_soundTime{-1};
  std::atomic<uint64_t> m_soundPos{0};  // x << 32 | y
  std::atomic<int> m_trafficRequestTime{-1};
  uint32_t m_anchorX = 0, m_anchorY = 0;
  int m_result = 1;
  bool m_turnFlag = false;
  bool m_driving = false;
  bool m_naviDrive = false;
  bool m_navi = false;
  std::atomic<int> m_firstRequest{1};
  std::atomic<int> m_sendCounter{0};
  std::atomic<int> m_anySent{0};
  std::atomic<int> m_trafficReceived{0};
  int m_isExtract = 0;
  char m_uuid[64] = {};
};

class CProbeManFactory {
 public:
  static IProbeManager* GetInstance(ITrafficRadio* radio);
  static void Release();
};

}  // namespace ProbeMan
