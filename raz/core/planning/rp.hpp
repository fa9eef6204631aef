#pragma once
// The route planner: writes the planning request for the route service,
// hands it to the facade for the host to perform, decodes the reply into the
// route store and reports the outcome as a route request state.
//
// Request types: 2 for a planning request, 3 for a silent one (planned in
// the background); the facade gives the type back with the reply and the
// final network state.
//
// Outcome of one request (what SetRouteRequestState receives):
//   reply decoded completely           -> 1
//   network failed, timed out, or the
//   request finished without any reply -> 2
//   cancelled                          -> 15
//   reply refused                      -> mapped from the decoder's code
//                                         (RouteRequestStateOfError)
// Routes of a reply that did not decode completely are removed before the
// state is reported, so refused replies never fill the route store.
//
// Texts that go into the document are XML-escaped; settings with control
// characters are refused (the old value stays), so no setting can add
// attributes, elements or header lines.
//
// Threads: no lock of its own. Requests come on the facade's caller's
// thread, replies and states on the host's networking thread; decoding runs
// with the route store locked.

#include <atomic>
#include <cstdint>
#include <string>

#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/path_decoder.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/core/route/i_route_manager.hpp"

class CRP final : public IRP {
 public:
  static constexpr size_t kDocumentSize = 4096;
  static constexpr size_t kAvoidBlockSize = 2048;
  static constexpr size_t kTextSize = 128;
  static constexpr size_t kAddressSize = 256;
  static constexpr const char* kSdkVersion = "BASE_3.5.4.r1_15-10-24_local";
  static constexpr const char* kVersion = "2.5.2";
  static constexpr const char* kServicePath = "/RouteStatusService/forward/CloudRouteCalc.do?Vers=2.5.2";
  // The route service's host when no address is set.
  static constexpr const char* kDefaultServiceHost = "http://127.0.0.1:8900";
  static constexpr int kRequestPlan = 2;
  static constexpr int kRequestSilent = 3;

  CRP();
  ~CRP() override;
  CRP(const CRP&) = delete;
  CRP& operator=(const CRP&) = delete;

  int Init(IFrameForRP* frame, raz::IRouteManager* routes, const char* userCode, const char* deviceId) override;
  int HttpRequestRouteWithPOI(tag_RouteSetting& setting, tag_PointOfInterest* starts, int startCount,
                              tag_PointOfInterest* ends, int endCount, tag_PointOfInterest* vias,
                              int viaCount) override;
  void ReceiveNetData(int requestType, const unsigned char* data, int length) override;
  void SetNetRequestState(int requestType, int state) override;
  int PushRouteData(const unsigned char* data, int length) override;
  void SetUserID(const char* text) override;
  void SetUserKey(const char* text) override;
  void SetVehicleID(const char* text) override { setText(m_plate, text); }
  void SetURLAddress(const char* text) override;
  void SetUserCode(const char* text) override { setText(m_userCode, text); }
  void SetDeviceID(const char* text) override { setText(m_deviceId, text); }
  int GetRouteType() override { return m_routeType; }
  int GetRouteFlag() override { return int(m_flag); }
  void NotifyUseSilenceRoute() override;
  void SetAvoidLinkerPointsToXml(const tag_GeoPoint* points, int linkCount) override;

  // The document of the last request that was built (for tests and logs).
  const std::string& LastDocument() const { return m_xml; }

 private:
  // The car's last matched place on the navigation route.
  struct MatchedPlace {
    uint32_t segment = 0, link = 0, point = 0;
    tag_GeoPoint pos;
    uint32_t segmentRemain = 0;  // metres left on the segment
  };
  // One key point of the route ahead.
  struct KeyPoint {
    tag_GeoPoint pos;
    int formWay = 0, roadClass = 0, heading = 0;
  };

  static void setText(std::string& field, const char* text, size_t size = kTextSize);
  // Appends when the document stays below its size with `reserve` bytes
  // still free after the fragment (room for closing tags that must follow);
  // false, and nothing appended, when it would not.
  bool append(const std::string& fragment, size_t reserve = 0);
  int decodeReply(const unsigned char* data, int length);
  int buildAndSend(const tag_RouteSetting& setting, tag_PointOfInterest* starts, int startCount,
                   tag_PointOfInterest* ends, int endCount, tag_PointOfInterest* vias, int viaCount);
  bool writeEndPoints(tag_PointOfInterest* ends, int endCount);
  void refreshMatchedPlace(raz::IRoute* route);
  void writeRoutePoints(raz::IRoute* route);
  void writeLinkPoint(raz::IRoute* route);
  static KeyPoint headPoint(const raz::CRouteSegment& seg);
  static KeyPoint tailPoint(const raz::CRouteSegment& seg, uint32_t link);
  static KeyPoint pointOnEdge(const raz::CRouteSegment& seg, uint32_t link, uint32_t from, double fraction);
  static KeyPoint pointAt(const raz::CRouteSegment& seg, uint32_t link, tag_GeoPoint at, uint32_t edgeFrom);

  IFrameForRP* m_frame = nullptr;
  raz::IRouteManager* m_routes = nullptr;
  CPathDecoder* m_decoder = nullptr;

  std::string m_userId, m_userKey, m_plate, m_userCode, m_deviceId, m_address;
  int m_routeType = 0;
  uint32_t m_flag = 0;
  std::string m_xml;
  std::string m_avoidBlock;
  MatchedPlace m_place;
  bool m_fresh = false;
  bool m_firstReroute = false;
  uint32_t m_lastTick = 0;
  // Per request type (plan, silent): a reply arrived since the request went out.
  // Set by a request on the caller's thread, read and cleared by its outcome on
  // the thread that reports it (a cancel may report while the next request
  // is being sent).
  std::atomic<bool> m_gotReply[2] = {false, false};
};

