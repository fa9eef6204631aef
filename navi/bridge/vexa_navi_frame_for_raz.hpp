/*
 * Joins an engine that calls virtual methods to a receiver reached through plain functions with a
 * void pointer in front. Each operation has four parts that must agree: a typedef, a setter, an
 * atomic slot and an override. A call enters through the override, is counted by a CallScope and
 * leaves through the slot. Nothing is queued or copied aside, so the function runs on the engine's
 * calling thread, and the engine waits until it returns.
 */
#pragma once
// The car bridge's callback object: the car engine's host interface made of
// a context (the bridge) and one plain function per operation. Each operation
// calls its function with the context in front, or does nothing (answering 0
// where an answer is due) when the slot or the context is empty.
//
// Threads: the engine calls the operations on its own threads, several at
// once. The slots and the context are written whole (atomically): all of
// them by the bridge before the engine holds the object, and cleared at
// teardown while engine threads may still call. waitForCallsToLeave() then
// returns once no operation is still running a function, so the bridge can
// be torn down with no callback left inside it.
//
// The object owns nothing; the bridge makes and deletes it.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "raz/core/facade/iframe_for_raz.hpp"

// The types from here on mirror the overrides of the class below, each with the context added as
// first parameter. A changed engine signature has to be followed in the typedef, the override and
// the function stored in the slot.
typedef void (*VexaNaviFrameForRAZRequestHTTPFn)(void* context, int model, int connectionId, int type, const char* url,
                                                 const char* header, const char* body, int length);
// The reference is not const, so a function may change the engine's object.
typedef void (*VexaNaviFrameForRAZUpdateNaviInfoFn)(void* context, tag_DGNaviInfo& info);
// The two sizes come after both buffers, not beside them: size1 is passed in the fourth place
// after the context and size2 in the fifth.
typedef void (*VexaNaviFrameForRAZShowCrossFn)(void* context, int format, const unsigned char* buffer1,
                                               const unsigned char* buffer2, int size1, int size2);
typedef void (*VexaNaviFrameForRAZHideCrossFn)(void* context);
// No length travels with these two pointers, so the receiver has to know from elsewhere how much
// it may read.
typedef void (*VexaNaviFrameForRAZShowLaneInfoFn)(void* context, const unsigned char* back,
                                                  const unsigned char* select);
typedef void (*VexaNaviFrameForRAZHideLaneInfoFn)(void* context);
// The text is UTF-16 with an explicit length, so the receiver need not look for a terminator.
typedef void (*VexaNaviFrameForRAZPlayNaviSoundFn)(void* context, int soundType, const char16_t* text, int length,
                                                   int scene);
typedef void (*VexaNaviFrameForRAZEndEmulatorNaviFn)(void* context);
typedef void (*VexaNaviFrameForRAZArriveWayFn)(void* context, int wayId);
typedef void (*VexaNaviFrameForRAZOffRouteFn)(void* context, int status);
typedef void (*VexaNaviFrameForRAZRerouteForTMCFn)(void* context, int routeId, int savedSeconds, int kind);
typedef void (*VexaNaviFrameForRAZRouteDestroyFn)(void* context);
// Passed by value: the function gets its own copy and may keep it after returning.
typedef void (*VexaNaviFrameForRAZCarLocationChangeFn)(void* context, tag_CarLocation location);
typedef void (*VexaNaviFrameForRAZSetRouteRequestStateFn)(void* context, int state);
typedef void (*VexaNaviFrameForRAZTMCUpdateFn)(void* context, int hour, int minute, int second);
typedef void (*VexaNaviFrameForRAZShowTrafficPanelFn)(void* context, const unsigned char* picture, int size);
typedef void (*VexaNaviFrameForRAZHideTrafficPanelFn)(void* context);
// This type and the one for MatchRouteChanged are the two that return a value; the others return
// void.
typedef int (*VexaNaviFrameForRAZGetPlayStateFn)(void* context);
typedef void (*VexaNaviFrameForRAZLockScreenNaviTipsFn)(void* context, const char16_t* text, int length, int turnIcon,
                                                        int segmentRemain);
// Unlike the sound and lock screen texts, this one comes without a length.
typedef void (*VexaNaviFrameForRAZNotifyMessageFn)(void* context, int type, int p1, int p2, const char16_t* text);
typedef int (*VexaNaviFrameForRAZMatchRouteChangedFn)(void* context, int routeId);
typedef void (*VexaNaviFrameForRAZUpdateTrafficFacilityFn)(void* context, TrafficFacilityInfo& info);
// Here the array comes before its count, while the camera and track types below put the count
// first.
typedef void (*VexaNaviFrameForRAZUpdateServiceFacilityFn)(void* context, tag_ServiceFacilityInfo* list, int count);
typedef void (*VexaNaviFrameForRAZUpdateCameraInfoFn)(void* context, int count, const tag_RouteCameraInfo* cameras);
typedef void (*VexaNaviFrameForRAZUpdateTrackFn)(void* context, int count, const tag_TrackPosition* positions);

// Final, and with no destructor of its own that would wait: the caller has to clear the slots and
// wait before the object goes away.
class VexaNaviFrameForRAZ final : public IFrameForRAZ {
 public:
  VexaNaviFrameForRAZ() = default;
  // The atomics, the mutex and the condition variable cannot be copied anyway; deleting the copy
  // states the rule that the engine and the bridge share one object.
  VexaNaviFrameForRAZ(const VexaNaviFrameForRAZ&) = delete;
  VexaNaviFrameForRAZ& operator=(const VexaNaviFrameForRAZ&) = delete;

  // The stored pointer must be the very one the functions cast back to. The functions set by
  // VexaNaviSetupCallback expect a VexaNaviFrameForRAZHandler pointer; a pointer to a derived
  // class passed straight in as void* could hold a different address.
  void setFrameForRAZObj(void* context) { m_context.store(context); }

  // Like the setters after it, this replaces one slot with a sequentially consistent store and
  // waits for nobody. An operation that has already loaded the old function still calls it, and a
  // null argument switches the operation off. Slots are independent, so a reader may see some of
  // them changed and others not yet.
  void setFrameForRAZForRequestHttp(VexaNaviFrameForRAZRequestHTTPFn fn) { m_requestHTTP.store(fn); }
  void setFrameForRAZForUpdateNaviInfo(VexaNaviFrameForRAZUpdateNaviInfoFn fn) { m_updateNaviInfo.store(fn); }
  void setFrameForRAZForShowCross(VexaNaviFrameForRAZShowCrossFn fn) { m_showCross.store(fn); }
  void setFrameForRAZForHideCross(VexaNaviFrameForRAZHideCrossFn fn) { m_hideCross.store(fn); }
  void setFrameForRAZForShowLaneInfo(VexaNaviFrameForRAZShowLaneInfoFn fn) { m_showLaneInfo.store(fn); }
  void setFrameForRAZForHideLaneInfo(VexaNaviFrameForRAZHideLaneInfoFn fn) { m_hideLaneInfo.store(fn); }
  void setFrameForRAZForPlayNaviSound(VexaNaviFrameForRAZPlayNaviSoundFn fn) { m_playNaviSound.store(fn); }
  void setFrameForRAZForEndEmulatorNavi(VexaNaviFrameForRAZEndEmulatorNaviFn fn) { m_endEmulatorNavi.store(fn); }
  void setFrameForRAZForArriveWay(VexaNaviFrameForRAZArriveWayFn fn) { m_arriveWay.store(fn); }
  void setFrameForRAZForOffRoute(VexaNaviFrameForRAZOffRouteFn fn) { m_offRoute.store(fn); }
  void setFrameForRAZForRerouteForTMC(VexaNaviFrameForRAZRerouteForTMCFn fn) { m_rerouteForTMC.store(fn); }
  void setFrameForRAZForRouteDestroy(VexaNaviFrameForRAZRouteDestroyFn fn) { m_routeDestroy.store(fn); }
  void setFrameForRAZForCarLocationChange(VexaNaviFrameForRAZCarLocationChangeFn fn) { m_carLocationChange.store(fn); }
  void setFrameForRAZForSetRouteRequestState(VexaNaviFrameForRAZSetRouteRequestStateFn fn) {
    m_setRouteRequestState.store(fn);
  }
  void setFrameForRAZForTMCUpdate(VexaNaviFrameForRAZTMCUpdateFn fn) { m_tMCUpdate.store(fn); }
  void setFrameForRAZForShowTrafficPanel(VexaNaviFrameForRAZShowTrafficPanelFn fn) { m_showTrafficPanel.store(fn); }
  void setFrameForRAZForHideTrafficPanel(VexaNaviFrameForRAZHideTrafficPanelFn fn) { m_hideTrafficPanel.store(fn); }
  void setFrameForRAZForGetPlayState(VexaNaviFrameForRAZGetPlayStateFn fn) { m_getPlayState.store(fn); }
  void setFrameForRAZForLockScreenNaviTips(VexaNaviFrameForRAZLockScreenNaviTipsFn fn) {
    m_lockScreenNaviTips.store(fn);
  }
  void setFrameForRAZForNotifyMessage(VexaNaviFrameForRAZNotifyMessageFn fn) { m_notifyMessage.store(fn); }
  void setFrameForRAZForMatchRouteChanged(VexaNaviFrameForRAZMatchRouteChangedFn fn) { m_matchRouteChanged.store(fn); }
  void setFrameForRAZForUpdateTrafficFacility(VexaNaviFrameForRAZUpdateTrafficFacilityFn fn) {
    m_updateTrafficFacility.store(fn);
  }
  void setFrameForRAZForUpdateServiceFacility(VexaNaviFrameForRAZUpdateServiceFacilityFn fn) {
    m_updateServiceFacility.store(fn);
  }
  void setFrameForRAZForUpdateCameraInfo(VexaNaviFrameForRAZUpdateCameraInfoFn fn) { m_updateCameraInfo.store(fn); }
  void setFrameForRAZForUpdateTrack(VexaNaviFrameForRAZUpdateTrackFn fn) { m_updateTrack.store(fn); }

  // Returns once no operation is inside a function; call it after clearing
  // the slots, never from inside a callback.
  void waitForCallsToLeave();

  // The overrides share one body pattern, so a new operation should also take its CallScope before
  // it loads anything.
  void RequestHTTP(int model, int connectionId, int type, const char* url, const char* header, const char* body,
                   int length) override;
  void UpdateNaviInfo(tag_DGNaviInfo& info) override;
  void ShowCross(int format, const unsigned char* buffer1, const unsigned char* buffer2, int size1, int size2) override;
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
  // With nothing attached this answers 0, which the engine cannot tell from a real answer of 0.
  int GetPlayState() override;
  void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) override;
  void NotifyMessage(int type, int p1, int p2, const char16_t* text) override;
  int MatchRouteChanged(int routeId) override;
  void UpdateTrafficFacility(TrafficFacilityInfo& info) override;
  void UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) override;
  void UpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) override;
  void UpdateTrack(int count, const tag_TrackPosition* positions) override;

 private:
  // Counts an operation in while it runs a function.
  struct CallScope {
    // Raises the count. Build it as a named local; an unnamed temporary would be destroyed at the
    // end of its statement and leave the call uncounted.
    explicit CallScope(VexaNaviFrameForRAZ& frame);
    ~CallScope();
    // A reference, so the frame must outlive every scope that counts on it.
    VexaNaviFrameForRAZ& frame;
  };

  // Tested together with the slot on every call, so clearing this one pointer is enough to silence
  // all operations that load it afterwards.
  std::atomic<void*> m_context{nullptr};
  // All slots start out null, so a new object can be called before setup and does nothing.
  std::atomic<VexaNaviFrameForRAZRequestHTTPFn> m_requestHTTP{nullptr};
  std::atomic<VexaNaviFrameForRAZUpdateNaviInfoFn> m_updateNaviInfo{nullptr};
  std::atomic<VexaNaviFrameForRAZShowCrossFn> m_showCross{nullptr};
  std::atomic<VexaNaviFrameForRAZHideCrossFn> m_hideCross{nullptr};
  std::atomic<VexaNaviFrameForRAZShowLaneInfoFn> m_showLaneInfo{nullptr};
  std::atomic<VexaNaviFrameForRAZHideLaneInfoFn> m_hideLaneInfo{nullptr};
  std::atomic<VexaNaviFrameForRAZPlayNaviSoundFn> m_playNaviSound{nullptr};
  std::atomic<VexaNaviFrameForRAZEndEmulatorNaviFn> m_endEmulatorNavi{nullptr};
  std::atomic<VexaNaviFrameForRAZArriveWayFn> m_arriveWay{nullptr};
  std::atomic<VexaNaviFrameForRAZOffRouteFn> m_offRoute{nullptr};
  std::atomic<VexaNaviFrameForRAZRerouteForTMCFn> m_rerouteForTMC{nullptr};
  std::atomic<VexaNaviFrameForRAZRouteDestroyFn> m_routeDestroy{nullptr};
  std::atomic<VexaNaviFrameForRAZCarLocationChangeFn> m_carLocationChange{nullptr};
  std::atomic<VexaNaviFrameForRAZSetRouteRequestStateFn> m_setRouteRequestState{nullptr};
  std::atomic<VexaNaviFrameForRAZTMCUpdateFn> m_tMCUpdate{nullptr};
  std::atomic<VexaNaviFrameForRAZShowTrafficPanelFn> m_showTrafficPanel{nullptr};
  std::atomic<VexaNaviFrameForRAZHideTrafficPanelFn> m_hideTrafficPanel{nullptr};
  std::atomic<VexaNaviFrameForRAZGetPlayStateFn> m_getPlayState{nullptr};
  std::atomic<VexaNaviFrameForRAZLockScreenNaviTipsFn> m_lockScreenNaviTips{nullptr};
  std::atomic<VexaNaviFrameForRAZNotifyMessageFn> m_notifyMessage{nullptr};
  std::atomic<VexaNaviFrameForRAZMatchRouteChangedFn> m_matchRouteChanged{nullptr};
  std::atomic<VexaNaviFrameForRAZUpdateTrafficFacilityFn> m_updateTrafficFacility{nullptr};
  std::atomic<VexaNaviFrameForRAZUpdateServiceFacilityFn> m_updateServiceFacility{nullptr};
  std::atomic<VexaNaviFrameForRAZUpdateCameraInfoFn> m_updateCameraInfo{nullptr};
  std::atomic<VexaNaviFrameForRAZUpdateTrackFn> m_updateTrack{nullptr};
  // Number of operations between the start and the end of their CallScope, over all threads. It
  // also counts those that found an empty slot and call nothing, and a nested call on one thread
  // counts twice.
  std::atomic<int> m_inside{0};
  // Guards no data, since the count is atomic; it only orders the last leaver's notification
  // against the waiter's check.
  std::mutex m_leaveMutex;
  // Notified when the count falls to zero, not on every leave.
  std::condition_variable m_left;
};
