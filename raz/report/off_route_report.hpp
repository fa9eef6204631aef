#pragma once
// The off-route report: what happened around an accepted off-route event
// during GPS navigation, the GPS trail before and after it and the shape of
// the route around it, uploaded to the route-status service through the
// vehicle-position frame (request id 100, which the frame files as model
// 101). Replies and outcomes are only logged.
//
// States: idle (not navigating) -> collecting samples (navigating) -> a
// report pending after an event -> completed and uploaded -> collecting.
// StopNavi drops a pending report; StartGpsNavi empties the ring.
//
// Threads: events, samples and the upload come on the vehicle-position
// thread; the request outcome and reply on the host's networking thread
// (they only log). Navigation start, stop and the route may be set from the
// facade's threads, so one mutex guards the reporter's state.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "raz/position/vp_location.hpp"

class IFrameForVP;

namespace raz {

class IRoute;

// One off-route sample as vehicle position fills it.
struct tag_OffRtRptData {
  uint32_t time = 0;       // low 32 bits of the fix time, seconds
  uint32_t lon = 0;        // engine units
  uint32_t lat = 0;
  uint16_t speed = 0;      // km/h x 100
  uint16_t course = 0;     // degrees
  uint16_t threshold = 0;  // the matcher's off-route threshold (0 for raw fixes)
  uint8_t onRoute = 0;
  uint8_t matched = 0;     // 1 from the matcher, 0 a raw fix
};

// The last 100 samples.
class COffRtRptDataCache {
 public:
  static constexpr int kCapacity = 100;

  // Drops a still sample (speed 0, under 1 m from the last one added).
  // True when stored.
  bool AddData(const tag_OffRtRptData& sample);
  // n-th newest, n < GetDataCount().
  const tag_OffRtRptData& GetLastDataByIdx(int n) const;
  int GetDataCount() const { return m_count < kCapacity ? int(m_count) : kCapacity; }
  void Clean();

 private:
  std::vector<tag_OffRtRptData> m_ring = std::vector<tag_OffRtRptData>(kCapacity);
  uint64_t m_count = 0;
  tag_OffRtRptData m_last;
};

class COffRouteReport {
 public:
  static constexpr int kRequestId = 100;
  static constexpr const char* kReportPath = "/RouteStatusService/OffRoute/ReportLog.do?";
  static constexpr const char* kVersion = "BASE_3.5.4.r1_15-10-24_local";
  // Where reports go when no address was set; the host part is a setting.
  static constexpr const char* kDefaultAddress = "https://localhost";

  COffRouteReport(const char* deviceId, IFrameForVP* frame);

  // "scheme://host:port" of the route-status service; without it the
  // frame's setting ("routeStatusAddress") or the default is used.
  void SetServiceAddress(const char* address);
  void SetNaviRoute(IRoute* route);
  void StartGpsNavi();
  void StopNavi();
  void NewOffRoute(const VPLocation& lastOnRoute);
  void SetData(const tag_OffRtRptData& sample);
  // Sends the last completed document again: 0 sent (or refused by the
  // facade), 3 compression failed.
  int UploadData();
  void OnSetNetRequestState(int state);
  void OnReceiveNetData(const unsigned char* data, int length);

  bool Pending() const;
  // The last document built (for tests).
  std::string LastDocument() const;

  // The body around a deflated document, as UploadData sends it:
  //   [CRC-16 LE of bytes 2..end][check byte K][padding length p][p bytes][stream]
  // K = low byte of (document length x 31 + stream length); the stream's first
  // two bytes are XORed with K; p = 1 + (time + both lengths) mod 12; the
  // padding bytes come from a linear congruential sequence seeded with the
  // time and K. This only obscures the report; it protects nothing.
  static std::vector<unsigned char> Envelope(const std::vector<unsigned char>& deflated, std::size_t documentLength,
                                             uint32_t time);

 private:
  void BuildEventLocked(VPLocation location);
  void CompleteLocked();
  int UploadLocked();
  std::string Entry(const tag_OffRtRptData& s) const;
  void Log(const std::string& text);

  mutable std::mutex m_mutex;
  COffRtRptDataCache m_ring;
  IRoute* m_route = nullptr;
  bool m_pending = false;
  int m_furtherEvents = 0;
  std::string m_gps, m_routePart, m_document;
  std::vector<unsigned char> m_upload;
  int m_sinceEvent = 0;
  IFrameForVP* m_frame;
  bool m_navigating = false;
  std::string m_deviceId;
  std::string m_naviId;
  std::string m_address = kDefaultAddress;
  bool m_addressSet = false;  // else the frame's setting, when it has one
  int m_strategy = 0;
  int m_routeIndex = 0;
  uint32_t m_ts = 0;
  int m_offc = 0;
  uint32_t m_baseLon = 0, m_baseLat = 0;
  int m_tw = -1, m_offts = 0, m_foffts = -1, m_fts = -1, m_fg = 0;
};

}  // namespace raz
