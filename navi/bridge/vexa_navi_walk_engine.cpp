/*
 * Backs the walking engine interface with one vudo::CWTBT, forwarding a few operations to it and
 * answering the rest with fixed values. Credentials go in through SetParam, a request leaves
 * through RequestRouteWithStart, and what the network returns comes back through ReceiveNetData
 * and SetNetRequestState. One object serves the whole process: it is made on first demand and
 * dropped by Release, both under one mutex. That lock does not cover use of the pointer handed
 * out, so nobody may still be using it when Release runs.
 */
#include "navi/bridge/vexa_navi_walk_engine.hpp"

#include <cstring>
#include <memory>
#include <mutex>

#include "vudo/core/facade/wtbt.hpp"

namespace {

class WalkEngineOnRouteRoad final : public VexaNaviWalkEngine {
 public:
  int Init(vudo::IFrameForVUDO* frame, const char* workPath, const char* userCode, const char* unused,
           const char* deviceId) override {
    return m_facade.Init(frame, workPath, userCode, unused, deviceId);
  }
  void Destroy() override { m_facade.Destroy(); }
  const char* GetVersion() override { return nullptr; }
  int ReceiveNetData(int module, int connectionId, const uint8_t* bytes, int length) override {
    return m_facade.ReceiveNetData(module, connectionId, bytes, length);
  }
  void SetNetRequestState(int module, int connectionId, int state) override {
    m_facade.SetNetRequestState(module, connectionId, state);
  }
  // Both start calls answer 0 and leave the facade alone, while StopEmulatorNavi and StopNavi do
  // reach it.
  int StartEmulatorNavi() override { return 0; }
  int StartGPSNavi() override { return 0; }
  void StopEmulatorNavi() override { m_facade.StopEmulatorNavi(); }
  void PauseNavi() override {}
  void ResumeNavi() override {}
  void StopNavi() override { m_facade.StopNavi(); }
  int PlayNaviManual() override { return 0; }
  // The flag comes straight back and the position is dropped: a call with flag 1 returns 1.
  int SetCarLocation(int flag, double, double) override { return flag; }
  void SetGPSInfo(int, double, double, double, double, double, double, int, int, int, int, int, int) override {}
  int RequestRoute(int, int, int, const double*, int, const double*) override { return 0; }
  int RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                            const double* ends, int wayCount, const double* ways) override {
    return m_facade.RequestRouteWithStart(calcType, flags, startCount, starts, endCount, ends, wayCount, ways);
  }
  int Reroute(int, int) override { return 0; }
  const int* GetAllRouteID(int& count) override {
    // The count is cleared along with the null result, so a caller looping up to it never reads
    // through the pointer. The other list queries keep the same rule.
    count = 0;
    return nullptr;
  }
  int SelectRoute(int) override { return -1; }
  int GetRouteLength() override { return -1; }
  int GetRouteTime() override { return -1; }
  int GetRouteStrategy() override { return -1; }
  int GetStartDirection() override { return -1; }
  int GetSegNum() override { return -1; }
  int GetSegLength(int) override { return -1; }
  int GetSegTime(int) override { return -1; }
  int GetSegTurnIcon(int) override { return -1; }
  int GetSegLinkNum(int) override { return -1; }
  int GetSegChargeLength(int) override { return -1; }
  int GetSegTollCost(int) override { return -1; }
  const double* GetSegCoor(int, int& count) override {
    count = 0;
    return nullptr;
  }
  const char16_t* GetLinkRoadName(int, int, int& length) override {
    length = 0;
    return nullptr;
  }
  const double* GetLinkCoor(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  int GetLinkLength(int, int) override { return -1; }
  int GetLinkTime(int, int) override { return -1; }
  int GetLinkFormWay(int, int) override { return -1; }
  int GetLinkRoadClass(int, int) override { return -1; }
  int GetLinkType(int, int) override { return -1; }
  int HaveTrafficLights(int, int) override { return -1; }
  int GetLinkIsBranched(int, int) override { return -1; }
  int GetLinkIOFlag(int, int) override { return -1; }
  const VexaNaviWalkGuide* GetNaviGuideList(int& count) override {
    count = 0;
    return nullptr;
  }
  const VexaNaviWalkGuide* GetNaviGuideSplitList(int& count) override {
    count = 0;
    return nullptr;
  }
  const VexaNaviWalkStaticInfo* GetNaviStaticInfo() override { return nullptr; }
  int GetConfirmReroute() override { return 0; }
  void SetEmulatorSpeed(int) override {}
  void SetEmulatorJump() override {}
  void SetTimeForOneWord(int) override {}
  // The service user and password go to the route planner; values longer
  // than the planner's fields are refused.
  int SetParam(const char* key, const char* value) override {
    vudo::IRP* planner = m_facade.RoutePlanner();
    // The null tests must stay ahead of strlen, which may not be given null. The bound counts
    // bytes without the terminator: 127 pass, 128 give 0.
    if (key == nullptr || value == nullptr || planner == nullptr || std::strlen(value) > 127) return 0;
    if (std::strcmp(key, "userid") == 0) {
      planner->SetUserID(value);
      return 1;
    }
    if (std::strcmp(key, "userpwd") == 0) {
      planner->SetUserKey(value);
      return 1;
    }
    // Keys match exactly, including case, so "UserID" ends here with the planner untouched.
    return 0;
  }

 private:
  vudo::CWTBT m_facade;
};

std::mutex g_instanceMutex;
std::unique_ptr<WalkEngineOnRouteRoad> g_instance;

}  // namespace

VexaNaviWalkEngine* VexaNaviWalkEngineFactory::GetInstance() {
  // Without the lock, two first callers could each build an engine, and one of them would be left
  // with a deleted object.
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_unique<WalkEngineOnRouteRoad>();
  return g_instance.get();
}

void VexaNaviWalkEngineFactory::Release() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // The engine is destroyed with the lock held, so a concurrent GetInstance waits and then builds
  // a new one. Its destruction must not call back into this factory, because std::mutex is not
  // recursive. With no instance this does nothing.
  g_instance.reset();
}
