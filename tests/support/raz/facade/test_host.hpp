#pragma once
// A host for the car engine, as the navigation bridge is one: it implements
// every slot of `IFrameForRAZ`, records each call with copies of its
// arguments (texts and bytes included, since the engine's buffers do not
// outlive the call), answers the two synchronous questions, and performs
// `RequestHTTP` from a script.
//
// Requests. Each `RequestHTTP` takes the next `Reply` of the script (or the
// default reply) and carries it out:
//   - `Inline`: on the calling engine thread, inside `RequestHTTP`;
//   - `Later`: on the host's own delivery thread, after the call returned;
//   - `Held`: not at all until the test calls `Deliver(connectionId, reply)`.
// A null url is ignored: no state is ever reported for it.
// Delivery keeps the host's rule: at most one `ReceiveNetData` (only for a
// reply with data), then exactly one `SetNetRequestState`, with the model
// the engine handed over. Every other sequence is recorded as a violation.
//
// Threads: every slot may be called from any engine thread; records are
// guarded by one mutex. The delivery thread is stopped (and joined) by
// `StopDeliveries` or the destructor; the engine must outlive deliveries
// that are still queued, so call StopDeliveries before destroying it or
// destroy the engine while deliveries are under way on purpose.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raz/core/facade/iframe_for_raz.hpp"

class ITBT;

namespace test_support {

// One recorded host call.
struct HostCall {
  std::string op;                   // slot name, e.g. "RequestHTTP"
  std::vector<int> ints;            // integer arguments in order
  std::string url;                  // RequestHTTP
  std::string header;               // RequestHTTP
  std::vector<unsigned char> bytes; // request body, picture bytes
  std::u16string text;              // UTF-16 texts
  bool nullText = false;
  tag_DGNaviInfo naviInfo;          // UpdateNaviInfo
  tag_CarLocation location;         // CarLocationChange
  std::vector<tag_RouteCameraInfo> cameras;  // UpdateCameraInfo
};

struct Reply {
  enum class When { Inline, Later, Held };
  When when = When::Later;
  std::optional<std::string> data;  // sent through ReceiveNetData when set
  int state = 1;                    // final state
};

class TestHost final : public IFrameForRAZ {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The engine that receives replies (not owned).
  void SetEngine(ITBT* engine);
  // Replies taken in order by the next requests; then `defaultReply`.
  void Script(std::vector<Reply> replies);
  void SetDefaultReply(Reply reply);
  void SetPlayState(int state) { m_playState.store(state); }
  void SetMatchRouteAnswer(int answer) { m_matchAnswer.store(answer); }
  // Runs inside RequestHTTP after recording, on the engine's thread.
  void OnRequest(std::function<void(const HostCall&)> hook);

  // Carries out `reply` for a request the host held, on the calling thread.
  void Deliver(int connectionId, const Reply& reply);
  // Waits for queued deliveries to finish and joins the delivery thread.
  void StopDeliveries();

  std::vector<HostCall> Calls() const;
  std::vector<std::string> Ops() const;
  std::vector<HostCall> CallsOf(const std::string& op) const;
  std::size_t Count(const std::string& op) const;
  std::vector<std::string> Violations() const;
  // Deliveries that have finished (reply and state handed to the engine).
  int Delivered() const { return m_delivered.load(); }
  void Clear();

  // --- IFrameForRAZ ---
  void RequestHTTP(int model, int connectionId, int type, const char* url, const char* header, const char* body,
                   int length) override;
  void UpdateNaviInfo(tag_DGNaviInfo& info) override;
  void ShowCross(int format, const unsigned char* buffer1, const unsigned char* buffer2, int size1,
                 int size2) override;
  void HideCross() override;
  void ShowLaneInfo(const unsigned char* back, const unsigned char* select) override;
  void HideLaneInfo() override;
  void PlayNaviSound(int soundType, const char16_t* text, int length, int scene) override;
  void EndEmulatorNavi() override;
  void ArriveWay(int wayId) override;
  void OffRoute(int status) override;
  void RerouteForTMC(int routeId, int savedSeconds, int kind) override;
  void RouteDestroy() override;
  void CarLocationChange(tag_CarLocation location) override;
  void SetRouteRequestState(int state) override;
  void TMCUpdate(int hour, int minute, int second) override;
  void ShowTrafficPanel(const unsigned char* picture, int size) override;
  void HideTrafficPanel() override;
  int GetPlayState() override;
  void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) override;
  void NotifyMessage(int type, int p1, int p2, const char16_t* text) override;
  int MatchRouteChanged(int routeId) override;
  void UpdateTrafficFacility(TrafficFacilityInfo& info) override;
  void UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) override;
  void UpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) override;
  void UpdateTrack(int count, const tag_TrackPosition* positions) override;

 private:
  struct Pending {
    int model;
    int connectionId;
    Reply reply;
  };
  struct Life {
    int connectionId;
    int model;
    int replies = 0;
    int states = 0;
  };

  void Record(HostCall call);
  void Carry(int model, int connectionId, const Reply& reply);
  void DeliveryLoop();
  Life* FindLifeLocked(int connectionId);

  mutable std::mutex m_mutex;
  std::vector<HostCall> m_calls;
  std::vector<std::string> m_violations;
  std::deque<Reply> m_script;
  Reply m_defaultReply;
  std::vector<Life> m_lives;
  std::function<void(const HostCall&)> m_onRequest;
  std::atomic<ITBT*> m_engine{nullptr};
  std::atomic<int> m_playState{0};
  std::atomic<int> m_matchAnswer{0};
  std::atomic<int> m_delivered{0};

  std::mutex m_queueMutex;
  std::condition_variable m_queueCond;
  std::deque<Pending> m_queue;
  bool m_stopping = false;
  bool m_busy = false;
  std::thread m_worker;
};

}  // namespace test_support
