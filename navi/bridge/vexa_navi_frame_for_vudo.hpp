#pragma once
// The walking bridge's callback object: the walking engine's host interface
// made of a context (the bridge) and one plain function per operation, with
// the same rules as the car's callback object: an empty slot or context does
// nothing (the two answering operations answer 0), slots are written whole,
// and waitForCallsToLeave() returns once no operation is still running a
// function. The object owns nothing; the bridge makes and deletes it.
//
// Beside it: the bridge-side handler (one method per operation, doing
// nothing until the bridge overrides it), the 14 plain functions, and the
// two steps that fill and empty the callback object.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vudo/core/facade/iframe_for_vudo.hpp"

typedef int (*VexaNaviFrameForVUDORequestHTTPFn)(void* context, int module, int connectionId, int type,
                                                 const char* path, const char* header, const uint8_t* body,
                                                 int bodyLength);
typedef void (*VexaNaviFrameForVUDOUpdateNaviInfoFn)(void* context, const vudo::tag_WDGNaviInfo& info);
typedef void (*VexaNaviFrameForVUDOPlayNaviSoundFn)(void* context, int type, const char16_t* text, int length);
typedef void (*VexaNaviFrameForVUDOEndEmulatorNaviFn)(void* context);
typedef void (*VexaNaviFrameForVUDOArriveWayFn)(void* context, int index);
typedef void (*VexaNaviFrameForVUDOOffRouteFn)(void* context);
typedef void (*VexaNaviFrameForVUDORouteDestroyFn)(void* context);
typedef void (*VexaNaviFrameForVUDOCarLocationChangeFn)(void* context, vudo::tag_WCarLocation location);
typedef void (*VexaNaviFrameForVUDOCarProjectionChangeFn)(void* context, vudo::tag_WCarLocation location);
typedef void (*VexaNaviFrameForVUDOSetRouteRequestStateFn)(void* context, int state);
typedef int (*VexaNaviFrameForVUDOGetPlayStateFn)(void* context);
typedef void (*VexaNaviFrameForVUDOLockScreenNaviTipsFn)(void* context, const char16_t* text, int length,
                                                         int turnIcon, int segmentRemain);
typedef void (*VexaNaviFrameForVUDOVibratePhoneTipsFn)(void* context, int strength, int time);
typedef int (*VexaNaviFrameForVUDOGetDialectFn)(void* context);

class VexaNaviFrameForVUDO final : public vudo::IFrameForVUDO {
 public:
  VexaNaviFrameForVUDO() = default;
  VexaNaviFrameForVUDO(const VexaNaviFrameForVUDO&) = delete;
  VexaNaviFrameForVUDO& operator=(const VexaNaviFrameForVUDO&) = delete;

  void setFrameForVUDOObj(void* context) { m_context.store(context); }
  void setFrameForVUDOForRequestHttp(VexaNaviFrameForVUDORequestHTTPFn fn) { m_requestHTTP.store(fn); }
  void setFrameForVUDOForUpdateNaviInfo(VexaNaviFrameForVUDOUpdateNaviInfoFn fn) { m_updateNaviInfo.store(fn); }
  void setFrameForVUDOForPlayNaviSound(VexaNaviFrameForVUDOPlayNaviSoundFn fn) { m_playNaviSound.store(fn); }
  void setFrameForVUDOForEndEmulatorNavi(VexaNaviFrameForVUDOEndEmulatorNaviFn fn) { m_endEmulatorNavi.store(fn); }
  void setFrameForVUDOForArriveWay(VexaNaviFrameForVUDOArriveWayFn fn) { m_arriveWay.store(fn); }
  void setFrameForVUDOForOffRoute(VexaNaviFrameForVUDOOffRouteFn fn) { m_offRoute.store(fn); }
  void setFrameForVUDOForRouteDestroy(VexaNaviFrameForVUDORouteDestroyFn fn) { m_routeDestroy.store(fn); }
  void setFrameForVUDOForCarLocationChange(VexaNaviFrameForVUDOCarLocationChangeFn fn) {
    m_carLocationChange.store(fn);
  }
  void setFrameForVUDOForCarProjectionChange(VexaNaviFrameForVUDOCarProjectionChangeFn fn) {
    m_carProjectionChange.store(fn);
  }
  void setFrameForVUDOForSetRouteRequestState(VexaNaviFrameForVUDOSetRouteRequestStateFn fn) {
    m_setRouteRequestState.store(fn);
  }
  void setFrameForVUDOForGetPlayState(VexaNaviFrameForVUDOGetPlayStateFn fn) { m_getPlayState.store(fn); }
  void setFrameForVUDOForLockScreenNaviTips(VexaNaviFrameForVUDOLockScreenNaviTipsFn fn) {
    m_lockScreenNaviTips.store(fn);
  }
  void setFrameForVUDOForVibratePhoneTips(VexaNaviFrameForVUDOVibratePhoneTipsFn fn) { m_vibratePhoneTips.store(fn); }
  void setFrameForVUDOForGetDialect(VexaNaviFrameForVUDOGetDialectFn fn) { m_getDialect.store(fn); }

  // Returns once no operation is inside a function; call it after clearing
  // the slots, never from inside a callback.
  void waitForCallsToLeave();

  int RequestHTTP(int module, int connectionId, int type, const char* path, const char* header, const uint8_t* body,
                  int bodyLength) override;
  void UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) override;
  void PlayNaviSound(int type, const char16_t* text, int length) override;
  void EndEmulatorNavi() override;
  void ArriveWay(int index) override;
  void OffRoute() override;
  void RouteDestroy() override;
  void CarLocationChange(vudo::tag_WCarLocation location) override;
  void CarProjectionChange(vudo::tag_WCarLocation location) override;
  void SetRouteRequestState(int state) override;
  int GetPlayState() override;
  void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) override;
  void VibratePhoneTips(int strength, int time) override;
  int GetDialect() override;

 private:
  struct CallScope {
    explicit CallScope(VexaNaviFrameForVUDO& frame);
    ~CallScope();
    VexaNaviFrameForVUDO& frame;
  };

  std::atomic<void*> m_context{nullptr};
  std::atomic<VexaNaviFrameForVUDORequestHTTPFn> m_requestHTTP{nullptr};
  std::atomic<VexaNaviFrameForVUDOUpdateNaviInfoFn> m_updateNaviInfo{nullptr};
  std::atomic<VexaNaviFrameForVUDOPlayNaviSoundFn> m_playNaviSound{nullptr};
  std::atomic<VexaNaviFrameForVUDOEndEmulatorNaviFn> m_endEmulatorNavi{nullptr};
  std::atomic<VexaNaviFrameForVUDOArriveWayFn> m_arriveWay{nullptr};
  std::atomic<VexaNaviFrameForVUDOOffRouteFn> m_offRoute{nullptr};
  std::atomic<VexaNaviFrameForVUDORouteDestroyFn> m_routeDestroy{nullptr};
  std::atomic<VexaNaviFrameForVUDOCarLocationChangeFn> m_carLocationChange{nullptr};
  std::atomic<VexaNaviFrameForVUDOCarProjectionChangeFn> m_carProjectionChange{nullptr};
  std::atomic<VexaNaviFrameForVUDOSetRouteRequestStateFn> m_setRouteRequestState{nullptr};
  std::atomic<VexaNaviFrameForVUDOGetPlayStateFn> m_getPlayState{nullptr};
  std::atomic<VexaNaviFrameForVUDOLockScreenNaviTipsFn> m_lockScreenNaviTips{nullptr};
  std::atomic<VexaNaviFrameForVUDOVibratePhoneTipsFn> m_vibratePhoneTips{nullptr};
  std::atomic<VexaNaviFrameForVUDOGetDialectFn> m_getDialect{nullptr};
  std::atomic<int> m_inside{0};
  std::mutex m_leaveMutex;
  std::condition_variable m_left;
};

class VexaNaviFrameForVUDOHandler {
 public:
  virtual ~VexaNaviFrameForVUDOHandler() = default;

  virtual void FrameForVUDO_RequestHTTPWithModuleID(int /*moduleID*/, int /*connectID*/, int /*type*/, const char* /*url*/,
                                                    const char* /*head*/, const uint8_t* /*data*/, int /*dataLength*/) {}
  virtual void FrameForVUDO_UpdateNaviInfo(const vudo::tag_WDGNaviInfo& /*info*/) {}
  virtual void FrameForVUDO_PlayNaviSoundWithSoundType(int /*soundType*/, const char16_t* /*soundStr*/, int /*length*/) {}
  virtual void FrameForVUDO_EndEmulatorNavi() {}
  virtual void FrameForVUDO_ArriveWayID(int /*wayID*/) {}
  virtual void FrameForVUDO_OffRoute() {}
  virtual void FrameForVUDO_RouteDestory() {}
  virtual void FrameForVUDO_CarLocationChange(vudo::tag_WCarLocation /*location*/) {}
  virtual void FrameForVUDO_CarProjectionChange(vudo::tag_WCarLocation /*location*/) {}
  virtual void FrameForVUDO_SetRouteRequestState(int /*state*/) {}
  virtual int FrameForVUDO_GetPlayState() { return 0; }
  virtual void FrameForVUDO_LockScreenNaviTipsWithSoundStr(const char16_t* /*soundStr*/, int /*strLength*/, int /*turnIcon*/,
                                                           int /*segRemainLength*/) {}
  virtual void FrameForVUDO_VibratePhoneTipsWithStrength(int /*strength*/, int /*time*/) {}
  virtual int FrameForVUDO_GetDialect() { return 0; }
};

// The plain functions: the context is the handler.
int C_VexaNaviVUDORequestHTTP(void* context, int module, int connectionId, int type, const char* path,
                              const char* header, const uint8_t* body, int bodyLength);
void C_VexaNaviVUDOUpdateNaviInfo(void* context, const vudo::tag_WDGNaviInfo& info);
void C_VexaNaviVUDOPlayNaviSound(void* context, int type, const char16_t* text, int length);
void C_VexaNaviVUDOEndEmulatorNavi(void* context);
void C_VexaNaviVUDOArriveWay(void* context, int index);
void C_VexaNaviVUDOOffRoute(void* context);
void C_VexaNaviVUDORouteDestroy(void* context);
void C_VexaNaviVUDOCarLocationChange(void* context, vudo::tag_WCarLocation location);
void C_VexaNaviVUDOCarProjectionChange(void* context, vudo::tag_WCarLocation location);
void C_VexaNaviVUDOSetRouteRequestState(void* context, int state);
int C_VexaNaviVUDOGetPlayState(void* context);
void C_VexaNaviVUDOLockScreenNaviTips(void* context, const char16_t* text, int length, int turnIcon,
                                      int segmentRemain);
void C_VexaNaviFrameForVUDOVibratePhoneTips(void* context, int strength, int time);
int C_VexaNaviFrameForVUDOGetDialect(void* context);

// Stores the handler as the context and installs the 14 plain functions;
// nothing without a callback object.
void VexaNaviSetupCallback(VexaNaviFrameForVUDO* frame, VexaNaviFrameForVUDOHandler* handler);
// Clears the context and the 14 slots, then waits until no engine thread is
// still inside a function; nothing without a callback object. Not from
// inside a callback.
void VexaNaviCleanupCallback(VexaNaviFrameForVUDO* frame);
