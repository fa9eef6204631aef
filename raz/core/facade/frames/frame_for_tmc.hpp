#pragma once
// Traffic update's frame: its requests as model 2, the host's traffic-time
// notice, and what the traffic update reads of the route and the car. Runs
// on the traffic-update thread.

#include "raz/traffic/itmc.hpp"

class CTBT;

class CFrameForTMC final : public IFrameForTmc {
 public:
  explicit CFrameForTMC(CTBT* facade) : m_facade(facade) {}

  int GetIsNaving() override;
  void GetCarXY(uint32_t& x, uint32_t& y) override;
  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override;
  void TMCUpdate(unsigned int flag) override;
  int GetCurMatchLocation(int routeId, int& segment, int& link, int& totalRemain, int& segmentRemain) override;
  void GetRouteTypeAndFlag(int& type, int& flag) override;
  int GetRemainViaPoint(tag_GeoPoint* points, int capacity) override;
  void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) override;
  void GetRouteOption(int& option) override;

 private:
  CTBT* m_facade;
};
