#pragma once
// The walking route planner: writes the XML body of a walking route request
// and hands it to the facade's frame; decodes the reply (or bytes the host
// pushes) into the route manager under its lock and reports the outcome as
// a route request state.
//
// Threads: RequestRoute on the caller's thread, replies and final states on
// the host's worker threads.

#include <optional>
#include <string>

#include "vudo/core/planning/irp.hpp"
#include "vudo/core/planning/path_decoder.hpp"

namespace vudo {

class CRP : public IRP {
 public:
  static constexpr const char* kPath = "ws/transfer/navigation/foot/";
  static constexpr int kKindOrdinary = 1;
  static constexpr int kKindSilent = 16;
  // Settings keep at most this many bytes.
  static constexpr size_t kTextCapacity = 127;
  // Bodies beyond this size are refused rather than sent.
  static constexpr size_t kMaxBody = 64 * 1024;

  CRP() = default;
  ~CRP() override;

  int Init(IFrameForRP* frame, IRouteManager* routes, const char* userCode, const char* deviceId) override;
  int RequestRoute(const tag_RouteSetting& setting, const tag_ChildPoiInfo* starts, int startCount,
                   const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount) override;
  int ReceiveNetData(int requestKind, const uint8_t* bytes, int length) override;
  void SetNetRequestState(int requestKind, int state) override;
  int PushRouteData(const uint8_t* bytes, int length) override;
  void SetUserID(const char* text) override { Store(m_userId, text); }
  void SetUserKey(const char* text) override { Store(m_userKey, text); }
  void SetClientDiv(const char* text) override { Store(m_clientDiv, text); }
  void SetUserCode(const char* text) override { Store(m_userCode, text); }
  void SetDeviceID(const char* text) override { Store(m_deviceId, text); }
  int GetRouteType() override { return m_routeType; }
  int GetRouteFlag() override { return m_routeFlag; }

  // The request body, or nothing when a value cannot go into it (a control
  // character in a text, a coordinate that is not a number) or it would
  // pass kMaxBody.
  std::optional<std::string> RequestBody(const tag_RouteSetting& setting, const tag_ChildPoiInfo* starts,
                                         int startCount, const tag_ChildPoiInfo* ends, int endCount,
                                         const tag_ChildPoiInfo* ways, int wayCount) const;
  static int RouteTypeOf(int calcType);
  static int RouteFlagOf(const tag_RouteSetting& setting);
  // The route request state for a decoder error code.
  static int StateOfError(int error);

 private:
  static void Store(std::string& field, const char* text);
  int DecodeLocked(const uint8_t* bytes, int length);
  void Report(int state);

  IFrameForRP* m_frame = nullptr;
  IRouteManager* m_routes = nullptr;
  CPathDecoder* m_decoder = nullptr;
  std::string m_userId, m_userKey, m_userCode, m_deviceId, m_clientDiv;
  int m_routeType = 0;
  int m_routeFlag = 0;
};

// The process's route planner: made on the first GetInstance, deleted by
// Release (which also releases the decoder).
class CRPFactory {
 public:
  static IRP* GetInstance();
  static void Release();
};

}  // namespace vudo
