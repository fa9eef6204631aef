#pragma once
// The junction-picture manager's frame: its requests as model 6.

#include "raz/cross/icross_mgr.hpp"

class CTBT;

class CFrameForCrossMgr final : public IFrameForCrossMgr {
 public:
  explicit CFrameForCrossMgr(CTBT* facade) : m_facade(facade) {}
  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override;

 private:
  CTBT* m_facade;
};
