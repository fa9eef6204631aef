#pragma once
// The vector-junction manager's frame: its requests filed as model 7 (the
// host sees 6) and its log.

#include "raz/cross/ivector_cross_mgr.hpp"

class CTBT;

class CFrameForVectorCrossMgr final : public IFrameForVectorCrossMgr {
 public:
  explicit CFrameForVectorCrossMgr(CTBT* facade) : m_facade(facade) {}
  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override;
  void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) override;

 private:
  CTBT* m_facade;
};
